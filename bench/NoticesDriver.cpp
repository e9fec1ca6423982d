// hx_bench_notices: the presentation plug-in's notices of one status and of
// one statistics update, timed on this thread's CPU clock, allocations
// counted. It uses only what every build of the module has had (the plug-in
// object and its two update calls), so scripts/bench builds the same source
// against an older module's code too, and hx_bench runs the two programs in
// turn, A B A B, for ratios that the CPU's changes of speed do not skew.
//
//   hx_bench_notices TEXTS_TSV ITERATIONS
//   hx_bench_notices TEXTS_TSV -
//
// prints one line: status_ns status_allocs status_bytes stats_ns stats_allocs
// stats_bytes notices, each per update. With "-" it stays and answers one such
// line per count of iterations read from standard input, until its end: the
// two programs then take turns in short rounds.

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "CountingAlloc.h"
// The host's interfaces moved from the module's sources to the public headers.
#if __has_include("hxvelmor/HostInterfaces.h")
#include "hxvelmor/HostInterfaces.h"
#else
#include "plugin/HostInterfaces.h"
#endif
#include "presentation/KestrixPresentationPlugin.h"

namespace {

// Serves the English texts by id and counts the notices.
class Host : public IPresentationHost, public IHostStrings {
public:
    explicit Host(const char* texts) {
        std::ifstream in(texts);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const int id = std::atoi(line.substr(0, tab).c_str());
            if (id < 0 || id > 10000) continue;
            if (m_texts.size() <= static_cast<std::size_t>(id)) m_texts.resize(id + 1);
            m_texts[id] = line.substr(tab + 1);
        }
    }
    virtual ~Host() = default;
    int SendNotice(int, const char* noticeXml) override {
        ++notices;
        bytes += std::strlen(noticeXml);
        return 0;
    }
    int PluginStopped(int) override { return 0; }
    int GetString(int id, char* buffer, std::uint32_t* length) override {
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
    bool HasTexts() const { return !m_texts.empty(); }

    std::uint64_t notices = 0;
    std::uint64_t bytes = 0;

private:
    std::vector<std::string> m_texts;
};

std::uint64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Figures {
    double ns = 0;
    double allocs = 0;
    double bytes = 0;
};

template <typename Update>
Figures Measure(unsigned iterations, Update&& update) {
    // Warm-up: every path taken once, the allocator's free lists filled.
    for (unsigned i = 0; i < iterations / 10 + 1; ++i) update();
    const hxbench::AllocCount a0 = hxbench::Allocations();
    const std::uint64_t t0 = ThreadCpuNs();
    for (unsigned i = 0; i < iterations; ++i) update();
    const std::uint64_t t1 = ThreadCpuNs();
    const hxbench::AllocCount a1 = hxbench::Allocations();
    const double n = iterations;
    return {static_cast<double>(t1 - t0) / n, static_cast<double>(a1.calls - a0.calls) / n,
            static_cast<double>(a1.bytes - a0.bytes) / n};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEXTS_TSV ITERATIONS\n", argv[0]);
        return 2;
    }
    const bool served = std::strcmp(argv[2], "-") == 0;
    const unsigned iterations = served ? 1 : static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    Host host(argv[1]);
    if (!host.HasTexts() || iterations == 0) {
        std::fprintf(stderr, "%s: no texts in %s, or no iterations\n", argv[0], argv[1]);
        return 2;
    }
    int context = 0;
    CKestrixPresentationPlugin plugin;
    if (plugin.Init(&context, 7, &host, &host) != 0) {
        std::fprintf(stderr, "%s: Init failed\n", argv[0]);
        return 1;
    }
    // The bench's status: every text of the tile, the lists and the log.
    StatusSnapshot status;
    status.AgentStatus = "ok";
    status.strV4ProtectionStatus = "encrypted";
    status.strV6ProtectionStatus = "protected";
    status.strV4IpBlockingStatus = "protected";
    status.strV6IpBlockingStatus = "partial";
    status.bV6IpBlockingConnectionError = true;
    status.strClientName = "WS-1001";
    status.strUserName = "j.doe1";
    status.timeLastConnected = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    status.bLoggingEnabled = true;
    StatisticsSnapshot stats;
    stats.uiTcpRequestCountV4 = 123456;
    stats.uiUdpRequestCountV4 = 4294967295u;

    const auto run = [&](unsigned count) {
        const std::uint64_t notices0 = host.notices;
        const Figures a = Measure(count, [&] { plugin.OnApiStatus(&status); });
        const std::uint64_t perStatus = (host.notices - notices0) / (count + count / 10 + 1);
        const Figures b = Measure(count, [&] { plugin.OnApiStatistics(&stats); });
        std::printf("%.1f %.2f %.1f %.1f %.2f %.1f %llu\n", a.ns, a.allocs, a.bytes, b.ns, b.allocs, b.bytes,
                    static_cast<unsigned long long>(perStatus));
        std::fflush(stdout);
    };
    if (std::strcmp(argv[2], "-") != 0) {
        run(iterations);
    } else {
        unsigned long count = 0;
        while (std::scanf("%lu", &count) == 1 && count > 0) run(static_cast<unsigned>(count));
    }
    plugin.Uninit();
    return 0;
}
