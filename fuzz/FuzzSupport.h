// What every fuzz target shares: the module's log, recording into memory with
// verbose logging on (so the debug messages and their formatting of outside text
// run too), and a way to stop with a clear message when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hxfuzz {

// Creates the log singleton in a profile folder of its own, once per process.
// Call from LLVMFuzzerInitialize.
void StartLog();

// Drops what the last input logged, so memory stays flat over millions of runs.
void ClearLog();

// The caller's text of every error record since the last ClearLog, in order.
std::vector<std::string> ErrorMessages();

// Reports a broken property and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* what, const std::string& detail = std::string());

#define HX_FUZZ_CHECK(condition, detail)                      \
    do {                                                      \
        if (!(condition)) ::hxfuzz::Fail(#condition, detail); \
    } while (0)

}  // namespace hxfuzz
