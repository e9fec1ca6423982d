// The host's side of the plug-in boundary: the two interfaces the presentation
// plug-in calls. The module may call them on any of its threads; they only
// queue what arrived and read the string table, which does not change while the
// plug-in runs.
#pragma once

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "HostEvents.h"
#include "StringTable.h"
#include "hxvelmor/HostInterfaces.h"

namespace hxhost {

class HostLink final : public IPresentationHost, public IHostStrings {
public:
    HostLink(const StringTable& strings, EventQueue& events);
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    int SendNotice(int moduleHandle, const char* noticeXml) override;
    int PluginStopped(int moduleHandle) override;
    int GetString(int id, char* buffer, std::uint32_t* length) override;

    // Queues the result of a slot the host called.
    void SlotResult(const char* slot, int result, const std::string& text = std::string());

    // Queues a stop signal; called on the signal watcher's thread.
    void SignalArrived(int signal);
    // Queues a change of the terminal's size, and a caption line.
    void Resized();
    void CaptionArrived(const std::string& text);

    // Ids the module asked for that the table has no text for.
    std::set<int> MissingIds() const;

private:
    HostEvent Stamp(EventKind kind) const;

    const StringTable& m_strings;
    EventQueue& m_events;
    const std::chrono::steady_clock::time_point m_start;
    const std::thread::id m_hostThread;

    mutable std::mutex m_missingMutex;
    std::set<int> m_missing;
};

}  // namespace hxhost
