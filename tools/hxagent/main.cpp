// hxagent: plays the local agent's side of the loopback link to the module. It
// listens on 127.0.0.1 and runs a scenario step by step (Agent), printing each
// step as it is performed; the scenario is parsed and checked first (Scenario).

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "Agent.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "Scenario.h"
#include "ipc/WireFormat.h"

namespace {

// Ends with a blank line because main appends kLanguageHelp directly after it, so the options and
// the scenario language print as one text under --help.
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

}  // namespace

// Settles everything that can fail before the agent listens: the command line first, then reading
// the scenario, then parsing it as a whole. Each of these steps returns its own exit status, so
// PlayScenario only ever gets a scenario that parsed without errors.
int main(int argc, char** argv) {
    CLI::App app("hxagent", "hxagent");
    hxtools::AddStandardFlags(app, "hxagent", (std::string(kUsage) + hxagent::kLanguageHelp).c_str());
    std::string scenarioName = "demo";
    bool checkOnly = false, printDemo = false;
    int port = hxwire::kAgentPort;
    app.add_option("SCENARIO", scenarioName);
    app.add_flag("--check", checkOnly);
    app.add_flag("--print-demo", printDemo);
    // The returned text is the complaint, and an empty string accepts the value. Comparing end
    // with the start rejects text without digits, and the test for '\0' rejects a tail: "80x"
    // stops at 'x'. A number too large for long comes back as the largest long, so the range test
    // catches it too. That range is also what lets the cast to uint16_t below keep the value.
    app.add_option("--port", port)->check([](const std::string& text) -> std::string {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        const bool ok = end != text.c_str() && *end == '\0' && value >= 0 && value <= 65535;
        return ok ? std::string() : "takes a number from 0 to 65535, not '" + text + "'";
    });
    // A status here means the run is already over, so it is passed on as the exit status; an empty
    // result means carry on.
    if (const auto status = hxtools::ParseCommandLine(app, "hxagent", argc, argv)) return *status;
    // Handled before any scenario is read, so a SCENARIO argument given along with it is never
    // opened.
    if (printDemo) {
        std::cout << hxagent::kDemoScenario;
        return hxtools::kExitOk;
    }

    std::string text, label;
    if (!hxagent::ReadScenarioText(scenarioName, text, label)) {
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
    // The port matters only when playing; a check takes just the parsed steps and the label.
    return checkOnly ? hxagent::CheckScenario(scenario, label)
                     : hxagent::PlayScenario(scenario, label, static_cast<std::uint16_t>(port));
}
