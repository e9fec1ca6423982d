// hx_bench: the pieces (Google Benchmark) and the whole path, printed as one
// table and written as JSON. Every comparing figure is a ratio of two
// measurements of this same run.
//
//   hx_bench [--json FILE] [--quick] [--baseline MODULE] [--baseline-notices PROGRAM]
//            [--pairs N] [Google Benchmark flags]
//
// --baseline loads an older build of the module beside this one and measures
// the two whole paths in N interleaved pairs (A B A B ..., default 7, at least
// 5); --baseline-notices does the same for the notices of one update with
// hx_bench_notices built against that module's code. Each compared figure is
// the median of the pairs' ratios, shown with their spread.

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Bench.h"

namespace hxbench {

namespace {

// Asked once per thread: a system call per notice would be charged to the
// service thread's CPU figure.
int CurrentTid() {
    thread_local const int tid = static_cast<int>(::syscall(SYS_gettid));
    return tid;
}

}  // namespace

// The numbers in both names keep their width, so the serial doesn't change the payload's length:
// serial 12345 gives WS-4345 (1000 + 3345) and j.doe5.
std::string StatusJson(unsigned serial) {
    // The names change with serial so no two payloads are the same text.
    return R"({"Dns4":{"ProtectionState":"encrypted"},"Dns6":{"ProtectionState":"protected"},)"
           R"("Ip4":{"ProtectionState":"protected","connectionError":false},)"
           R"("Ip6":{"ProtectionState":"partial","connectionError":true},)"
           R"("LastConnectedTime":)" +
           std::to_string(static_cast<long long>(std::time(nullptr)) - 3600) +
           R"(,"LogUploadEnabled":true,"ClientName":"WS-)" + std::to_string(1000 + serial % 9000) +
           R"(","UserName":"j.doe)" + std::to_string(serial % 10) + R"(","AgentStatus":"ok"})";
}

// All eight counters carry the same number, six digits long up to serial 899999, so the payload
// size stays constant while the values move.
std::string StatsJson(unsigned serial) {
    const std::string n = std::to_string(100000 + serial);
    return R"({"Dns4":{"Udp":{"ReqCnt":)" + n + R"(,"RespCnt":)" + n + R"(},"Tcp":{"ReqCnt":)" + n + R"(,"RespCnt":)" +
           n + R"(}},"Dns6":{"Udp":{"ReqCnt":)" + n + R"(,"RespCnt":)" + n + R"(},"Tcp":{"ReqCnt":)" + n +
           R"(,"RespCnt":)" + n + "}}}";
}

std::string CommandsJson() { return R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})"; }

// The length counts the type byte but not its own four bytes. Shifting gives little-endian order
// on any machine: a 299-byte payload has length 300, written as 2C 01 00 00, and makes a frame of
// 304 bytes.
std::string Frame(char type, const std::string& payload) {
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
    std::string frame;
    for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
    frame += type;
    frame += payload;
    return frame;
}

// Works on a copy, so sorting leaves the caller's vector in measured order, which the pairs table
// relies on. An even count averages the middle two: 4, 1, 3, 2 gives 2.5. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Remembers the creating thread, so that SendNotice can tell its notices from the service
// thread's. Each line used is an id, a tab and the text; a later line with the same id replaces
// the earlier text. If the file can't be opened, no texts are loaded and GetString answers -1 for
// every id, given a length pointer.
BenchHost::BenchHost() : m_creatorTid(CurrentTid()) {
    std::ifstream in(HX_SOURCE_DIR "/data/strings-en.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const int id = std::atoi(line.substr(0, tab).c_str());
        if (id < 0 || id > 10000) continue;
        // The id is the index, so the vector grows to id + 1 and skipped ids become empty strings,
        // which GetString serves as found. The upper bound on ids above keeps one line from
        // forcing a huge resize.
        if (m_texts.size() <= static_cast<std::size_t>(id)) m_texts.resize(id + 1);
        m_texts[id] = line.substr(tab + 1);
    }
}

