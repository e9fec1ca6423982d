// The baseline module and this build's loaded at once and measured burst after
// burst, so that both see the CPU at the same speeds.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "WholePath.h"

namespace hxbench {
namespace wholepath {

using namespace std::chrono_literals;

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

}  // namespace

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

}  // namespace wholepath
}  // namespace hxbench
