// The whole path in one process: the built module loaded with dlopen as a host
// loads it, its presentation plug-in started with BenchHost, and a loopback
// agent on the agent's port writing frames. Figures of the service thread come
// from its own CPU clock and from /proc.

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Bench.h"
#include "CountingAlloc.h"
#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"

namespace hxbench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned short kAgentPort = 62722;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

int Listen(unsigned short port, unsigned short* boundPort = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind 127.0.0.1:" + std::to_string(port));
    if (::listen(fd, 4) != 0) Fail("listen");
    if (boundPort != nullptr) {
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *boundPort = ntohs(a.sin_port);
    }
    return fd;
}

int Accept(int listener, std::chrono::milliseconds timeout) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) Fail("no connection within the time-out");
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) Fail("accept");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int Connect(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("send");
        done += static_cast<std::size_t>(n);
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

long StatusField(const std::string& path, const char* field) {
    std::ifstream in(path);
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

long RssKb() { return StatusField("/proc/self/status", "VmRSS"); }

// Context switches (voluntary and not) summed over the process's threads but
// the bench's own main thread: each one is a wake-up of a module thread.
long ModuleWakeups(int mainTid) {
    long total = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (std::atoi(e->d_name) == mainTid) continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        total += std::max(0L, StatusField(path, "voluntary_ctxt_switches"));
        total += std::max(0L, StatusField(path, "nonvoluntary_ctxt_switches"));
    }
    ::closedir(dir);
    return total;
}

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The built module and its presentation plug-in, as a host holds them.
class HostedModule {
public:
    HostedModule(BenchHost& host, const char* path) : m_host(host) {
        m_handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
        m_create = reinterpret_cast<CreatePluginFn>(::dlsym(m_handle, "CreatePlugin"));
        m_dispose = reinterpret_cast<DisposePluginFn>(::dlsym(m_handle, "DisposePlugin"));
        if (m_create == nullptr || m_dispose == nullptr) throw std::runtime_error("module exports missing");
        Plugin* plugin = m_create(hxplugin::kPresentationInterface);
        if (plugin == nullptr) throw std::runtime_error("CreatePlugin refused the presentation interface");
        m_plugin = static_cast<IPresentationPlugin*>(plugin);
        if (m_plugin->Init(&m_context, 7, &m_host, &m_host) != PluginResult::Ok) throw std::runtime_error("Init");
    }
    ~HostedModule() {
        if (m_bStarted) m_plugin->Stop();
        m_plugin->Uninit();
        m_dispose(m_plugin);
        ::dlclose(m_handle);
    }
    HostedModule(const HostedModule&) = delete;
    HostedModule& operator=(const HostedModule&) = delete;

    void Start() {
        if (m_plugin->Start() != PluginResult::Ok) throw std::runtime_error("Start");
        m_bStarted = true;
    }
    Clock::duration Stop() {
        const auto t0 = Clock::now();
        m_plugin->Stop();
        const auto t1 = Clock::now();
        m_bStarted = false;
        return t1 - t0;
    }

private:
    BenchHost& m_host;
    void* m_handle = nullptr;
    CreatePluginFn m_create = nullptr;
    DisposePluginFn m_dispose = nullptr;
    IPresentationPlugin* m_plugin = nullptr;
    int m_context = 0;
    bool m_bStarted = false;
};

// A bare one-way loopback ping: a reader blocked in poll, as the module's
// service thread is, and a writer; the time from send to the reader's wake-up.
class Ping {
public:
    Ping() {
        unsigned short port = 0;
        const int listener = Listen(0, &port);
        m_writer = Connect(port);
        m_reader = Accept(listener, 2000ms);
        ::close(listener);
        m_thread = std::thread([this] { Read(); });
    }
    ~Ping() {
        ::shutdown(m_writer, SHUT_WR);
        m_thread.join();
        ::close(m_writer);
        ::close(m_reader);
    }
    double OneWayUs() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::uint64_t seen = m_count;
        lock.unlock();
        const char bytes[8] = {8, 0, 0, 0, 'B', '{', ' ', '}'};
        const auto t0 = Clock::now();
        if (::send(m_writer, bytes, sizeof bytes, MSG_NOSIGNAL) != sizeof bytes) Fail("ping send");
        lock.lock();
        m_changed.wait(lock, [&] { return m_count > seen; });
        return Us(m_arrival - t0);
    }

private:
    void Read() {
        char buffer[64];
        for (;;) {
            pollfd p{m_reader, POLLIN, 0};
            if (::poll(&p, 1, -1) != 1) return;
            const ssize_t n = ::recv(m_reader, buffer, sizeof buffer, 0);
            const auto now = Clock::now();
            if (n <= 0) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrival = now;
            ++m_count;
            m_changed.notify_all();
        }
    }
    int m_writer = -1;
    int m_reader = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_count = 0;
    Clock::time_point m_arrival;
};

