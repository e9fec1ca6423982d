// What an update callback saw, recorded from the service thread and read from
// the test's: one event text per call ("status:<client>", "stats:<n>",
// "command:<text>"), the status copies, and the thread and time of each call.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ApiSnapshots.h"

namespace hxtest {

class UpdateLog {
public:
    void Record(const std::string& event, const StatusSnapshot* status = nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        if (status != nullptr) {
            m_statuses.push_back(*status);
            m_statusTimes.push_back(std::chrono::steady_clock::now());
        }
        m_threads.push_back(std::this_thread::get_id());
    }

    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<StatusSnapshot> Statuses() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    std::vector<std::chrono::steady_clock::time_point> StatusTimes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statusTimes;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<StatusSnapshot> m_statuses;
    std::vector<std::chrono::steady_clock::time_point> m_statusTimes;
    std::vector<std::thread::id> m_threads;
};

}  // namespace hxtest
