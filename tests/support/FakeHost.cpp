/*
 * Plays the host for the plug-in and keeps what it was sent for the test to examine. Notices and
 * stop reports go into one list in arrival order under m_mutex, and m_changed wakes tests waiting
 * for a notice as well as senders held at the gate. Texts are served from defaults that a test can
 * replace, remove or turn into exceptions. The second half parses a recorded notice with
 * XmlUINotice and picks out attributes, controls and list rows, so that tests need not search the
 * raw XML.
 */
#include "support/FakeHost.h"

#include <cstring>
#include <stdexcept>

#include "hxvelmor/NoticeVocabulary.h"
#include "platform/Platform.h"
#include "xmlui/XmlUINotice.h"

namespace hxtest {

using namespace hxnotice;

int FakeHost::SendNotice(int moduleHandle, const char* noticeXml) {
    HostEvent event;
    event.kind = HostEvent::Kind::Notice;
    event.moduleHandle = moduleHandle;
    // Taken in the calling thread, so it identifies the sender and not the test that later reads
    // the event.
    event.threadId = hxplat::CurrentThreadId();
    event.text = noticeXml != nullptr ? noticeXml : "";
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool hold = m_bGateClosed && event.text.find(m_gateFragment) != std::string::npos;
    // Recorded before any hold, so a test can see and count the notice while its sender is still
    // stuck in the call.
    m_events.push_back(std::move(event));
    if (hold) {
        ++m_held;
        m_changed.notify_all();
        // The wait releases the mutex, so other senders and the test's queries go on while this
        // caller is held.
        m_changed.wait(lock, [this] { return !m_bGateClosed; });
        --m_held;
    }
    lock.unlock();
    m_changed.notify_all();
    return 0;
}

int FakeHost::PluginStopped(int moduleHandle) {
    HostEvent event;
    event.kind = HostEvent::Kind::PluginStopped;
    event.moduleHandle = moduleHandle;
    event.threadId = hxplat::CurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
    return 0;
}

int FakeHost::GetString(int id, char* buffer, std::uint32_t* length) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the checks below, so requests that are refused or that throw count as
        // well.
        ++m_requests[id];
        // Removal is looked at first: an id both removed and set to throw answers -1.
        if (m_removed.count(id) != 0) return -1;
        if (m_throwing.count(id) != 0) throw std::runtime_error("host failed on text " + std::to_string(id));
        const auto found = m_overrides.find(id);
        text = found != m_overrides.end() ? found->second : DefaultText(id);
    }
    if (length == nullptr) return -4;
    // The size includes the terminating zero. For id 7 the default "text-7" needs 7 bytes: a first
    // call without a buffer sets *length to 7 and returns -3, and a second with 7 bytes gets the
    // text and 0.
    const std::uint32_t needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer == nullptr || *length < needed) {
        *length = needed;
        return -3;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return 0;
}

// Also undoes RemoveText and ThrowOnText for this id; otherwise their checks in GetString would
// come first and the new text would not be served.
void FakeHost::SetText(int id, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.erase(id);
    m_throwing.erase(id);
    m_overrides[id] = text;
}

// A text set earlier stays in m_overrides but is not served until SetText is called again.
void FakeHost::RemoveText(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed[id] = true;
}

void FakeHost::ThrowOnText(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throwing[id] = true;
}

// Returns a copy holding notices only, so an index into it does not count stop reports.
// WaitForNoticeContaining counts `from` the same way.
std::vector<HostNotice> FakeHost::Notices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<HostNotice> notices;
    for (const auto& event : m_events) {
        if (event.kind == HostEvent::Kind::Notice) notices.push_back({event.moduleHandle, event.threadId, event.text});
    }
    return notices;
}

std::vector<HostEvent> FakeHost::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::size_t FakeHost::NoticeCount() const { return Notices().size(); }

int FakeHost::PluginStoppedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const auto& event : m_events) count += event.kind == HostEvent::Kind::PluginStopped ? 1 : 0;
    return count;
}

int FakeHost::StringRequests(int id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_requests.find(id);
    return found != m_requests.end() ? found->second : 0;
}

// Drops the stop reports too, so PluginStoppedCount goes back to 0 and notice indexes start again
// at 0. The string request counts are kept.
void FakeHost::ClearNotices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

// `count` is the total held in the list, not the number still to come: a test that has seen 8
// notices and expects 4 more passes 12.
bool FakeHost::WaitForNotices(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t notices = 0;
        for (const auto& event : m_events) notices += event.kind == HostEvent::Kind::Notice ? 1 : 0;
        return notices >= count;
    });
}

bool FakeHost::WaitForNoticeContaining(const std::string& fragment, std::size_t from,
                                       std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t index = 0;
        for (const auto& event : m_events) {
            if (event.kind != HostEvent::Kind::Notice) continue;
            // The index test stands first so that index moves on for every notice, matching or
            // not. With `from` 2, notices 0 and 1 are skipped whatever they contain.
            if (index++ >= from && event.text.find(fragment) != std::string::npos) return true;
        }
        return false;
    });
}

// There is one fragment at a time, and a new call replaces it. An empty fragment is found in every
// text and so holds every notice.
void FakeHost::CloseGateFor(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateFragment = fragment;
    m_bGateClosed = true;
}

