// The notices of one update against a baseline: hx_bench_notices built from
// the same source against each module's code (bench/NoticesDriver.cmake),
// the two programs run in turn, baseline first, pair after pair. The pieces
// of BenchMain measure this tree's notices alone; this is what compares.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// One driver kept running, answering a round per request, on the given CPU.
class Driver {
public:
    Driver(const char* program, int cpu) : m_program(program) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        const std::string texts = HX_SOURCE_DIR "/data/strings-en.tsv";
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (m_pid == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            ::sched_setaffinity(0, sizeof set, &set);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            char served[] = "-";
            char* const argv[] = {const_cast<char*>(program), const_cast<char*>(texts.c_str()), served, nullptr};
            ::execv(program, argv);
            std::fprintf(stderr, "hx_bench: cannot run %s: %s\n", program, std::strerror(errno));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_request = in[1];
        m_answers = ::fdopen(out[0], "r");
    }
    ~Driver() {
        ::close(m_request);  // end of input: the driver returns
        if (m_answers != nullptr) std::fclose(m_answers);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    DriverRun Round(unsigned iterations) {
        const std::string request = std::to_string(iterations) + "\n";
        char line[256];
        if (::write(m_request, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            m_answers == nullptr || std::fgets(line, sizeof line, m_answers) == nullptr)
            throw std::runtime_error(std::string(m_program) + " stopped answering");
        DriverRun r;
        std::istringstream in(line);
        in >> r.statusNs >> r.statusAllocs >> r.statusBytes >> r.statsNs >> r.statsAllocs >> r.statsBytes >>
            r.noticesPerStatus;
        if (!in) throw std::runtime_error(std::string(m_program) + " printed no figures");
        return r;
    }

private:
    const char* m_program;
    pid_t m_pid = -1;
    int m_request = -1;
    FILE* m_answers = nullptr;
};

}  // namespace

std::vector<Row> RunNoticePairs(const Options& options) {
    if (options.baselineNotices == nullptr) return {};
    const unsigned iterations = options.quick ? 300 : 1000;
    const unsigned roundsPerPair = options.quick ? 5 : 21;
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
    // Both on the CPU this thread is on: on a shared machine two CPUs need
    // not run at the same speed, one CPU runs both at the speed of the moment.
    const int cpu = std::max(0, ::sched_getcpu());
    Driver baselineDriver(options.baselineNotices, cpu);
    Driver currentDriver(HX_NOTICES_DRIVER, cpu);
    // A pair is many short rounds of A then B; each side's figure is the
    // median of its rounds, so a round the machine's other load cut into
    // counts once, and both sides see the CPU's speeds alike.
    std::vector<DriverRun> baseline;
    std::vector<DriverRun> current;
    for (unsigned p = 0; p < options.pairs; ++p) {
        std::vector<DriverRun> rounds[2];
        for (unsigned r = 0; r < roundsPerPair; ++r) {
            rounds[0].push_back(baselineDriver.Round(iterations));
            rounds[1].push_back(currentDriver.Round(iterations));
            if (rounds[0].back().noticesPerStatus != rounds[1].back().noticesPerStatus)
                throw std::runtime_error("the two builds send a different number of notices per status");
        }
        DriverRun sides[2];
        for (int m = 0; m < 2; ++m) {
            for (double DriverRun::*field : {&DriverRun::statusNs, &DriverRun::statusAllocs, &DriverRun::statusBytes,
                                             &DriverRun::statsNs, &DriverRun::statsAllocs, &DriverRun::statsBytes}) {
                std::vector<double> values;
                for (const DriverRun& run : rounds[m]) values.push_back(run.*field);
                sides[m].*field = Median(values);
            }
        }
        baseline.push_back(sides[0]);
        current.push_back(sides[1]);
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
