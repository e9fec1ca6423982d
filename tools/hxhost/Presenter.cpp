#include "Presenter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "ExitStatus.h"
#include "HostPlatform.h"
#include "hxvelmor/NoticeVocabulary.h"

namespace hxhost {
namespace {

// https://no-color.org: any non-empty value turns colour off.
bool ColourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    return noColour == nullptr || noColour[0] == '\0';
}

}  // namespace

Presenter::Presenter(const Options& options)
    : m_mode(options.mode),
      m_json(options.json),
      m_terminal(options.mode == Mode::View && StdoutIsTerminal()),
      m_colour(ColourWanted()) {
    m_header.module = std::filesystem::path(options.module).filename().string();
}

Presenter::~Presenter() { LeaveScreen(); }

// Flushing on every write makes a vanished reader show up at the current event rather than when a
// buffer fills. Once m_closed is set, later calls do nothing.
void Presenter::Write(const std::string& text) {
    if (m_closed) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        m_closed = true;
    }
}

void Presenter::Line(const std::string& text) { Write(text + "\n"); }

Presenter::Verdict Presenter::Show(const HostEvent& event) {
    NoticeInfo info;
    if (event.kind == EventKind::Notice) {
        info = m_view.Apply(event.text);
        ++m_header.notices;
        if (!event.onHostThread) ++m_header.noticesOffHost;
        if (!info.parsed) std::cerr << "hxhost: a notice that is no \"hxguiNotice\" document arrived\n";
    }
    if (event.kind == EventKind::Caption) m_header.caption = event.text;
    switch (m_mode) {
        case Mode::Jsonl: Line(JsonLine(event, info)); break;
        case Mode::Raw: ShowRaw(event, info); break;
        case Mode::View: ShowView(event, info); break;
        case Mode::Once:
            if (event.kind == EventKind::Notice && FollowOnce(info) == Verdict::Done) return Verdict::Done;
            break;
    }
    if (event.kind == EventKind::Notice && info.type == hxnotice::kTypeQuit) return Verdict::Quit;
    return Verdict::Go;
}

Presenter::Verdict Presenter::FollowOnce(const NoticeInfo& info) {
    if (m_onceDone) return Verdict::Done;
    if (info.content.apilog == hxnotice::kStatusNotificationElement) m_statusSeen = true;
    if (info.type == hxnotice::kTypeUpdate && info.content.state) {
        // A tile without a status before it: the plug-in could not start its agent link.
        if (!m_statusSeen) m_onceDone = true;
        m_tileSeen = true;
    }
    for (const ListGroup& group : info.content.lists) {
        if (m_tileSeen && info.type == hxnotice::kTypeUpdate && group.id == hxnotice::kConnectionInfoGroupId) {
            m_onceDone = true;
        }
    }
    return m_onceDone ? Verdict::Done : Verdict::Go;
}

int Presenter::OnceStatus() const {
    if (!m_onceDone) return hxtools::kExitOnceOther;
    const std::string& state = m_view.State();
    if (state == hxnotice::kStateError || m_view.AgentStatus() == "agentUnavailable") return hxtools::kExitOnceError;
    if (state == hxnotice::kStateGood || state == hxnotice::kStateTrusted) return hxtools::kExitOk;
    return hxtools::kExitOnceOther;
}

void Presenter::Note(const std::string& jsonl, const std::string& text) {
    switch (m_mode) {
        case Mode::Jsonl: Line(jsonl); break;
        case Mode::Raw: Line("<!-- " + text + " -->"); break;
        case Mode::Once: break;
        case Mode::View:
            if (m_terminal) {
                // Held back until Finish, because the next redraw would overwrite a line printed
                // now.
                m_footer.push_back(text);
            } else {
                Line(text);
            }
            break;
    }
}

std::string Presenter::OnceLine() const {
    std::string title = m_view.Title().value;
    // The line adds its own colon, so title "Status:" with state "Good" and status "Active" starts
    // as "Status: Good - Active".
    if (!title.empty() && title.back() == ':') title.pop_back();
    std::string line = (title.empty() ? std::string("(no tile)") : title) + ": " +
                       (m_view.State().empty() ? std::string("(no state)") : m_view.State());
    if (!m_view.Status().hidden) line += " - " + m_view.Status().value;
    if (!m_view.SecondStatus().hidden) line += "; " + m_view.SecondStatus().value;
    line += "; tray \"" + m_view.Tray() + "\"";
    if (!m_onceDone) line += " (no agent status came)";
    return line;
}

