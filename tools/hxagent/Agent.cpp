#include "Agent.h"

#include <cstdio>
#include <ctime>

namespace hxagent {

Agent::Outcome Agent::Run(const Step& step, std::string& note) {
    switch (step.kind) {
        case StepKind::Accept: return Accept(step.duration, note);
        case StepKind::Close:
            m_connection.Close();
            note = "connection closed";
            return Outcome::Done;
        case StepKind::Unlisten:
            m_listener.Close();
            note = "not listening: connects are refused";
            return Outcome::Done;
        case StepKind::Listen:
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
    const double t = std::chrono::duration<double>(Clock::now() - m_start).count();
    return std::printf("[%7.2fs] %s\n", t, text.c_str()) >= 0 && std::fflush(stdout) == 0;
}

bool Agent::Print(const Step& step, const std::string& note) const {
    return Stamp("line " + std::to_string(step.line) + ": " + step.source + (note.empty() ? "" : "  -> " + note));
}

bool Agent::PrintCaption(const Step& step) const { return step.caption.empty() || Stamp("# " + step.caption); }

Agent::Outcome Agent::Accept(Clock::duration wait, std::string& note) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        switch (m_listener.WaitReadable(deadline)) {
            case Wait::Stopped: return Outcome::Stopped;
            case Wait::TimedOut:
                note = "no connection from the module within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + "ms";
                return Outcome::Failed;
            case Wait::Ready: break;
        }
        std::string peer;
        if (m_listener.Accept(m_connection, peer, note)) {
            note = "connected (module at " + peer + ")";
            return Outcome::Done;
        }
        if (!note.empty()) return Outcome::Failed;
    }
}

Agent::Outcome Agent::Pause(Clock::duration wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const Wait result = m_connection.IsOpen() ? m_connection.WaitReadable(deadline) : Sleep(deadline);
        if (result == Wait::Stopped) return Outcome::Stopped;
        if (result == Wait::TimedOut) return Outcome::Done;
        if (m_connection.PeerClosed()) {
            std::printf("           (the module closed the connection)\n");
            std::fflush(stdout);
            m_connection.Close();
        }
    }
}

Agent::Outcome Agent::WaitClose(Clock::duration wait, std::string& note) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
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
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string bytes = WireBytes(step, now);
    std::size_t offset = 0;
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
    note = DescribeStep(step, now, false);
    return Outcome::Done;
}

}  // namespace hxagent
