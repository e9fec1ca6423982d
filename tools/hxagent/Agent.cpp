#include "Agent.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ExitStatus.h"

namespace hxagent {

Agent::Outcome Agent::Run(const Step& step, std::string& note) {
    switch (step.kind) {
        case StepKind::Accept: return Accept(step.duration, note);
        case StepKind::Close:
            // A Pause before this step may already have dropped the connection because the module
            // left; closing a closed socket does nothing, so the step still counts as done.
            m_connection.Close();
            note = "connection closed";
            return Outcome::Done;
        case StepKind::Unlisten:
            m_listener.Close();
            note = "not listening: connects are refused";
            return Outcome::Done;
        case StepKind::Listen:
            // On Busy and Failed the note already holds the listener's reason. The port is the one
            // the first Listen stored in m_port, so an agent started with port 0 comes back on the
            // same port after an unlisten.
            switch (Listen(note)) {
                case Socket::Listened::Ok: note = "listening again"; return Outcome::Done;
                case Socket::Listened::Busy: return Outcome::PortBusy;
                case Socket::Listened::Failed: return Outcome::Failed;
            }
            return Outcome::Failed;
        case StepKind::Pause: return Pause(step.duration);
        case StepKind::WaitClose: return WaitClose(step.duration, note);
        case StepKind::Send: return Send(step, note);
    }
    return Outcome::Failed;
}

bool Agent::Stamp(const std::string& text) const {
    // Seconds since the Agent was built, so a step logged two seconds in starts with "[   2.00s]".
    // The flush after each line puts it out at once and is also what reveals a closed standard
    // output: printf alone may only fill a buffer.
    const double t = std::chrono::duration<double>(Clock::now() - m_start).count();
    return std::printf("[%7.2fs] %s\n", t, text.c_str()) >= 0 && std::fflush(stdout) == 0;
}

bool Agent::Print(const Step& step, const std::string& note) const {
    return Stamp("line " + std::to_string(step.line) + ": " + step.source + (note.empty() ? "" : "  -> " + note));
}

bool Agent::PrintCaption(const Step& step) const { return step.caption.empty() || Stamp("# " + step.caption); }

Agent::Outcome Agent::Accept(Clock::duration wait, std::string& note) {
    // Fixed once, so that attempts which vanish before they are taken do not stretch the wait.
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        switch (m_listener.WaitReadable(deadline)) {
            case Wait::Stopped: return Outcome::Stopped;
            case Wait::TimedOut:
                note = "no connection from the module within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + "ms";
                return Outcome::Failed;
            // This leaves only the switch; the waiting connection is taken below.
            case Wait::Ready: break;
        }
        std::string peer;
        if (m_listener.Accept(m_connection, peer, note)) {
            note = "connected (module at " + peer + ")";
            return Outcome::Done;
        }
        // An empty note means the attempt went away before it was taken, so the loop waits for the
        // next one. This relies on Socket::Accept setting the note on each failure.
        if (!note.empty()) return Outcome::Failed;
    }
}

Agent::Outcome Agent::Pause(Clock::duration wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        // With a connection open the pause also watches it, so a module that leaves is noticed
        // during the pause and not at the next send. Without one it only sleeps. The choice is
        // made anew on each turn, because the connection may be closed below.
        const Wait result = m_connection.IsOpen() ? m_connection.WaitReadable(deadline) : Sleep(deadline);
        if (result == Wait::Stopped) return Outcome::Stopped;
        if (result == Wait::TimedOut) return Outcome::Done;
        if (m_connection.PeerClosed()) {
            std::printf("           (the module closed the connection)\n");
            std::fflush(stdout);
            // Closing matters for the loop too: a socket at its end stays readable, so keeping it
            // open would make each wait return at once until the deadline. The pause itself goes
            // on for its full length and still ends as Done.
            m_connection.Close();
        }
    }
}

Agent::Outcome Agent::WaitClose(Clock::duration wait, std::string& note) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        // A pause may have seen the module leave and closed the socket. That fulfils this step, so
        // it succeeds without waiting.
        if (!m_connection.IsOpen()) {
            note = "the module had closed the connection already";
            return Outcome::Done;
        }
        switch (m_connection.WaitReadable(deadline)) {
            case Wait::Stopped: return Outcome::Stopped;
            case Wait::TimedOut:
                note = "the module kept the connection open for " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + "ms";
                return Outcome::Failed;
            case Wait::Ready:
                // Readable may also mean that the module sent something. PeerClosed has then
                // dropped those bytes, and the loop waits on with the same deadline.
                if (m_connection.PeerClosed()) {
                    m_connection.Close();
                    note = "the module closed the connection";
                    return Outcome::Done;
                }
        }
    }
}

