// The log writer's flush, for tests that read what they logged: the module
// itself never waits for its writer.
#include "log/EventLogQueue.h"

#include <thread>

bool CEventLogQueue::Flush(std::chrono::milliseconds bound) {
    const std::uint64_t target = s_posted.load();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (s_written.load() < target) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
