// How long the helpers of tests/support wait by default (WaitUntil, FakeAgent,
// FakeHost, MarshallingHost): one bound for all of them.
#pragma once

#include <chrono>

namespace hxtest {

// The default only bounds a wait for what must happen: a loaded machine, above
// all under Wine, whose one server process carries every socket of every test
// running beside, can hold an I/O completion for seconds. A wait for what must
// not happen names its own, short, time.
constexpr std::chrono::milliseconds kDefaultWait{20000};

}  // namespace hxtest