struct Sizes {
    unsigned cpuFrames;
    unsigned rssUpdates;
    unsigned latencySamples;
    std::chrono::milliseconds idleConnected;
    std::chrono::milliseconds idleAbsent;
};

std::string Frames(char type, unsigned count, unsigned serial0) {
    std::string bytes;
    for (unsigned i = 0; i < count; ++i)
        bytes += Frame(type, type == 'A' ? StatusJson(serial0 + i) : StatsJson(serial0 + i));
    return bytes;
}

struct Burst {
    double cpuUs = 0;  // per frame, the service thread's CPU clock
    double allocs = 0;
    double bytes = 0;
    double wallUs = 0;
    double notices = 0;
};

// Sends count frames of one kind in one stream and measures the service
// thread while it turns them into notices.
Burst MeasureBurst(BenchHost& host, int agent, const std::string& bytes, unsigned count, unsigned noticesPerFrame) {
    const std::uint64_t notices0 = host.Notices();
    std::uint64_t cpu0 = 0;
    std::uint64_t cpu1 = 0;
    host.ServiceThreadCpuNs(cpu0);
    const AllocCount a0 = Allocations();
    const auto t0 = Clock::now();
    SendAll(agent, bytes);
    const std::uint64_t wanted = notices0 + static_cast<std::uint64_t>(count) * noticesPerFrame;
    if (!host.WaitForNotices(wanted, 120s)) throw std::runtime_error("notices missing after a burst");
    const auto t1 = Clock::now();
    const AllocCount a1 = Allocations();
    host.ServiceThreadCpuNs(cpu1);
    const double n = count;
    return {static_cast<double>(cpu1 - cpu0) / 1000.0 / n, static_cast<double>(a1.calls - a0.calls) / n,
            static_cast<double>(a1.bytes - a0.bytes) / n, Us(t1 - t0) / n,
            static_cast<double>(host.Notices() - notices0) / n};
}

void CpuPhase(BenchHost& host, int agent, const std::string& bytes, char type, unsigned count,
              unsigned noticesPerFrame, std::vector<Row>& rows) {
    const Burst b = MeasureBurst(host, agent, bytes, count, noticesPerFrame);
    const bool status = type == 'A';
    const std::string kind = status ? "status" : "statistics";
    rows.push_back(WithGoal({"whole path: CPU of the service thread per " + kind + " frame", b.cpuUs, "µs"},
                            status ? "≤ 20 µs" : "≤ 8 µs", status ? 20 : 8));
    rows.push_back({"whole path: allocations per " + kind + " frame", b.allocs, "", "", -1, ""});
    rows.push_back({"whole path: bytes allocated per " + kind + " frame", b.bytes, "B", "", -1, ""});
    rows.push_back({"whole path: notices per " + kind + " frame", b.notices, "", "", -1, ""});
    rows.push_back({"whole path: wall time per " + kind + " frame (" + std::to_string(count) + " in one stream)",
                    b.wallUs, "µs", "", -1, ""});
}

}  // namespace

