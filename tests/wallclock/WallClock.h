// A wall clock this test program can set: the program's own definitions of
// clock_gettime and gettimeofday stand in for the C library's (an executable's
// symbols come first), and add an offset to every wall-clock reading. The
// monotonic clocks pass through untouched. The machine's clock is never set.
#pragma once

#include <chrono>

namespace hxtest {

// From now on, every wall-clock reading of this process is `offset` off the real one.
void SetWallClockOffset(std::chrono::seconds offset);

}  // namespace hxtest
