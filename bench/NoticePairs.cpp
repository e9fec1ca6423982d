// The notices of one update against a baseline: hx_bench_notices built from
// the same source against each module's code (bench/NoticesDriver.cmake),
// the two programs run in turn, baseline first, pair after pair. The pieces
// of BenchMain measure this tree's notices alone; this is what compares.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"

namespace hxbench {

namespace {

struct DriverRun {
    double statusNs = 0, statusAllocs = 0, statusBytes = 0;
    double statsNs = 0, statsAllocs = 0, statsBytes = 0;
    double noticesPerStatus = 0;
};

// Runs one driver and reads its line; the child's standard error stays ours.
DriverRun RunDriver(const char* program, unsigned iterations) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const std::string texts = HX_SOURCE_DIR "/data/strings-en.tsv";
    const std::string count = std::to_string(iterations);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        char* const argv[] = {const_cast<char*>(program), const_cast<char*>(texts.c_str()),
                              const_cast<char*>(count.c_str()), nullptr};
        ::execv(program, argv);
        std::fprintf(stderr, "hx_bench: cannot run %s: %s\n", program, std::strerror(errno));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    DriverRun r;
    std::istringstream in(line);
    in >> r.statusNs >> r.statusAllocs >> r.statusBytes >> r.statsNs >> r.statsAllocs >> r.statsBytes >>
        r.noticesPerStatus;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !in)
        throw std::runtime_error(std::string(program) + " failed or printed no figures");
    return r;
}

}  // namespace

std::vector<Row> RunNoticePairs(const Options& options) {
    if (options.baselineNotices == nullptr) return {};
    const unsigned iterations = options.quick ? 3000 : 30000;
    struct Figure {
        const char* name;
        const char* unit;
        double DriverRun::*field;
        double scale;
    };
    const Figure figures[] = {
        {"presentation, interleaved pairs: the 4 notices of one status (mapping, texts, build, ToString)", "µs",
         &DriverRun::statusNs, 1e-3},
        {"presentation, interleaved pairs: allocations for the 4 notices of one status", "", &DriverRun::statusAllocs,
         1},
        {"presentation, interleaved pairs: the 2 notices of one statistics update", "µs", &DriverRun::statsNs, 1e-3},
        {"presentation, interleaved pairs: allocations for the 2 notices of one statistics update", "",
         &DriverRun::statsAllocs, 1},
    };
    std::vector<DriverRun> baseline;
    std::vector<DriverRun> current;
    for (unsigned p = 0; p < options.pairs; ++p) {
        baseline.push_back(RunDriver(options.baselineNotices, iterations));
        current.push_back(RunDriver(HX_NOTICES_DRIVER, iterations));
        if (baseline.back().noticesPerStatus != current.back().noticesPerStatus)
            throw std::runtime_error("the two builds send a different number of notices per status");
    }
    std::vector<Row> rows;
    for (const Figure& f : figures) {
        Row row{f.name, 0, f.unit, "baseline module", 0};
        for (unsigned p = 0; p < options.pairs; ++p) {
            const double b = baseline[p].*f.field * f.scale;
            const double c = current[p].*f.field * f.scale;
            row.pairReferences.push_back(b);
            row.pairValues.push_back(c);
            row.pairRatios.push_back(b > 0 ? c / b : 0);
        }
        row.value = Median(row.pairValues);
        row.reference = Median(row.pairReferences);
        rows.push_back(row);
    }
    rows[0] = WithGoal(rows[0], "≥ 1.25× faster: ≤ 0.80×", 0.8, true);
    rows[1] = WithGoal(rows[1], "≤ 25", 25);
    return rows;
}

}  // namespace hxbench