int BenchHost::SendNotice(int, const char* noticeXml) {
    const int tid = CurrentTid();
    // The clock lookup runs only when the sending thread changes, so later notices from the same
    // service thread cost just this comparison.
    if (tid != m_creatorTid && m_serviceTid.load(std::memory_order_relaxed) != tid) {
        clockid_t clock;
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
            // m_cpuClock is a plain field, so it is written before the atomic m_haveClock: a
            // reader that sees the flag set also sees the clock.
            m_cpuClock = static_cast<long>(clock);
            m_haveClock = true;
        }
        m_serviceTid = tid;
    }
    m_bytes.fetch_add(std::strlen(noticeXml), std::memory_order_relaxed);
    // One thread sends at a time (the host's during Start, then the service
    // thread): the time stamps are written before the count that publishes them.
    const std::uint64_t n = m_notices.load(std::memory_order_relaxed) + 1;
    if (n == m_latencyFirst) m_first = Clock::now();
    if (n == m_latencyFirst + 3) m_fourth = Clock::now();
    // This store and the load of m_wanted below are sequentially consistent, as are the waiter's
    // store of m_wanted and its read of the count. So either this thread sees the wanted number or
    // the waiter sees the new count; relaxed order here could leave the waiter asleep until its
    // deadline.
    m_notices.store(n);
    // Only the awaited notice pays for a wake-up.
    if (n >= m_wanted.load()) {
        // Taking the mutex keeps the notification from falling between the waiter's check of the
        // count and its going to sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }
    return 0;
}

int BenchHost::PluginStopped(int) { return 0; }

// A caller asks first with a null or short buffer, gets -3 and the needed size in length, then
// calls again. The size includes the terminating zero: a four-letter text needs 5. An unknown id
// gives -1 and a null length pointer -4; on success length is left as it was.
int BenchHost::GetString(int id, char* buffer, std::uint32_t* length) {
    if (length == nullptr) return -4;
    if (id < 0 || static_cast<std::size_t>(id) >= m_texts.size()) return -1;
    const std::string& text = m_texts[id];
    const std::uint32_t needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer == nullptr || *length < needed) {
        *length = needed;
        return -3;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return 0;
}

// The count is a total since the host was created, so callers add what they expect to an earlier
// Notices() value. The condition is tested before sleeping, so notices already in return at once.
// m_wanted holds one number, which allows one waiter at a time.
bool BenchHost::WaitForNotices(std::uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wanted = count;
    const bool ok = m_changed.wait_for(lock, timeout, [&] { return Notices() >= count; });
    // Back to the largest value, so that SendNotice skips the mutex again while nobody waits.
    m_wanted = ~0ull;
    return ok;
}

// On false, ns keeps the caller's value: either no notice has yet come from outside the creating
// thread, or the clock can't be read.
bool BenchHost::ServiceThreadCpuNs(std::uint64_t& ns) const {
    if (!m_haveClock) return false;
    timespec ts{};
    if (clock_gettime(static_cast<clockid_t>(m_cpuClock), &ts) != 0) return false;
    ns = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    return true;
}

// ArmLatency(5) stamps notices 5 and 8. The field is neither atomic nor locked, so set it before
// sending the frame that brings the first of these notices.
void BenchHost::ArmLatency(std::uint64_t firstNotice) { m_latencyFirst = firstNotice; }

