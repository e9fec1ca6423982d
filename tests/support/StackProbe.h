// Measures the stack a piece of work takes: the work runs on a thread whose stack
// we own, painted before the thread starts; the untouched paint afterwards gives
// the high-water mark.
#pragma once

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace hxtest {

// The sanitizer this build runs under when it changes what a stack measurement
// means (AddressSanitizer pads every frame with redzones and may move frames to
// a heap "fake stack"; ThreadSanitizer adds its own frames), or null. Figures
// taken under one say nothing about the release build.
constexpr const char* StackInflatingSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer";
#elif defined(__SANITIZE_THREAD__)
    return "ThreadSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return "AddressSanitizer";
#elif __has_feature(thread_sanitizer)
    return "ThreadSanitizer";
#else
    return nullptr;
#endif
#else
    return nullptr;
#endif
}

// Skips the calling test, saying why, in a build whose stack figures would mislead.
#define HX_SKIP_STACK_TEST_UNDER_SANITIZER()                                                        \
    do {                                                                                            \
        if (const char* sanitizer = ::hxtest::StackInflatingSanitizer())                            \
            GTEST_SKIP() << "stack use is not measured under " << sanitizer                         \
                         << ": it changes every frame's size; run this test in a build without it"; \
    } while (0)

// Bytes of stack `job` touched on a thread with an 8 MiB stack, or 0 when the
// thread could not be run.
std::size_t StackUsedBy(const std::function<void()>& job);

}  // namespace hxtest