namespace {

std::vector<Row> MeasureModule(bool quick, const char* modulePath) {
    const Sizes sizes = quick ? Sizes{500, 2000, 500, 1000ms, 2000ms} : Sizes{10000, 100000, 20000, 3000ms, 10000ms};
    std::vector<Row> rows;
    const int mainTid = static_cast<int>(::syscall(SYS_gettid));

    // A profile folder of its own: no marker file, so verbose logging is off.
    char folder[] = "/tmp/hx_bench.XXXXXX";
    if (::mkdtemp(folder) == nullptr) Fail("mkdtemp");
    ::setenv("HX_COMMON_APPDATA", folder, 1);
    if (std::getenv("HX_BENCH_VERBOSE") != nullptr) {
        // For looking into the bench itself: the module's debug output on stderr.
        const std::string profile = std::string(folder) + "/Corvath/Halvex Client/Velmor";
        std::filesystem::create_directories(profile);
        std::ofstream(profile + "/verbose_logging").put('\n');
    }

    BenchHost host;
    int listener = Listen(kAgentPort);
    {
        HostedModule module(host, modulePath);
        module.Start();
        int agent = Accept(listener, 15s);
        if (!host.WaitForNotices(4, 10s)) throw std::runtime_error("no setup notices");

        // Warm-up: every code path taken, the allocator's arenas grown.
        const unsigned warm = quick ? 200 : 2000;
        std::uint64_t expected = host.Notices() + warm * 6ull;
        SendAll(agent, Frames('A', warm, 0) + Frames('B', warm, 0));
        if (!host.WaitForNotices(expected, 60s)) throw std::runtime_error("warm-up notices missing");

        // Everything the agent sends is made before the first RSS reading, so
        // that only the module's memory can change between the two.
        const std::string statusBurst = Frames('A', sizes.cpuFrames, 7);
        const std::string statsBurst = Frames('B', sizes.cpuFrames, 7);
        const unsigned chunk = 1000;
        std::string mixed;
        for (unsigned i = 0; i < chunk / 2; ++i) mixed += Frame('A', StatusJson(i)) + Frame('B', StatsJson(i));

        const long rss0 = RssKb();
        CpuPhase(host, agent, statusBurst, 'A', sizes.cpuFrames, 4, rows);
        CpuPhase(host, agent, statsBurst, 'B', sizes.cpuFrames, 2, rows);
        // The rest of the updates, half statuses, half statistics, in chunks.
        {
            const std::string& bytes = mixed;
            const unsigned rest = sizes.rssUpdates > 2 * sizes.cpuFrames ? sizes.rssUpdates - 2 * sizes.cpuFrames : 0;
            const unsigned chunks = (rest + chunk - 1) / chunk;
            expected = host.Notices() + static_cast<std::uint64_t>(chunks) * (chunk / 2) * 6;
            for (unsigned c = 0; c < chunks; ++c) SendAll(agent, bytes);
            if (!host.WaitForNotices(expected, 300s)) throw std::runtime_error("update notices missing");
        }
        const long rss1 = RssKb();
        rows.push_back(WithGoal({"RSS after " + std::to_string(sizes.rssUpdates) + " updates",
                                 static_cast<double>(rss1), "KiB", "before them", static_cast<double>(rss0)},
                                "flat (≤ 1.01×)", 1.01, true));

        // Latency: one status at a time, beside a bare ping, alternating.
        {
            Ping ping;
            std::vector<double> pings;
            std::vector<double> first;
            std::vector<double> fourth;
            for (unsigned i = 0; i < sizes.latencySamples; ++i) {
                pings.push_back(ping.OneWayUs());
                const std::string frame = Frame('A', StatusJson(i));
                const std::uint64_t n0 = host.Notices();
                host.ArmLatency(n0 + 1);
                const auto t0 = Clock::now();
                SendAll(agent, frame);
                if (!host.WaitForNotices(n0 + 4, 10s)) throw std::runtime_error("latency notices missing");
                first.push_back(Us(host.FirstArrival() - t0));
                fourth.push_back(Us(host.FourthArrival() - t0));
            }
            host.ArmLatency(~0ull);
            const std::string n = std::to_string(sizes.latencySamples);
            rows.push_back({"agent write → first notice, p50 (" + n + " statuses)", Percentile(first, 0.5), "µs",
                            "loopback one-way p50", Percentile(pings, 0.5), ""});
            // Its goal follows from the parse time of the same run (BenchMain.cpp).
            rows.push_back({"agent write → first notice, p99", Percentile(first, 0.99), "µs", "loopback one-way p99",
                            Percentile(pings, 0.99)});
            rows.push_back({"agent write → fourth notice, p50", Percentile(fourth, 0.5), "µs", "loopback one-way p50",
                            Percentile(pings, 0.5), ""});
            rows.push_back({"agent write → fourth notice, p99", Percentile(fourth, 0.99), "µs",
                            "loopback one-way p99", Percentile(pings, 0.99), ""});
        }

        // Idle, connected: nothing arrives, nothing should run.
        {
            std::this_thread::sleep_for(200ms);
            const long w0 = ModuleWakeups(mainTid);
            std::this_thread::sleep_for(sizes.idleConnected);
            const long w1 = ModuleWakeups(mainTid);
            rows.push_back(WithGoal(
                {"idle wake-ups per second, connected", (w1 - w0) / (Ms(sizes.idleConnected) / 1000.0), "/s"}, "0",
                0));
        }
        // Idle, agent absent: only the reconnect attempts every 5 s.
        {
            ::close(agent);
            ::close(listener);
            listener = -1;
            std::this_thread::sleep_for(500ms);
            const long w0 = ModuleWakeups(mainTid);
            std::this_thread::sleep_for(sizes.idleAbsent);
            const long w1 = ModuleWakeups(mainTid);
            rows.push_back({"idle wake-ups per second, agent absent", (w1 - w0) / (Ms(sizes.idleAbsent) / 1000.0),
                            "/s", "", -1, ""});
        }
        rows.push_back(WithGoal({"Stop when idle, agent absent", Ms(module.Stop()), "ms"}, "≤ 10 ms", 10));

        // Once more with the agent there: Start connects at once.
        listener = Listen(kAgentPort);
        expected = host.Notices() + 4 + 4;  // setup notices, then one status
        module.Start();
        agent = Accept(listener, 15s);
        SendAll(agent, Frame('A', StatusJson(1)));
        if (!host.WaitForNotices(expected, 10s))
            throw std::runtime_error("status after restart missing: " + std::to_string(host.Notices()) + " of " +
                                     std::to_string(expected) + " notices");
        std::this_thread::sleep_for(200ms);
        rows.push_back(WithGoal({"Stop when idle, connected", Ms(module.Stop()), "ms"}, "≤ 10 ms", 10));
        ::close(agent);
    }
    if (listener >= 0) ::close(listener);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return rows;
}

}  // namespace

