// Plays a scenario's steps on the loopback link. The module never writes to
// the agent, so the agent only writes, and reads only to notice that the
// module has gone.
#pragma once

#include <cstdint>
#include <string>

#include "AgentPlatform.h"
#include "Scenario.h"

namespace hxagent {

class Agent {
public:
    explicit Agent(std::uint16_t port) : m_port(port), m_start(Clock::now()) {}

    Socket::Listened Listen(std::string& error) { return m_listener.Listen(m_port, error); }
    std::uint16_t Port() const { return m_port; }

    enum class Outcome { Done, Failed, PortBusy, Stopped };
    // Runs one step; `note` says what came of it, or why it failed.
    Outcome Run(const Step& step, std::string& note);

    // One line of the step log: time, line number, the step as written, the note.
    // False when standard output is gone.
    bool Print(const Step& step, const std::string& note) const;
    // A step's caption (the comment above it in the scenario), as "# ..." in the log.
    bool PrintCaption(const Step& step) const;

private:
    Outcome Accept(Clock::duration wait, std::string& note);
    Outcome Pause(Clock::duration wait);
    Outcome WaitClose(Clock::duration wait, std::string& note);
    Outcome Send(const Step& step, std::string& note);
    bool Stamp(const std::string& text) const;

    std::uint16_t m_port;
    Clock::time_point m_start;
    Socket m_listener;
    Socket m_connection;
};

// The scenario text by name: a file, "-" for standard input, "demo" for the
// built-in one; `label` names it in messages. False when it cannot be read (errno).
bool ReadScenarioText(const std::string& name, std::string& text, std::string& label);

// --check: every step with what it would send now; the exit status.
int CheckScenario(const Scenario& scenario, const std::string& label);

// Listens on `port` and plays the scenario to its end, a failure or a stop
// signal; the exit status (ExitStatus.h).
int PlayScenario(const Scenario& scenario, const std::string& label, std::uint16_t port);

}  // namespace hxagent
