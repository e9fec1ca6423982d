// Measures the stack a piece of work takes: the work runs on a thread whose stack
// we own, painted before the thread starts; the untouched paint afterwards gives
// the high-water mark.
#pragma once

#include <cstddef>
#include <functional>

namespace hxtest {

// Bytes of stack `job` touched on a thread with an 8 MiB stack, or 0 when the
// thread could not be run.
std::size_t StackUsedBy(const std::function<void()>& job);

}  // namespace hxtest