namespace {

// Each figure of the pairs: baseline then current, one pair after another.
struct PairedFigure {
    std::string name;
    std::string unit;
    std::vector<double> baseline;
    std::vector<double> current;
};

Row PairedRow(const PairedFigure& f) {
    Row row{f.name, Median(f.current), f.unit, "baseline module", Median(f.baseline)};
    for (std::size_t i = 0; i < f.current.size() && i < f.baseline.size(); ++i)
        row.pairRatios.push_back(f.baseline[i] > 0 ? f.current[i] / f.baseline[i] : 0);
    row.pairValues = f.current;
    row.pairReferences = f.baseline;
    return row;
}

// Both modules loaded at once, each with a host and an agent connection of
// its own; bursts go to one, then the other, pair after pair, so both see the
// CPU at the same speeds. The idle one waits in its poll meanwhile.
std::vector<Row> MeasurePairs(const Options& options, const char* baselineModule) {
    const unsigned frames = options.quick ? 100 : 200;
    const unsigned rounds = options.quick ? 5 : 21;
    char folder[] = "/tmp/hx_bench.XXXXXX";
    if (::mkdtemp(folder) == nullptr) Fail("mkdtemp");
    ::setenv("HX_COMMON_APPDATA", folder, 1);

    BenchHost baselineHost;
    BenchHost currentHost;
    const int listener = Listen(kAgentPort);
    std::vector<Row> rows;
    {
        HostedModule baseline(baselineHost, baselineModule);
        HostedModule current(currentHost, HX_MODULE_PATH);
        BenchHost* hosts[2] = {&baselineHost, &currentHost};
        HostedModule* modules[2] = {&baseline, &current};
        int agents[2] = {-1, -1};
        for (int m = 0; m < 2; ++m) {
            // One at a time, so each accepted connection is known to be its module's.
            modules[m]->Start();
            agents[m] = Accept(listener, 15s);
            if (!hosts[m]->WaitForNotices(4, 10s)) throw std::runtime_error("no setup notices");
        }
        const unsigned warm = options.quick ? 200 : 2000;
        for (int m = 0; m < 2; ++m) {
            const std::uint64_t expected = hosts[m]->Notices() + warm * 6ull;
            SendAll(agents[m], Frames('A', warm, 0) + Frames('B', warm, 0));
            if (!hosts[m]->WaitForNotices(expected, 60s)) throw std::runtime_error("warm-up notices missing");
        }
        // Both service threads on the CPU this thread is on: on a shared
        // machine two CPUs need not run at the same speed at the same time.
        {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(std::max(0, ::sched_getcpu()), &set);
            for (int m = 0; m < 2; ++m) {
                if (::sched_setaffinity(hosts[m]->ServiceThreadTid(), sizeof set, &set) != 0)
                    Fail("cannot pin a service thread");
            }
        }
        const std::string bursts[2] = {Frames('A', frames, 7), Frames('B', frames, 7)};
        const char* kinds[2] = {"status", "statistics"};
        const unsigned noticesPerFrame[2] = {4, 2};
        PairedFigure figures[2][3];
        for (int k = 0; k < 2; ++k) {
            const std::string what = std::string(" per ") + kinds[k] + " frame";
            figures[k][0] = {"whole path, interleaved pairs: CPU of the service thread" + what, "µs", {}, {}};
            figures[k][1] = {"whole path, interleaved pairs: allocations" + what, "", {}, {}};
            figures[k][2] = {"whole path, interleaved pairs: bytes allocated" + what, "B", {}, {}};
        }
        // A pair is many short rounds of A then B, and each side's figure is
        // the median of its rounds: the CPU changes speed within a second, and
        // a burst that the machine's other load cut into counts once, not in full.
        for (unsigned p = 0; p < options.pairs; ++p) {
            for (int k = 0; k < 2; ++k) {
                std::vector<double> cpu[2];
                std::vector<double> allocs[2];
                std::vector<double> bytes[2];
                for (unsigned round = 0; round < rounds; ++round) {
                    for (int m = 0; m < 2; ++m) {
                        const Burst b = MeasureBurst(*hosts[m], agents[m], bursts[k], frames, noticesPerFrame[k]);
                        cpu[m].push_back(b.cpuUs);
                        allocs[m].push_back(b.allocs);
                        bytes[m].push_back(b.bytes);
                    }
                }
                for (int m = 0; m < 2; ++m) {
                    const auto side = [m](PairedFigure& f) -> std::vector<double>& {
                        return m == 0 ? f.baseline : f.current;
                    };
                    side(figures[k][0]).push_back(Median(cpu[m]));
                    side(figures[k][1]).push_back(Median(allocs[m]));
                    side(figures[k][2]).push_back(Median(bytes[m]));
                }
            }
        }
        for (int k = 0; k < 2; ++k)
            for (const PairedFigure& f : figures[k]) rows.push_back(PairedRow(f));
        // 1.12× faster than the baseline.
        rows[0] = WithGoal(rows[0], "≥ 1.12× faster: ≤ 0.893×", 1 / 1.12, true);
        for (int m = 0; m < 2; ++m) {
            modules[m]->Stop();
            ::close(agents[m]);
        }
    }
    ::close(listener);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return rows;
}

}  // namespace

std::vector<Row> RunWholePath(const Options& options) {
    std::vector<Row> rows;
    if (options.baselineModule != nullptr) rows = MeasurePairs(options, options.baselineModule);
    // The other figures of this build alone: latencies and RSS compare with a
    // ping and an earlier reading of the same run, not with another module.
    const std::vector<Row> now = MeasureModule(options.quick, HX_MODULE_PATH);
    rows.insert(rows.end(), now.begin(), now.end());
    return rows;
}

}  // namespace hxbench
