/*
 * Shifts the wall time this process reads by a settable number of seconds. The offset is atomic,
 * so a test can move it while other threads read the clock. clock_gettime asks the kernel and adds
 * the offset, and gettimeofday and time both go through it, so the three agree.
 */
#include "WallClock.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::int64_t> g_offsetSeconds{0};

bool IsWallClock(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE; }

// The kernel's own answer, past the C library (whose entry point this program replaces).
int KernelClock(clockid_t id, timespec* ts) { return static_cast<int>(::syscall(SYS_clock_gettime, id, ts)); }

}  // namespace

namespace hxtest {

void SetWallClockOffset(std::chrono::seconds offset) { g_offsetSeconds.store(offset.count()); }

}  // namespace hxtest

extern "C" int clock_gettime(clockid_t id, timespec* ts) noexcept {
    const int result = KernelClock(id, ts);
    // Whole seconds only; a failed call or another clock's reading stays as the kernel left it.
    if (result == 0 && IsWallClock(id)) ts->tv_sec += static_cast<time_t>(g_offsetSeconds.load());
    return result;
}

extern "C" int gettimeofday(timeval* tv, void* tz) noexcept {
    (void)tz;  // the time zone argument is obsolete and ignored
    timespec now{};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result != 0) return result;
    tv->tv_sec = now.tv_sec;
    // Nanoseconds are cut to microseconds: 1999 gives 1.
    tv->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return 0;
}

extern "C" time_t time(time_t* out) noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out != nullptr) *out = now.tv_sec;
    return now.tv_sec;
}
