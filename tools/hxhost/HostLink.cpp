/*
 * Turns calls from the module, slot results, signals, resizes and caption lines into events on one
 * queue. Each is stamped with its time and thread on the calling thread, then pushed, so the
 * caller never waits for anything to be shown. String requests are answered directly from the
 * table, and ids without a text are remembered under a lock of their own.
 */
#include "HostLink.h"

#include "HostPlatform.h"

namespace hxhost {

// Must be constructed on the host's main thread, since the constructing thread is the one that
// onHostThread is compared with. The table and the queue are held by reference and have to outlive
// this object.
HostLink::HostLink(const StringTable& strings, EventQueue& events)
    : m_strings(strings),
      m_events(events),
      m_start(std::chrono::steady_clock::now()),
      m_hostThread(std::this_thread::get_id()) {}

// Has to run on the thread that made the call, or tid and onHostThread would describe the wrong
// one. The steady clock keeps the times free of changes to the system time.
HostEvent HostLink::Stamp(EventKind kind) const {
    HostEvent event;
    event.kind = kind;
    event.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    event.tid = CurrentThreadId();
    event.onHostThread = std::this_thread::get_id() == m_hostThread;
    return event;
}

int HostLink::SendNotice(int moduleHandle, const char* noticeXml) {
    HostEvent event = Stamp(EventKind::Notice);
    event.value = moduleHandle;
    // The text is valid only during the call: keep a copy.
    event.text = noticeXml != nullptr ? noticeXml : "";
    m_events.Push(std::move(event));
    return 0;
}

int HostLink::PluginStopped(int moduleHandle) {
    HostEvent event = Stamp(EventKind::PluginStopped);
    event.value = moduleHandle;
    m_events.Push(std::move(event));
    return 0;
}

int HostLink::GetString(int id, char* buffer, std::uint32_t* length) {
    const int result = m_strings.Serve(id, buffer, length);
    if (result == StringTable::kNoText) {
        // Only the set of missing ids needs the lock. Being a set, it holds an id once however
        // often the module asks.
        std::lock_guard<std::mutex> lock(m_missingMutex);
        m_missing.insert(id);
    }
    return result;
}

void HostLink::SlotResult(const char* slot, int result, const std::string& text) {
    HostEvent event = Stamp(EventKind::Slot);
    event.text = slot;
    event.value = result;
    event.detail = text;
    m_events.Push(std::move(event));
}

void HostLink::SignalArrived(int signal) {
    HostEvent event = Stamp(EventKind::Signal);
    event.value = signal;
    m_events.Push(std::move(event));
}

void HostLink::Resized() { m_events.Push(Stamp(EventKind::Resize)); }

void HostLink::CaptionArrived(const std::string& text) {
    HostEvent event = Stamp(EventKind::Caption);
    event.text = text;
    m_events.Push(std::move(event));
}

std::set<int> HostLink::MissingIds() const {
    // Returns a copy made under the lock, so the caller can walk it while the module goes on
    // asking for strings.
    std::lock_guard<std::mutex> lock(m_missingMutex);
    return m_missing;
}

}  // namespace hxhost
