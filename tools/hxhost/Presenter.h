// Shows the host's event stream in the form the options ask for: the live view
// (or plain lines off a terminal), every notice's XML, JSON lines, or only the
// first status (--once). Everything goes to standard output; a write that
// fails (the reader of a pipe has gone) ends the output for good, and the
// host's run with it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "HostEvents.h"
#include "NoticeView.h"
#include "Options.h"
#include "Screen.h"

namespace hxhost {

class Presenter {
public:
    explicit Presenter(const Options& options);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    void SetDisplayName(const std::string& name) { m_header.displayName = name; }

    enum class Verdict {
        Go,    // keep running
        Quit,  // the module's quit notice
        Done,  // --once: the first status is complete
    };
    Verdict Show(const HostEvent& event);

    // A line the host itself has to say, in the form of the stream.
    void Note(const std::string& jsonl, const std::string& text);

    // The end of the run: the view once more, or --once's answer.
    void Finish();

    bool OutputClosed() const { return m_closed; }

    // Back to the terminal's normal screen, so that a message on standard error
    // stays readable.
    void LeaveScreen();

    // --once's exit status from what was shown (4 while no status is complete).
    int OnceStatus() const;

private:
    void Line(const std::string& text);
    void Write(const std::string& text);
    static std::string Describe(const HostEvent& event, const NoticeInfo& info);
    void ShowRaw(const HostEvent& event, const NoticeInfo& info);
    void ShowView(const HostEvent& event, const NoticeInfo& info);
    Verdict FollowOnce(const NoticeInfo& info);
    void Redraw();
    std::string OnceLine() const;

    const Mode m_mode;
    const bool m_json;
    const bool m_terminal;
    const bool m_colour;
    bool m_closed = false;
    bool m_onScreen = false;  // on the terminal's alternate screen
    NoticeView m_view;
    ScreenHeader m_header;
    std::vector<std::string> m_footer;  // slot results and host notes, on the terminal below the final view
    // --once: the status log came, then its tile; complete with the connection list.
    bool m_statusSeen = false;
    bool m_tileSeen = false;
    bool m_onceDone = false;
};

}  // namespace hxhost
