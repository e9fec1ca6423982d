#include "HostEvents.h"

#include <cstdio>
#include <utility>

#include "JsonText.h"

namespace hxhost {

using hxtools::JsonString;

void EventQueue::Push(HostEvent event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_arrived.notify_one();
}

bool EventQueue::WaitNext(std::chrono::steady_clock::time_point deadline, HostEvent& event) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_arrived.wait_until(lock, deadline, [this] { return !m_events.empty(); })) return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

bool EventQueue::TryNext(HostEvent& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty()) return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

const char* ResultName(int result) {
    switch (result) {
        case 0: return "Ok";
        case -2: return "NotSupported";
        case -3: return "BufferTooSmall";
        case -4: return "NullArgument";
        case -6: return "NullHost";
        case -9: return "AlreadyInitialized";
        case -10: return "OperationFailed";
        default: return "";
    }
}

std::string JsonLine(const HostEvent& event, const std::string& noticeType, const std::string& noticeTag) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", event.seconds);
    std::string line = "{\"event\":";
    switch (event.kind) {
        case EventKind::Notice:
            line += "\"notice\",\"type\":" + JsonString(noticeType) + ",\"tag\":" + JsonString(noticeTag) +
                    ",\"handle\":" + std::to_string(event.value);
            break;
        case EventKind::PluginStopped: line += "\"PluginStopped\",\"handle\":" + std::to_string(event.value); break;
        case EventKind::Slot:
            line += "\"slot\",\"slot\":" + JsonString(event.text) + ",\"result\":" + std::to_string(event.value) +
                    ",\"name\":" + JsonString(ResultName(event.value));
            if (!event.detail.empty()) line += ",\"text\":" + JsonString(event.detail);
            break;
        case EventKind::Signal: line += "\"signal\",\"signal\":" + std::to_string(event.value); break;
    }
    if (event.kind == EventKind::Notice || event.kind == EventKind::PluginStopped) {
        line += std::string(",\"thread\":") + (event.onHostThread ? "\"host\"" : "\"other\"") +
                ",\"tid\":" + std::to_string(event.tid);
    }
    line += std::string(",\"t\":") + time;
    if (event.kind == EventKind::Notice) line += ",\"xml\":" + JsonString(event.text);
    return line + "}";
}

}  // namespace hxhost
