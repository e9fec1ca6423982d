// What a user of the GUI would see, rebuilt from the notices the module sends:
// the home tile with its state, the tray text, the message history, the lists
// and the last "apilog" entry.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hxhost {

struct ListRow {
    std::string id;
    std::string caption;
    std::string value;
    bool operator==(const ListRow& other) const {
        return id == other.id && caption == other.caption && value == other.value;
    }
};

struct ListGroup {
    std::string id;
    std::string title;
    std::vector<ListRow> rows;
};

// What one notice puts on the screen; only what it carries is set.
struct NoticeContent {
    std::optional<std::string> state;
    std::optional<std::string> title, status, secondStatus;  // the tile's labels
    std::optional<std::string> tray;
    std::vector<std::string> history;  // entries it appends
    std::vector<ListGroup> lists;
    // An "apilog" entry: its element ("statusnotification", ...) and attributes.
    std::string apilog;
    std::vector<std::pair<std::string, std::string>> apilogAttributes;
    std::optional<std::string> exitCode;  // a "quit" notice's
};

struct NoticeInfo {
    bool parsed = false;    // a "hxguiNotice" document that could be read
    std::string type;       // its "type" attribute
    std::string tag;        // its "tag" attribute, empty when absent
    std::string timestamp;  // its "timestamp" attribute, the time of its making
    std::string summary;    // what it changed, in one line
    NoticeContent content;
};

class NoticeView {
public:
    // Takes one notice into the view; a text that is no notice changes nothing.
    NoticeInfo Apply(const std::string& xml);

    // The view as plain text lines, no terminal codes.
    std::string Render() const;

    bool QuitRequested() const { return m_quit; }
    const std::string& ExitCode() const { return m_exitCode; }

    struct Label {
        std::string value;
        bool hidden = true;
    };
    using ListGroup = hxhost::ListGroup;

    // Read access for tests and the screens.
    const Label& Title() const { return m_title; }
    const Label& Status() const { return m_status; }
    const Label& SecondStatus() const { return m_second; }
    const std::string& State() const { return m_state; }
    const std::string& Tray() const { return m_tray; }
    // The latest entries, oldest first, and how many came in all.
    const std::deque<std::string>& History() const { return m_history; }
    std::size_t HistoryCount() const { return m_historyCount; }
    const std::vector<ListGroup>& Groups() const { return m_groups; }
    const std::string& LastApiLog() const { return m_apiLog; }
    // The "AgentStatus" of the last status the module logged, empty before one.
    const std::string& AgentStatus() const { return m_agentStatus; }

    // Entries kept for the live view, which shows as many as its rows allow.
    static constexpr std::size_t kHistoryKept = 100;
    // Entries of the plain view printed at the end.
    static constexpr std::size_t kHistoryRendered = 6;

private:
    Label m_title, m_status, m_second;
    std::string m_state;
    std::string m_tray;
    std::deque<std::string> m_history;
    std::size_t m_historyCount = 0;
    std::vector<ListGroup> m_groups;
    std::string m_apiLog;
    std::string m_agentStatus;
    bool m_quit = false;
    std::string m_exitCode;
};

}  // namespace hxhost