Agent::Outcome Agent::Send(const Step& step, std::string& note) {
    if (!m_connection.IsOpen()) {
        note = "the module is not connected (it closed the connection)";
        return Outcome::Failed;
    }
    // Taken once, so the bytes sent and the note written afterwards show the same time.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string bytes = WireBytes(step, now);
    std::size_t offset = 0;
    // With "split 3,20" the loop sends bytes 0 to 2, then 3 to 22, and leaves offset at 23 for the
    // last send. Pausing after each piece makes the module see separate arrivals and also finds
    // out whether it has closed the connection meanwhile.
    for (std::size_t size : step.split) {
        if (!m_connection.SendAll(bytes.substr(offset, size), note)) return Outcome::Failed;
        offset += size;
        if (Pause(kSplitGap) == Outcome::Stopped) return Outcome::Stopped;
        if (!m_connection.IsOpen()) {
            note = "the module closed the connection in the middle of a split send";
            return Outcome::Failed;
        }
    }
    if (!m_connection.SendAll(bytes.substr(offset), note)) return Outcome::Failed;
    // False leaves the payload out of the note, except for steps with an inserted time, where
    // DescribeStep shows it anyway.
    note = DescribeStep(step, now, false);
    return Outcome::Done;
}

bool ReadScenarioText(const std::string& name, std::string& text, std::string& label) {
    label = name == "-" ? "<stdin>" : name;
    // The name is compared before any file is opened, so a file called demo needs a path, such as
    // ./demo.
    if (name == "demo") {
        text = kDemoScenario;
        return true;
    }
    std::ostringstream buffer;
    if (name == "-") {
        buffer << std::cin.rdbuf();
    } else {
        std::ifstream file(name, std::ios::binary);
        if (!file) return false;
        buffer << file.rdbuf();
    }
    // Empty input still counts as read; ParseScenario then reports that the scenario has no steps.
    text = buffer.str();
    return true;
}

// --check: every step with what it would send now.
int CheckScenario(const Scenario& scenario, const std::string& label) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::size_t warnings = 0;
    for (const Step& step : scenario.steps) {
        const std::string what = DescribeStep(step, now);
        std::cout << "line " << step.line << ": " << step.source << (what.empty() ? "" : "  -> " + what) << "\n";
        for (const std::string& warning : step.warnings) {
            std::cout << "line " << step.line << ": warning: " << warning << "\n";
            ++warnings;
        }
    }
    if (warnings == 0) {
        std::cout << label << ": " << scenario.steps.size() << " steps, all good\n";
    } else {
        std::cout << label << ": " << scenario.steps.size() << " steps, " << warnings
                  << (warnings == 1 ? " warning" : " warnings") << "\n";
    }
    // Warnings are counted and shown but leave the exit status at success, since sending words the
    // module rejects is a permitted test.
    return hxtools::kExitOk;
}

int PlayScenario(const Scenario& scenario, const std::string& label, std::uint16_t port) {
    using Outcome = Agent::Outcome;
    CatchStopSignals();
    Agent agent(port);
    std::string error;
    if (const auto listened = agent.Listen(error); listened != Socket::Listened::Ok) {
        std::cerr << "hxagent: " << error << "\n";
        return listened == Socket::Listened::Busy ? hxtools::kExitPortBusy : hxtools::kExitFailed;
    }
    std::printf("hxagent: listening on 127.0.0.1:%u, scenario %s, %zu steps\n", agent.Port(), label.c_str(),
                scenario.steps.size());
    std::fflush(stdout);
    for (const Step& step : scenario.steps) {
        // A pause is announced when it begins; every other step when it is done,
        // with what came of it.
        bool printed = agent.PrintCaption(step) && (step.kind != StepKind::Pause || agent.Print(step, ""));
        std::string note;
        const Outcome outcome = printed ? agent.Run(step, note) : Outcome::Done;
        if (outcome == Outcome::Stopped) {
            std::cerr << "hxagent: stopped by signal " << StopSignal() << " at " << label << ":" << step.line << "\n";
            return hxtools::kExitSignal;
        }
        if (outcome != Outcome::Done) {
            agent.Print(step, "FAILED");
            std::cerr << "hxagent: " << label << ":" << step.line << ": " << note << "\n";
            return outcome == Outcome::PortBusy ? hxtools::kExitPortBusy : hxtools::kExitFailed;
        }
        if (printed && step.kind != StepKind::Pause) printed = agent.Print(step, note);
        if (!printed) return hxtools::kExitOutputClosed;
    }
    std::printf("hxagent: scenario done\n");
    return std::fflush(stdout) == 0 ? hxtools::kExitOk : hxtools::kExitOutputClosed;
}

}  // namespace hxagent