void FakeHost::OpenGate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bGateClosed = false;
    }
    // Several senders may be held at once, and tests wait on the same condition variable, so all
    // of them are woken.
    m_changed.notify_all();
}

bool FakeHost::WaitUntilHeld(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Looks at callers held now, not at earlier ones: m_held drops again as each leaves the gate.
    return m_changed.wait_for(lock, timeout, [this] { return m_held > 0; });
}

std::string WithoutTimestamp(const std::string& notice) {
    static const std::string kOpen = std::string(kTimestampAttribute) + "=\"";
    std::string text = notice;
    // Replaces every occurrence. Starting again at `at + 1` moves past the one just handled, which
    // still matches after its value has become T. A value without a closing quote is left alone.
    for (std::size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
        const std::size_t value = at + kOpen.size();
        const std::size_t close = text.find('"', value);
        if (close == std::string::npos) break;
        text.replace(value, close - value, "T");
    }
    return text;
}

// Defined here so that the header needs only a forward declaration and its users do not pull in
// XmlUINotice.
struct ReadNotice::Doc {
    XmlUINotice notice{UINoticeTypeNone};
};

// A text that does not parse is reported through ok() alone, so tests check that before they trust
// the other answers.
ReadNotice::ReadNotice(const std::string& text) : m_doc(new Doc) { m_bOk = m_doc->notice.Parse(text.c_str()); }
// Defaulted here and not in the header, because unique_ptr needs the complete Doc to delete it.
ReadNotice::~ReadNotice() = default;
ReadNotice::ReadNotice(ReadNotice&&) noexcept = default;

std::string ReadNotice::RootAttribute(const char* name) const {
    return m_doc->notice.GetContentNode().GetAttribute(name);
}

bool ReadNotice::HasRootAttribute(const char* name) const {
    bool found = false;
    // The flag is the answer and the value is ignored, so RootAttribute returning "" does not
    // settle whether the attribute is there.
    m_doc->notice.GetContentNode().GetAttribute(name, found);
    return found;
}

std::vector<std::string> ReadNotice::ChildNames() const {
    std::vector<std::string> names;
    for (XmlNode child = m_doc->notice.GetContentNode().FirstChild(); !child.IsNull(); child = child.NextSibling())
        names.push_back(child.GetName());
    return names;
}

std::string ReadNotice::ControlAttribute(const char* id, const char* name) const {
    const auto& controls = m_doc->notice.GetControls();
    const auto found = controls.find(id);
    // An empty result may mean that the control itself is absent; HasControl tells the two apart.
    return found != controls.end() ? found->second.GetAttribute(name) : std::string();
}

bool ReadNotice::HasControl(const char* id) const { return m_doc->notice.GetControls().count(id) != 0; }

std::vector<std::string> ReadNotice::History() const {
    std::vector<std::string> entries;
    for (XmlNode child = m_doc->notice.GetContentNode().FirstChild(); !child.IsNull(); child = child.NextSibling())
        if (child.GetName() == kHistoryElement) entries.push_back(child.GetAttribute(kHistoryAttribute));
    return entries;
}

namespace {

// Takes the first outline list box in the order of the control map, or a null node when there is
// none.
XmlNode FindList(const XmlUINotice& notice) {
    for (const auto& entry : notice.GetControls())
        if (entry.second.GetType() == UIControlTypeOutlineListBox) return entry.second;
    return XmlNode();
}

XmlNode FirstGroup(const XmlUINotice& notice) {
    for (XmlNode child = FindList(notice).FirstChild(); !child.IsNull(); child = child.NextSibling())
        if (child.GetName() == kListGroupElement) return child;
    return XmlNode();
}

}  // namespace

std::string ReadNotice::ListId() const { return FindList(m_doc->notice).GetAttribute(kIdAttribute); }

// Counts only direct children of the list, so groups nested deeper are not included.
int ReadNotice::GroupCount() const {
    int count = 0;
    for (XmlNode child = FindList(m_doc->notice).FirstChild(); !child.IsNull(); child = child.NextSibling())
        count += child.GetName() == kListGroupElement ? 1 : 0;
    return count;
}

std::string ReadNotice::GroupId() const { return FirstGroup(m_doc->notice).GetAttribute(kIdAttribute); }

std::string ReadNotice::GroupTitle() const {
    const XmlNode first = FirstGroup(m_doc->notice).FirstChild();
    // A group's title is a column placed directly in the group as its first child. If the group
    // starts with anything else, such as a row, the title is "".
    return first.GetName() == kListRowColumnElement ? first.GetAttribute(kColumnLabelAttribute) : std::string();
}

std::vector<NoticeRow> ReadNotice::Rows() const {
    std::vector<NoticeRow> rows;
    for (XmlNode row = FirstGroup(m_doc->notice).FirstChild(); !row.IsNull(); row = row.NextSibling()) {
        // Skips the title column: a group holding one column and two rows gives two entries.
        if (row.GetName() != kListRowElement) continue;
        // Columns are told apart by position: the first child gives the caption and the second the
        // value, and later ones are not read.
        const XmlNode caption = row.FirstChild();
        rows.push_back({row.GetAttribute(kIdAttribute), caption.GetAttribute(kColumnLabelAttribute),
                        caption.NextSibling().GetAttribute(kColumnLabelAttribute)});
    }
    return rows;
}

}  // namespace hxtest
