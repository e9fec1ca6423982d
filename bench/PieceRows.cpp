// The Google Benchmark runs of the pieces (Pieces.cpp, LogDrop.cpp) collected
// and turned into the table's rows: only the pieces that ran.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench.h"

namespace hxbench {

namespace {

// Runs the registered benchmarks through a reporter that prints no table but keeps the figures by
// benchmark name, then looks those names up to fill the rows. RunPieces goes in a fixed order: the
// flags are completed and parsed, the benchmarks run, and only then do the lambdas read the
// collected results. The names looked up must match the registered ones letter by letter, since a
// name that is not found drops its row without a message. Rows come out in the order of the add
// calls.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning false here would make the library stop before the first benchmark.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports means and medians as aggregate runs; only
            // measured runs are kept. A failed run goes to stderr and gets no entry, so its row is
            // left out.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                if (run.error_occurred)
                    std::fprintf(stderr, "hx_bench: %s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                continue;
            }
            Result r;
            // The adjusted time is per iteration in the run's own unit: 0.25 for a run in
            // microseconds, divided by 1e6 and multiplied by 1e9, is 250 ns.
            r.ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            for (const auto& c : run.counters) r.counters[c.first] = c.second.value;
            // Repeated runs share a name, so the last repetition replaces the earlier ones.
            results[run.benchmark_name()] = r;
        }
    }
    struct Result {
        double ns = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;
};

}  // namespace

std::vector<Row> RunPieces(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool hasMinTime = false;
    for (char* a : args) hasMinTime = hasMinTime || std::strncmp(a, "--benchmark_min_time", 20) == 0;
    // An array and not a literal, because the argument list holds char*; it must live until
    // Initialize has read it.
    char minTime[] = "--benchmark_min_time=0.3";
    if (!hasMinTime) args.push_back(minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto& r = collector.results;
    // count comes before the square brackets because they would insert an empty Result, and add
    // would then take the piece for one that ran.
    const auto ns = [&](const char* name) { return r.count(name) ? r[name].ns : 0.0; };
    const auto counter = [&](const char* name, const char* c) {
        return r.count(name) && r[name].counters.count(c) ? r[name].counters[c] : 0.0;
    };
    std::vector<Row> rows;
    // A row for each piece that ran (a --benchmark_filter may leave pieces
    // out), with its reference only when that ran too: a piece not run is
    // no figure of 0, and no goal missed.
    const auto add = [&](Row row, const std::string& piece, const std::string& reference = "") {
        if (r.count(piece) == 0) return;
        if (r.count(reference) == 0) {
            row.referenceName.clear();
            row.reference = -1;
        }
        rows.push_back(std::move(row));
    };
    // One iteration handles all 256 frames, so 5120 ns per iteration is 20 ns per frame.
    add({"framing per frame (256 eight-byte frames in one 2048-byte read)", ns("BM_Framing") / kSmallFrames, "ns",
         "memcpy-only reassembler", ns("BM_FramingMemcpyOnly") / kSmallFrames, ""},
        "BM_Framing", "BM_FramingMemcpyOnly");
    // These are the names given to BENCHMARK_CAPTURE, which the library joins to the function's
    // name with a slash.
    const char* kinds[] = {"status", "stats", "commands"};
    for (const char* kind : kinds) {
        const std::string mine = std::string("BM_FromJson/") + kind;
        const std::string ref = std::string("BM_RapidJson/") + kind;
        add({std::string("FromJson, ") + kind + " payload", ns(mine.c_str()) / 1000, "µs", "RapidJSON",
             ns(ref.c_str()) / 1000, ""},
            mine, ref);
        add({std::string("FromJson allocations, ") + kind + " payload", counter(mine.c_str(), "allocs"), "",
             "RapidJSON", counter(ref.c_str(), "allocs"), ""},
            mine, ref);
    }
    add({"presentation: the 4 notices of one status (mapping, texts, build, ToString)", ns("BM_StatusNotices") / 1000,
         "µs", "", -1, ""},
        "BM_StatusNotices");
    add(WithGoal({"presentation: allocations for the 4 notices of one status", counter("BM_StatusNotices", "allocs")},
                 "≤ 25", 25),
        "BM_StatusNotices");
    add({"presentation: bytes of the 4 notices of one status", counter("BM_StatusNotices", "notice_bytes"), "B", "", -1,
         ""},
        "BM_StatusNotices");
    add({"presentation: the 2 notices of one statistics update", ns("BM_StatisticsNotices") / 1000, "µs", "", -1, ""},
        "BM_StatisticsNotices");
    add({"presentation: allocations for the 2 notices of one statistics update",
         counter("BM_StatisticsNotices", "allocs"), "", "", -1, ""},
        "BM_StatisticsNotices");
    // The label is built even when the piece did not run; it would then say 0 B, but add drops the
    // row.
    add({"ToString of the connection-information notice (" +
             std::to_string(static_cast<int>(counter("BM_NoticeToString", "bytes"))) + " B)",
         ns("BM_NoticeToString") / 1000, "µs", "RapidXml printer into a string",
         ns("BM_NoticeRapidXmlIntoString") / 1000, ""},
        "BM_NoticeToString", "BM_NoticeRapidXmlIntoString");
    // LogDrop.cpp: a debug message with a hex dump of a 512-byte read, verbose logging off.
    add({"debug message with a 512-byte hex dump, verbose off: HX_LOG", ns("BM_DroppedDebugDump/macro/512"), "ns",
         "arguments built before the level test", ns("BM_DroppedDebugDump/arguments_first/512"), ""},
        "BM_DroppedDebugDump/macro/512", "BM_DroppedDebugDump/arguments_first/512");
    add({"debug message with a 512-byte hex dump, verbose off: HX_LOG", ns("BM_DroppedDebugDump/macro/512"), "ns",
         "hand guard (IsVerboseLogging first)", ns("BM_DroppedDebugDump/hand_guard/512"), ""},
        "BM_DroppedDebugDump/macro/512", "BM_DroppedDebugDump/hand_guard/512");
    return rows;
}

}  // namespace hxbench
