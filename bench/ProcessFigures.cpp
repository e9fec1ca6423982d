// Figures of the running process: percentiles of samples, its resident size
// and the wake-ups of the module's threads, from /proc.

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "WholePath.h"

namespace hxbench {
namespace wholepath {

// Picks a percentile from a sorted copy of the samples, and reads memory and context switches from
// the kernel's status files. StatusField does the reading for RssKb and ModuleWakeups, and gives
// -1 when the file or the field is not there. The switch totals run from each thread's start, so a
// rate needs two readings and their difference.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With 200 samples, p = 0.5 gives index 100; p = 1 would give 200, which min holds to 199.
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

namespace {

long StatusField(const std::string& path, const char* field) {
    std::ifstream in(path);
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        // The colon keeps a field from matching a longer name that begins with it.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

}  // namespace

long RssKb() { return StatusField("/proc/self/status", "VmRSS"); }

long ModuleWakeups(int mainTid) {
    long total = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (std::atoi(e->d_name) == mainTid) continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        // A thread that ended since readdir gives -1, which max turns into 0.
        total += std::max(0L, StatusField(path, "voluntary_ctxt_switches"));
        total += std::max(0L, StatusField(path, "nonvoluntary_ctxt_switches"));
    }
    ::closedir(dir);
    return total;
}

}  // namespace wholepath
}  // namespace hxbench
