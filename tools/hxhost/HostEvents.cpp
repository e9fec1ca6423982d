/*
 * Carries events from the threads that produce them to the one that shows them, and turns events
 * and notice contents into JSON text. The queue is guarded by one mutex and hands events out first
 * in, first out. The JSON side is built from small helpers that return finished values, which
 * Members joins into objects; JsonLine nests such an object inside the line for a notice. The JSON
 * functions keep no state between calls.
 */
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
    // Notified after the lock is released, so that the woken thread does not at once block on the
    // mutex. One event can satisfy only one waiter, so notify_one is enough.
    m_arrived.notify_one();
}

// The predicate is tested before sleeping and after each wake-up, so a spurious wake-up does not
// end the wait, and an event already queued is returned even when the deadline has passed. On
// false, `event` is left as it was.
bool EventQueue::WaitNext(std::chrono::steady_clock::time_point deadline, HostEvent& event) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_arrived.wait_until(lock, deadline, [this] { return !m_events.empty(); })) return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

// Does not wait for an event to arrive: an empty queue gives false at once and leaves `event`
// unchanged.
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

namespace {

// Commas go before each element but the first, so no trailing comma can appear. No groups give
// "[]", and a group without rows still gets "rows":[].
std::string ListsJson(const std::vector<ListGroup>& groups) {
    std::string json = "[";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        json += std::string(g ? "," : "") + "{\"id\":" + JsonString(groups[g].id) +
                ",\"title\":" + JsonString(groups[g].title) + ",\"rows\":[";
        for (std::size_t r = 0; r < groups[g].rows.size(); ++r) {
            const ListRow& row = groups[g].rows[r];
            json += std::string(r ? "," : "") + "{\"id\":" + JsonString(row.id) +
                    ",\"caption\":" + JsonString(row.caption) + ",\"value\":" + JsonString(row.value) + "}";
        }
        json += "]}";
    }
    return json + "]";
}

// A template so that any container of strings will do, whatever type the notice and the view keep
// their history in.
template <typename Strings>
std::string StringsJson(const Strings& strings) {
    std::string json = "[";
    // The size test stands in for an index: the text is just "[" (size 1) before the first string
    // and longer afterwards, even if that string was empty, because its quotes count.
    for (const std::string& s : strings) json += (json.size() > 1 ? "," : "") + JsonString(s);
    return json + "]";
}

// Members of one JSON object, joined as they are added.
class Members {
public:
    // The value goes in as it is, so it must already be JSON: pass plain text through JsonString
    // first. The name is not escaped either.
    void Add(const char* name, const std::string& jsonValue) {
        m_text += std::string(m_text.empty() ? "" : ",") + "\"" + name + "\":" + jsonValue;
    }
    // Only a missing value is left out; a present but empty string is written as "", which keeps
    // "set to nothing" apart from "not mentioned".
    void Text(const char* name, const std::optional<std::string>& value) {
        if (value) Add(name, JsonString(*value));
    }
    std::string Object() const { return "{" + m_text + "}"; }

private:
    std::string m_text;
};

}  // namespace

// Optional texts are skipped when absent, lists and history when empty, so a notice that carries
// nothing gives "{}".
std::string NoticeJson(const NoticeContent& content) {
    Members m;
    m.Text("state", content.state);
    m.Text("title", content.title);
    m.Text("status", content.status);
    m.Text("secondStatus", content.secondStatus);
    m.Text("tray", content.tray);
    if (!content.history.empty()) m.Add("history", StringsJson(content.history));
    if (!content.lists.empty()) m.Add("lists", ListsJson(content.lists));
    if (!content.apilog.empty()) {
        // The attributes become members of the same object as "kind", not a nested one.
        Members apilog;
        apilog.Add("kind", JsonString(content.apilog));
        for (const auto& attribute : content.apilogAttributes) {
            apilog.Add(attribute.first.c_str(), JsonString(attribute.second));
        }
        m.Add("apilog", apilog.Object());
    }
    m.Text("exitcode", content.exitCode);
    return m.Object();
}

// Unlike NoticeJson, writes every member even when it is empty, so a reader can rely on all the
// keys being there.
std::string ViewJson(const NoticeView& view) {
    Members m;
    m.Add("state", JsonString(view.State()));
    m.Add("agentStatus", JsonString(view.AgentStatus()));
    m.Add("title", JsonString(view.Title().value));
    m.Add("status", JsonString(view.Status().value));
    m.Add("secondStatus", JsonString(view.SecondStatus().value));
    m.Add("tray", JsonString(view.Tray()));
    m.Add("history", StringsJson(view.History()));
    m.Add("lists", ListsJson(view.Groups()));
    return m.Object();
}

std::string JsonLine(const HostEvent& event, const NoticeInfo& info) {
    char time[32];
    // Three decimals give milliseconds: 1.23456 becomes "1.235".
    std::snprintf(time, sizeof time, "%.3f", event.seconds);
    std::string line = "{\"event\":";
    switch (event.kind) {
        case EventKind::Notice:
            line += "\"notice\",\"type\":" + JsonString(info.type) + ",\"tag\":" + JsonString(info.tag) +
                    ",\"handle\":" + std::to_string(event.value);
            break;
        case EventKind::PluginStopped: line += "\"PluginStopped\",\"handle\":" + std::to_string(event.value); break;
        case EventKind::Slot:
            line += "\"slot\",\"slot\":" + JsonString(event.text) + ",\"result\":" + std::to_string(event.value) +
                    ",\"name\":" + JsonString(ResultName(event.value));
            // A slot that returned no text gets no "text" member, while "name" is always written,
            // as "" for a result ResultName does not know.
            if (!event.detail.empty()) line += ",\"text\":" + JsonString(event.detail);
            break;
        case EventKind::Signal: line += "\"signal\",\"signal\":" + std::to_string(event.value); break;
        case EventKind::Resize: line += "\"resize\""; break;
        case EventKind::Caption: line += "\"caption\",\"text\":" + JsonString(event.text); break;
    }
    // Only these two kinds are calls made by the module, so only for them is the calling thread
    // written.
    if (event.kind == EventKind::Notice || event.kind == EventKind::PluginStopped) {
        line += std::string(",\"thread\":") + (event.onHostThread ? "\"host\"" : "\"other\"") +
                ",\"tid\":" + std::to_string(event.tid);
    }
    line += std::string(",\"t\":") + time;
    if (event.kind == EventKind::Notice) {
        // When the notice could not be parsed, "view" is left out but the XML is still written, so
        // the line shows what arrived.
        if (info.parsed) line += ",\"view\":" + NoticeJson(info.content);
        line += ",\"xml\":" + JsonString(event.text);
    }
    return line + "}";
}

}  // namespace hxhost
