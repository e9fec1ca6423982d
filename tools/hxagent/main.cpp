// hxagent: plays the local agent's side of the loopback link to the module. It
// listens on 127.0.0.1 and runs a scenario step by step (Agent), printing each
// step as it is performed; the scenario is parsed and checked first (Scenario).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Agent.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "Scenario.h"
#include "ipc/WireFormat.h"

namespace {

const char* const kUsage = R"(Usage: hxagent [options] [SCENARIO]

Plays the DNS-protection agent for the module: listens on 127.0.0.1, accepts the
module's connection and runs SCENARIO, printing each step as it is performed
(and the comment above a step, as "# ...", when the step begins).

  SCENARIO        a scenario file, "-" for standard input, or "demo" for the
                  built-in walk-through (the default)
  --check         only parse and check the scenario, print its steps, exit
  --print-demo    print the built-in demo scenario and exit
  --port N        listen on port N instead of 62722; 0 picks a free port (for
                  tests of the tool itself: the module always uses 62722)
  --version       the agent simulator's version
  --help          this text

Options take their value as "--name value" or "--name=value".

Exit status: 0 when the scenario ran to its end; 1 when a step failed at run
time (no connection in time, the module went away); 2 for a bad command line or
a bad scenario (nothing is sent then); 5 when another program listens on the
port; 130 after Ctrl-C or SIGTERM; 141 when standard output was closed.

)";

bool ReadScenario(const std::string& name, std::string& text, std::string& label) {
    label = name == "-" ? "<stdin>" : name;
    if (name == "demo") {
        text = hxagent::kDemoScenario;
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
    text = buffer.str();
    return true;
}

// --check: every step with what it would send now.
int Check(const hxagent::Scenario& scenario, const std::string& label) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const hxagent::Step& step : scenario.steps) {
        const std::string what = hxagent::DescribeStep(step, now);
        std::cout << "line " << step.line << ": " << step.source << (what.empty() ? "" : "  -> " + what) << "\n";
    }
    std::cout << label << ": " << scenario.steps.size() << " steps, all good\n";
    return hxtools::kExitOk;
}

int Play(const hxagent::Scenario& scenario, const std::string& label, std::uint16_t port) {
    using Outcome = hxagent::Agent::Outcome;
    hxagent::CatchStopSignals();
    hxagent::Agent agent(port);
    std::string error;
    if (const auto listened = agent.Listen(error); listened != hxagent::Socket::Listened::Ok) {
        std::cerr << "hxagent: " << error << "\n";
        return listened == hxagent::Socket::Listened::Busy ? hxtools::kExitPortBusy : hxtools::kExitFailed;
    }
    std::printf("hxagent: listening on 127.0.0.1:%u, scenario %s, %zu steps\n", agent.Port(), label.c_str(),
                scenario.steps.size());
    std::fflush(stdout);
    for (const hxagent::Step& step : scenario.steps) {
        // A pause is announced when it begins; every other step when it is done,
        // with what came of it.
        bool printed = agent.PrintCaption(step) && (step.kind != hxagent::StepKind::Pause || agent.Print(step, ""));
        std::string note;
        const Outcome outcome = printed ? agent.Run(step, note) : Outcome::Done;
        if (outcome == Outcome::Stopped) {
            std::cerr << "hxagent: stopped by signal " << hxagent::StopSignal() << " at " << label << ":" << step.line
                      << "\n";
            return hxtools::kExitSignal;
        }
        if (outcome != Outcome::Done) {
            agent.Print(step, "FAILED");
            std::cerr << "hxagent: " << label << ":" << step.line << ": " << note << "\n";
            return outcome == Outcome::PortBusy ? hxtools::kExitPortBusy : hxtools::kExitFailed;
        }
        if (printed && step.kind != hxagent::StepKind::Pause) printed = agent.Print(step, note);
        if (!printed) return hxtools::kExitOutputClosed;
    }
    std::printf("hxagent: scenario done\n");
    return std::fflush(stdout) == 0 ? hxtools::kExitOk : hxtools::kExitOutputClosed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("hxagent", "hxagent");
    hxtools::AddStandardFlags(app, "hxagent", (std::string(kUsage) + hxagent::kLanguageHelp).c_str());
    std::string scenarioName = "demo";
    bool checkOnly = false, printDemo = false;
    int port = hxwire::kAgentPort;
    app.add_option("SCENARIO", scenarioName);
    app.add_flag("--check", checkOnly);
    app.add_flag("--print-demo", printDemo);
    app.add_option("--port", port)->check([](const std::string& text) -> std::string {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        const bool ok = end != text.c_str() && *end == '\0' && value >= 0 && value <= 65535;
        return ok ? std::string() : "takes a number from 0 to 65535, not '" + text + "'";
    });
    if (const auto status = hxtools::ParseCommandLine(app, "hxagent", argc, argv)) return *status;
    if (printDemo) {
        std::cout << hxagent::kDemoScenario;
        return hxtools::kExitOk;
    }

    std::string text, label;
    if (!ReadScenario(scenarioName, text, label)) {
        std::cerr << "hxagent: cannot read scenario '" << scenarioName << "': " << std::strerror(errno) << "\n";
        return hxtools::kExitUsage;
    }
    hxagent::Scenario scenario;
    std::vector<hxagent::ParseError> errors;
    if (!hxagent::ParseScenario(text, scenario, errors)) {
        for (const hxagent::ParseError& e : errors) std::cerr << label << ":" << e.line << ": " << e.message << "\n";
        std::cerr << "hxagent: " << errors.size() << " bad line(s); nothing was sent\n";
        return hxtools::kExitUsage;
    }
    return checkOnly ? Check(scenario, label) : Play(scenario, label, static_cast<std::uint16_t>(port));
}