namespace {

std::string Machine() {
    std::string model = "unknown CPU";
    std::ifstream cpu("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpu, line)) {
        if (line.compare(0, 10, "model name") == 0) {
            // Skips the colon and the space after it.
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname u{};
    uname(&u);
    std::ostringstream s;
    s << model << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " CPUs, Linux " << u.release << ", "
#if defined(__clang__)
      << "clang "
#else
      << "GCC "
#endif
      << __VERSION__ << ", " << HX_BUILD_TYPE;
    return s.str();
}

// Keeps about three significant digits: 123.4 prints as 123, 12.34 as 12.3 and 0.893 as 0.89.
std::string Number(double v) {
    char text[64];
    if (v >= 100) std::snprintf(text, sizeof text, "%.0f", v);
    else if (v >= 10) std::snprintf(text, sizeof text, "%.1f", v);
    else std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// With pairs this is the median of the ratios, not the ratio of the medians. Baselines 10, 20, 30
// against 10, 10, 60 give ratios 1, 0.5 and 2, so 1, where the medians 10 and 20 would give 0.5.
// -1 means no ratio, which also covers a reference of 0.
double RatioOf(const Row& r) {
    if (!r.pairRatios.empty()) return Median(r.pairRatios);
    return r.reference > 0 ? r.value / r.reference : -1;
}

// "" for a goal the table only shows, else whether the figure meets it.
std::string GoalMark(const Row& r) {
    if (r.goalAtMost < 0) return "";
    const double figure = r.goalOnRatio ? RatioOf(r) : r.value;
    // A missing ratio is -1 and would pass the comparison below as met, so it is left unmarked.
    if (r.goalOnRatio && figure < 0) return "";
    return figure <= r.goalAtMost ? "met" : "MISSED";
}

void PrintTable(const std::string& machine, const std::vector<Row>& rows) {
    std::printf("hx_bench on %s\n\n", machine.c_str());
    std::printf("| figure | value | reference in the same run | ratio | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::string ref = "—";
        std::string ratio = "—";
        if (r.reference >= 0) {
            ref = r.referenceName + ": " + Number(r.reference) + " " + r.unit;
            const double q = RatioOf(r);
            if (q >= 0) ratio = Number(q) + "×";
            if (!r.pairRatios.empty()) {
                const auto range = std::minmax_element(r.pairRatios.begin(), r.pairRatios.end());
                ratio += " (median of " + std::to_string(r.pairRatios.size()) + " pairs, " + Number(*range.first) +
                         "–" + Number(*range.second) + ")";
            }
        }
        std::string goal = r.goal;
        const std::string mark = GoalMark(r);
        if (!mark.empty()) goal += ": " + mark;
        std::printf("| %s | %s %s | %s | %s | %s |\n", r.name.c_str(), Number(r.value).c_str(), r.unit.c_str(),
                    ref.c_str(), ratio.c_str(), goal.c_str());
    }
    // The second table appears only if at least one row was measured in pairs.
    bool paired = false;
    for (const Row& r : rows) paired = paired || !r.pairRatios.empty();
    if (!paired) return;
    std::printf("\nInterleaved pairs, in the order measured (baseline → current = ratio):\n\n");
    std::printf("| figure | pairs | median | spread |\n|---|---|---|---|\n");
    for (const Row& r : rows) {
        if (r.pairRatios.empty()) continue;
        std::string pairs;
        // The three vectors are read by one index, so pairReferences and pairValues must be at
        // least as long as pairRatios. PairedRow ensures this by stopping the ratios at the
        // shorter side.
        for (std::size_t i = 0; i < r.pairRatios.size(); ++i) {
            if (i != 0) pairs += ", ";
            pairs += Number(r.pairReferences[i]) + " → " + Number(r.pairValues[i]) + " = " + Number(r.pairRatios[i]);
        }
        const auto range = std::minmax_element(r.pairRatios.begin(), r.pairRatios.end());
        std::printf("| %s | %s | %s× | %s–%s |\n", r.name.c_str(), pairs.c_str(), Number(RatioOf(r)).c_str(),
                    Number(*range.first).c_str(), Number(*range.second).c_str());
    }
}

// Goals that follow from other figures of the run: a status may allocate the
// JSON reader's own count and 25 more; its first notice may take a ping and
// the parse of its payload, and a quarter more. Without the reader's figures
// (a --benchmark_filter left them out) those goals are not judged.
void DerivedGoals(std::vector<Row>& rows) {
    // -1 marks a figure as not found, since a real count or time can't be negative.
    double reader = -1;
    double parseUs = -1;
    for (const Row& r : rows) {
        if (r.name == "FromJson allocations, status payload") reader = r.value;
        if (r.name == "FromJson, status payload") parseUs = r.value;
    }
    // Rows are found by their exact names, so renaming one where it is made silently drops its
    // goal here.
    for (Row& r : rows) {
        if (reader >= 0 && (r.name == "whole path: allocations per status frame" ||
                            r.name == "whole path, interleaved pairs: allocations per status frame"))
            r = WithGoal(r, "≤ the reader's " + Number(reader) + " + 25", reader + 25);
        if (r.name != "agent write → first notice, p99" || r.reference < 0) continue;
        if (parseUs < 0) {
            r.goal = "≤ (ping p99 + parse) × 1.25: no parse time in this run";
            continue;
        }
        // With a ping p99 of 20 µs and a parse of 4 µs the limit is (20 + 4) × 1.25 = 30 µs.
        const double limit = (r.reference + parseUs) * 1.25;
        r = WithGoal(r, "≤ (ping p99 + parse " + Number(parseUs) + " µs) × 1.25 = " + Number(limit) + " µs", limit);
    }
}

// Members that don't apply are left out rather than written as -1 or empty: the reference, ratio,
// pair arrays and goal. A file that can't be opened gives false.
bool WriteJson(const std::string& path, const std::string& machine, const std::vector<Row>& rows) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("machine");
    w.String(machine.c_str());
    w.Key("date");
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    w.String(date);
    w.Key("rows");
    w.StartArray();
    for (const Row& r : rows) {
        w.StartObject();
        w.Key("name");
        w.String(r.name.c_str());
        w.Key("value");
        w.Double(r.value);
        w.Key("unit");
        w.String(r.unit.c_str());
        if (r.reference >= 0) {
            w.Key("reference_name");
            w.String(r.referenceName.c_str());
            w.Key("reference");
            w.Double(r.reference);
            const double ratio = RatioOf(r);
            if (ratio >= 0) {
                w.Key("ratio");
                w.Double(ratio);
            }
        }
        if (!r.pairRatios.empty()) {
            const auto array = [&w](const char* key, const std::vector<double>& values) {
                w.Key(key);
                w.StartArray();
                for (double v : values) w.Double(v);
                w.EndArray();
            };
            array("pair_references", r.pairReferences);
            array("pair_values", r.pairValues);
            array("pair_ratios", r.pairRatios);
        }
        // goal_met is written only for a judged goal, so a reader can tell an unjudged goal from a
        // missed one.
        if (!GoalMark(r).empty()) {
            w.Key("goal_met");
            w.Bool(GoalMark(r) == "met");
        }
        if (!r.goal.empty()) {
            w.Key("goal");
            w.String(r.goal.c_str());
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    std::ofstream out(path);
    out << buffer.GetString() << "\n";
    return static_cast<bool>(out);
}

}  // namespace

}  // namespace hxbench

int main(int argc, char** argv) {
    std::string jsonPath;
    hxbench::Options options;
    // Arguments not recognised here go on to Google Benchmark in their order, behind the program
    // name it expects first. One of the options below that lacks its value as the last argument
    // ends up there too.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc) {
            options.baselineModule = argv[++i];
        } else if (std::strcmp(argv[i], "--baseline-notices") == 0 && i + 1 < argc) {
            options.baselineNotices = argv[++i];
        } else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
            options.pairs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    // Text that isn't a number parses as 0 and is refused here as well. Exit code 2 stands for
    // wrong usage, 1 for a failed run.
    if (options.pairs < 5) {
        std::fprintf(stderr, "hx_bench: --pairs must be 5 or more: a median of fewer pairs says little\n");
        return 2;
    }
    int restCount = static_cast<int>(rest.size());
    std::vector<hxbench::Row> rows;
    // An exception from any of these three parts ends the run with code 1 before a table is
    // printed, so their earlier rows are lost.
    try {
        rows = hxbench::RunWholePath(options);
        const std::vector<hxbench::Row> notices = hxbench::RunNoticePairs(options);
        rows.insert(rows.end(), notices.begin(), notices.end());
        const std::vector<hxbench::Row> check = hxbench::RunPeerCheck(options.quick);
        rows.insert(rows.end(), check.begin(), check.end());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hx_bench: %s\n", e.what());
        return 1;
    }
    const std::vector<hxbench::Row> pieces = hxbench::RunPieces(restCount, rest.data());
    rows.insert(rows.end(), pieces.begin(), pieces.end());
    // Has to come after all rows are joined: it takes the reader's figures from some rows to set
    // the goals of others.
    hxbench::DerivedGoals(rows);

    const std::string machine = hxbench::Machine();
    hxbench::PrintTable(machine, rows);
    // The table is already printed by now, so a JSON file that can't be written doesn't lose the
    // figures.
    if (!jsonPath.empty() && !hxbench::WriteJson(jsonPath, machine, rows)) {
        std::fprintf(stderr, "hx_bench: cannot write %s\n", jsonPath.c_str());
        return 1;
    }
    // A missed goal shows only in the table and the JSON; the exit code stays 0.
    return 0;
}