void Presenter::Finish() {
    if (m_mode == Mode::Once) {
        if (m_json) {
            std::string json = ViewJson(m_view);
            // Removes the closing brace of the view's JSON object so that two more fields can be
            // added before it is closed again. ViewJson must therefore end in that brace, with no
            // newline after it.
            json.pop_back();
            json += std::string(",\"answered\":") + (m_onceDone ? "true" : "false") +
                    ",\"exit\":" + std::to_string(OnceStatus()) + "}";
            Line(json);
        } else {
            Line(OnceLine());
        }
        return;
    }
    if (m_mode != Mode::View) return;
    // The final view stays on the normal screen, where the user can read it after the host is gone.
    LeaveScreen();
    Line(std::string(78, '='));
    Write(m_view.Render());
    for (const std::string& line : m_footer) Line(line);
}

// The time is padded to eight characters, so 1.5 seconds reads "[   1.500s] " and the lines stay
// aligned.
std::string Presenter::Describe(const HostEvent& event, const NoticeInfo& info) {
    char time[32];
    std::snprintf(time, sizeof time, "[%8.3fs] ", event.seconds);
    const std::string thread = event.onHostThread ? "the host thread" : "thread " + std::to_string(event.tid);
    switch (event.kind) {
        case EventKind::Notice:
            return time + std::string("notice \"") + info.type + "\"" +
                   (info.tag.empty() ? "" : " tag \"" + info.tag + "\"") + " on " + thread +
                   (info.summary.empty() ? "" : ": " + info.summary);
        case EventKind::PluginStopped: return time + std::string("PluginStopped on ") + thread;
        case EventKind::Slot: {
            std::string line = time + event.text + " -> " + std::to_string(event.value);
            const std::string name = ResultName(event.value);
            if (!name.empty()) line += " (" + name + ")";
            if (!event.detail.empty()) line += ": " + event.detail;
            return line;
        }
        case EventKind::Signal: return time + std::string("signal ") + std::to_string(event.value) + ": ending";
        case EventKind::Resize: return time + std::string("the terminal's size changed");
        case EventKind::Caption: return time + std::string("caption: ") + event.text;
    }
    return time;
}

void Presenter::ShowRaw(const HostEvent& event, const NoticeInfo& info) {
    if (event.kind == EventKind::Resize) return;
    Line("<!-- " + Describe(event, info) + " -->");
    if (event.kind != EventKind::Notice) return;
    // Adds a newline only where the notice lacks one, so the next comment line starts in the first
    // column.
    Write(event.text.empty() || event.text.back() != '\n' ? event.text + "\n" : event.text);
}

void Presenter::ShowView(const HostEvent& event, const NoticeInfo& info) {
    if (!m_terminal) {
        if (event.kind != EventKind::Resize) Line(Describe(event, info));
        return;
    }
    // A resize or a caption does not replace the last event; the caption has its own place in the
    // header.
    if (event.kind != EventKind::Resize && event.kind != EventKind::Caption) m_header.last = Describe(event, info);
    // Both kinds have just passed the test above, so m_header.last describes this very event.
    if (event.kind == EventKind::Slot || event.kind == EventKind::Signal) m_footer.push_back(m_header.last);
    Redraw();
}

void Presenter::Redraw() {
    int columns = 80, rows = 24;
    TerminalSize(columns, rows);
    std::string screen;
    // Entered at the first redraw, and again if a redraw follows LeaveScreen.
    if (!m_onScreen) {
        screen += "\x1b[?1049h\x1b[?25l";  // the alternate screen, no cursor
        m_onScreen = true;
    }
    // Over the old lines, each cleared only to its end: no flicker.
    screen += "\x1b[H";
    const std::vector<std::string> lines = LayoutScreen(m_view, m_header, columns, rows, m_colour);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        screen += lines[i] + "\x1b[K";
        // No line break follows the last line, since on a full screen it would scroll the top line
        // away.
        if (i + 1 < lines.size()) screen += "\r\n";
    }
    // Clears what a taller previous frame left below the last line.
    screen += "\x1b[J";
    Write(screen);
}

// Does nothing when the alternate screen is not in use, so Fail, Finish and the destructor can all
// call it in any order.
void Presenter::LeaveScreen() {
    if (!m_onScreen) return;
    m_onScreen = false;
    Write("\x1b[?25h\x1b[?1049l");
}

}  // namespace hxhost
