// The log writer's flush, for tests that read what they logged: the module
// itself never waits for its writer.
#include "log/EventLogQueue.h"

#include <thread>

bool CEventLogQueue::Flush(std::chrono::milliseconds bound) {
    const std::uint64_t target = s_posted.load();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + bound;
    // A healthy writer hands a text on within microseconds: yield to it for a
    // short while (the fuzzers flush on every input), and poll each
    // millisecond only a writer that is held up, such as one at a stalled sink.
    const auto yieldUntil = start + std::chrono::milliseconds(2);
    while (s_written.load() < target) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (now < yieldUntil) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}
