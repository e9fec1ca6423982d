// hxagent, the agent simulator the suite plays scenarios with: its exit
// statuses and its check of a scenario before it listens.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "HostStream.h"
#include "HostUnderTest.h"
#include "Process.h"

namespace {

using hxe2e::ChildProcess;
using hxe2e::Listening;
using hxe2e::TempFile;
using namespace std::chrono_literals;

// hxagent's exit statuses: a port another program holds, and a stop request.
TEST(AgentExits, PortBusyAndStopSignalHaveStatusesOfTheirOwn) {
    ChildProcess first({HX_AGENT_PATH, "--port=0", "demo"});
    std::string port;
    ASSERT_TRUE(first.WaitForLine(
        [&port](const std::string& line) {
            const std::size_t at = line.find("127.0.0.1:");
            if (!Listening(line) || at == std::string::npos) return false;
            port = line.substr(at + 10, line.find(',', at) - at - 10);
            return true;
        },
        10s))
        << first.Err();
    ChildProcess second({HX_AGENT_PATH, "--port", port, "demo"});
    int status = -1;
    ASSERT_TRUE(second.WaitExit(10s, status));
    EXPECT_EQ(status, 5) << second.Err();
    EXPECT_NE(second.Err().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << second.Err();

    for (int signal : {SIGTERM, SIGINT}) {
        ChildProcess agent({HX_AGENT_PATH, "--port=0", "demo"});
        // The comment above the first step is its caption, printed as the step begins.
        ASSERT_TRUE(agent.WaitForLine(
            [](const std::string& l) {
                return l.find("] # The built-in demo: the agent walks through the states a user meets.") !=
                       std::string::npos;
            },
            10s))
            << agent.Out() << agent.Err();
        agent.Signal(signal);
        ASSERT_TRUE(agent.WaitExit(10s, status));
        EXPECT_FALSE(agent.KilledBySignal()) << signal;
        EXPECT_EQ(status, 130) << signal << agent.Err();
        EXPECT_NE(agent.Err().find("stopped by signal " + std::to_string(signal) + " at demo:2"), std::string::npos)
            << agent.Err();
    }
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitExit(10s, status));
}

// hxagent checks the whole scenario first: bad lines by number, nothing sent.
TEST(AgentScenario, BadLinesAreReportedBeforeListening) {
    TempFile scenario("accept\nstatus agent=ok\npause soon\nstats dns4.udp.req=x\nclose\n");
    ChildProcess agent({HX_AGENT_PATH, scenario.path()});
    ASSERT_TRUE(agent.started());
    int status = -1;
    ASSERT_TRUE(agent.WaitExit(10s, status));
    EXPECT_EQ(status, 2);
    EXPECT_NE(agent.Err().find(scenario.path() + ":3: "), std::string::npos) << agent.Err();
    EXPECT_NE(agent.Err().find(scenario.path() + ":4: "), std::string::npos) << agent.Err();
    EXPECT_EQ(agent.Err().find(":2: "), std::string::npos) << agent.Err();
    EXPECT_EQ(agent.Out().find("listening"), std::string::npos);
}

}  // namespace
