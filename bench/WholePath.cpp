// The whole path in one process: the built module loaded with dlopen as a host
// loads it, its presentation plug-in started with BenchHost, and a loopback
// agent on the agent's port writing frames. Figures of the service thread come
// from its own CPU clock and from /proc. The pieces are declared in WholePath.h;
// the pairs beside a baseline module are InterleavedPairs.cpp.

#include <sys/socket.h>
#include <sys/syscall.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "WholePath.h"

namespace hxbench {

namespace {

using namespace wholepath;
using namespace std::chrono_literals;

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

void CpuPhase(BenchHost& host, int agent, const std::string& bytes, char type, unsigned count, unsigned noticesPerFrame,
              std::vector<Row>& rows) {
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
            rows.push_back({"agent write → fourth notice, p99", Percentile(fourth, 0.99), "µs", "loopback one-way p99",
                            Percentile(pings, 0.99), ""});
        }

        // Idle, connected: nothing arrives, nothing should run.
        {
            std::this_thread::sleep_for(200ms);
            const long w0 = ModuleWakeups(mainTid);
            std::this_thread::sleep_for(sizes.idleConnected);
            const long w1 = ModuleWakeups(mainTid);
            rows.push_back(
                WithGoal({"idle wake-ups per second, connected", (w1 - w0) / (Ms(sizes.idleConnected) / 1000.0), "/s"},
                         "0", 0));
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
            rows.push_back({"idle wake-ups per second, agent absent", (w1 - w0) / (Ms(sizes.idleAbsent) / 1000.0), "/s",
                            "", -1, ""});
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

std::vector<Row> RunWholePath(const Options& options) {
    std::vector<Row> rows;
    if (options.baselineModule != nullptr) rows = wholepath::MeasurePairs(options, options.baselineModule);
    // The other figures of this build alone: latencies and RSS compare with a
    // ping and an earlier reading of the same run, not with another module.
    const std::vector<Row> now = MeasureModule(options.quick, HX_MODULE_PATH);
    rows.insert(rows.end(), now.begin(), now.end());
    return rows;
}

}  // namespace hxbench
