// A stand-in for the GUI host: records every notice with the thread it arrived
// on, records PluginStopped, and serves a text per id through the two-call
// string protocol. Safe to call from the plug-in's service thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hxvelmor/HostInterfaces.h"
#include "support/Waits.h"

namespace hxtest {

struct HostNotice {
    int moduleHandle = 0;
    std::uint32_t threadId = 0;
    std::string text;
};

// An event as the host saw it, in arrival order: a notice or the stop report.
struct HostEvent {
    enum class Kind { Notice, PluginStopped };
    Kind kind = Kind::Notice;
    int moduleHandle = 0;
    std::uint32_t threadId = 0;
    std::string text;
};

class FakeHost : public IPresentationHost, public IHostStrings {
public:
    FakeHost() = default;
    virtual ~FakeHost() = default;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    int SendNotice(int moduleHandle, const char* noticeXml) override;
    int PluginStopped(int moduleHandle) override;
    int GetString(int id, char* buffer, std::uint32_t* length) override;

    // The text served for an id: "text-<id>" unless replaced or removed.
    static std::string DefaultText(int id) { return "text-" + std::to_string(id); }
    void SetText(int id, const std::string& text);
    // The host answers "no text" for this id (an error code on the first call).
    void RemoveText(int id);
    // A host that fails badly: GetString throws std::runtime_error for this id.
    void ThrowOnText(int id);

    std::vector<HostNotice> Notices() const;
    std::vector<HostEvent> Events() const;
    std::size_t NoticeCount() const;
    int PluginStoppedCount() const;
    // How often GetString was asked for an id, both calls counted.
    int StringRequests(int id) const;
    void ClearNotices();

    // Holds the caller of SendNotice (the plug-in's thread) inside the call for
    // every notice that contains `fragment`, until OpenGate.
    void CloseGateFor(const std::string& fragment);
    void OpenGate();
    // Waits until some caller is held at the gate.
    bool WaitUntilHeld(std::chrono::milliseconds timeout = kDefaultWait) const;

    // Waits until at least `count` notices have arrived or the deadline passes.
    bool WaitForNotices(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;
    // Waits until some notice contains `fragment`; `from` skips earlier notices.
    bool WaitForNoticeContaining(const std::string& fragment, std::size_t from = 0,
                                 std::chrono::milliseconds timeout = kDefaultWait) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<HostEvent> m_events;
    std::map<int, std::string> m_overrides;
    std::map<int, bool> m_removed;
    std::map<int, bool> m_throwing;
    std::map<int, int> m_requests;
    std::string m_gateFragment;
    bool m_bGateClosed = false;
    int m_held = 0;
};

// One row of a list notice: its id and its two columns.
struct NoticeRow {
    std::string id;
    std::string caption;
    std::string value;
    bool operator==(const NoticeRow& other) const {
        return id == other.id && caption == other.caption && value == other.value;
    }
};

// A received notice read back as the host reads it (through XmlUINotice::Parse).
class ReadNotice {
public:
    explicit ReadNotice(const std::string& text);
    ~ReadNotice();
    ReadNotice(ReadNotice&&) noexcept;

    bool ok() const { return m_bOk; }
    std::string RootAttribute(const char* name) const;
    bool HasRootAttribute(const char* name) const;
    // Names of the root's child elements, in document order.
    std::vector<std::string> ChildNames() const;
    // An attribute of the control registered under id; "" when there is none.
    std::string ControlAttribute(const char* id, const char* name) const;
    bool HasControl(const char* id) const;
    // "messagehistory" of every "log" element, in order.
    std::vector<std::string> History() const;
    // The one outlinelistbox: its id, its groups, the first group's id, title and rows.
    std::string ListId() const;
    int GroupCount() const;
    std::string GroupId() const;
    std::string GroupTitle() const;
    std::vector<NoticeRow> Rows() const;

private:
    struct Doc;
    std::unique_ptr<Doc> m_doc;
    bool m_bOk = false;
};

// A notice text with its time stamp replaced by "T", so expectations can be
// written as the whole text.
std::string WithoutTimestamp(const std::string& notice);

}  // namespace hxtest
