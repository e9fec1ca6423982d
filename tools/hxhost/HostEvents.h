// What happens at the host's boundary, as one stream: notices and PluginStopped
// from the module (on whichever thread it calls), the results of the slots the
// host calls, and stop signals. Producers only queue; the host's main thread
// shows everything in arrival order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "NoticeView.h"

namespace hxhost {

enum class EventKind {
    Notice,         // text: the notice's XML; value: the module handle
    PluginStopped,  // value: the module handle
    Slot,           // text: the slot's name; value: its result; detail: a text it returned
    Signal,         // value: the signal number
    Resize,         // the terminal changed its size
    Caption,        // text: a line of the captions feed
};

struct HostEvent {
    EventKind kind = EventKind::Notice;
    double seconds = 0;         // since the host started
    std::uint32_t tid = 0;      // the calling thread
    bool onHostThread = false;  // called on the host's main thread
    std::string text;
    int value = 0;
    std::string detail;
};

class EventQueue {
public:
    void Push(HostEvent event);
    // The oldest event; false when none came before the deadline.
    bool WaitNext(std::chrono::steady_clock::time_point deadline, HostEvent& event);
    bool TryNext(HostEvent& event);

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<HostEvent> m_events;
};

// The name of a plug-in result code, or "" for a value without one.
const char* ResultName(int result);

// One line of --jsonl output (without its line end). A notice line names the
// notice's type and tag, carries what it shows as "view" (NoticeJson) and ends
// with its XML; `info` is what NoticeView::Apply made of it.
std::string JsonLine(const HostEvent& event, const NoticeInfo& info);

// What one notice shows, as a JSON object: "state", "title", "status",
// "secondStatus", "tray", "history", "lists" (each with "id", "title" and
// "rows" of "id", "caption", "value"), "apilog" (its element as "kind" and its
// attributes) and "exitcode", each only when the notice carries it.
std::string NoticeJson(const NoticeContent& content);

// The whole view as one JSON object: "state", "agentStatus", "title", "status",
// "secondStatus", "tray", "history", "lists".
std::string ViewJson(const NoticeView& view);

}  // namespace hxhost
