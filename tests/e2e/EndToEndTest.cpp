// The module as its users meet it: hxagent plays the agent on the fixed port,
// hxhost loads the built module, and the test reads hxhost's event stream of a
// whole walk through the agent's states. How the host ends, its options and
// hxagent's own checks have files of their own (HostRunTest.cpp,
// HostOptionsTest.cpp, AgentSimulatorTest.cpp).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostStream.h"
#include "HostUnderTest.h"
#include "Process.h"
#include "hxvelmor/NoticeVocabulary.h"

namespace {

using namespace hxnotice;
using hxe2e::ChildProcess;
using hxe2e::Count;
using hxe2e::Event;
using hxe2e::Host;
using hxe2e::kModule;
using hxe2e::Listening;
using hxe2e::ParseStream;
using hxe2e::RowValue;
using hxe2e::RunHost;
using hxe2e::TempFile;
using namespace std::chrono_literals;

// The agent closes the link and stays away for 13 seconds: the module's attempts
// 5 and 10 seconds after the close fail (the second "agentUnavailable" is a
// repeat), the one at 15 seconds gets through.
const char* const kWalkThrough = R"(accept 20s
status agent=ok dns4=protected ip4=protected client=WS-7 user=kim logging=true connected=now
split 3,20 stats dns4.udp.req=131 dns4.udp.resp=128 dns4.tcp.req=6 dns4.tcp.resp=6
status dns4=encrypted
close
unlisten
pause 13s
listen
accept 20s
status agent=ok dns4=vpnTrustedNetwork
command NotifyExitForUpdate
wait-close 15s
)";

TEST(EndToEnd, AgentWalkThroughReachesTheHostAsNotices) {
    TempFile scenario(kWalkThrough);
    ChildProcess agent({HX_AGENT_PATH, scenario.path()});
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(agent.WaitForLine(Listening, 10s)) << agent.Err();
    // On Windows --verbose is refused and the module's errors go to the event
    // log, which Wine writes to standard error on its eventlog channel.
    ChildProcess host = Host().windows ? RunHost({kModule, "--jsonl"}, {"WINEDEBUG=-all,+eventlog"})
                                       : RunHost({kModule, "--jsonl", "--verbose"});
    ASSERT_TRUE(host.started());

    int hostStatus = -1, agentStatus = -1;
    ASSERT_TRUE(host.WaitExit(90s, hostStatus)) << host.Out();
    ASSERT_TRUE(agent.WaitExit(30s, agentStatus)) << agent.Out() << agent.Err();
    EXPECT_EQ(hostStatus, 0) << host.Err();
    EXPECT_EQ(agentStatus, 0) << agent.Out() << agent.Err();

    const std::vector<Event> events = ParseStream(host.OutLines());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, "interfaces");
    EXPECT_EQ(events.front().json.get_child("interfaces").front().second.get<std::string>("name"),
              "com.corvath.halvex.presentation");

    // Setup: the tile and the three empty lists on the host's thread, inside Start.
    // The service thread starts inside Start too and may send its first notices
    // before Start has returned; those belong to what follows.
    std::vector<std::string> setup;
    std::vector<std::size_t> afterSetup;
    std::size_t i = 0;
    for (; i < events.size() && !(events[i].event == "slot" && events[i].json.get<std::string>("slot") == "Start");
         ++i) {
        if (events[i].event != "notice") continue;
        if (events[i].json.get<std::string>("thread") != "host") {
            afterSetup.push_back(i);
            continue;
        }
        EXPECT_EQ(events[i].json.get<std::string>("type"), "setup");
        setup.push_back(events[i].kind);
    }
    ASSERT_LT(i, events.size()) << "no Start result";
    EXPECT_EQ(events[i].json.get<int>("result"), 0);
    const std::string overview = std::string("list:") + kOverviewGroupId;
    const std::string connection = std::string("list:") + kConnectionInfoGroupId;
    EXPECT_EQ(setup, (std::vector<std::string>{"tile", overview, connection, std::string("list:") + kIpv4GroupId}));
    for (std::size_t k = i + 1; k < events.size(); ++k) afterSetup.push_back(k);

    // Every other notice on one thread that is not the host's, up to
    // PluginStopped, after which no notice comes.
    std::vector<const Event*> later;
    std::string serviceTid;
    std::size_t stoppedAt = events.size();
    for (std::size_t k : afterSetup) {
        if (events[k].event == "PluginStopped") {
            stoppedAt = k;
            EXPECT_EQ(events[k].json.get<std::string>("thread"), "host");
        }
        if (events[k].event != "notice") continue;
        EXPECT_LT(k, stoppedAt) << "a notice after PluginStopped";
        EXPECT_EQ(events[k].json.get<std::string>("thread"), "other");
        if (serviceTid.empty()) serviceTid = events[k].json.get<std::string>("tid");
        EXPECT_EQ(events[k].json.get<std::string>("tid"), serviceTid);
        later.push_back(&events[k]);
    }
    ASSERT_LT(stoppedAt, events.size()) << "no PluginStopped";

    // Each handled status: its log, the tile, the overview and the connection list.
    std::vector<std::string> statuses, states;
    std::string ipv4UdpRequests;
    for (std::size_t k = 0; k < later.size(); ++k) {
        if (later[k]->kind == std::string("list:") + kIpv4GroupId) {
            ipv4UdpRequests = RowValue(later[k]->view, kUdpRequestsRowId);
        }
        if (later[k]->kind != "status-log") continue;
        statuses.push_back(later[k]->view.get<std::string>(std::string("apilog.") + kAgentStatusAttribute) + "/" +
                           later[k]->view.get<std::string>(std::string("apilog.") + kV4ProtectionStatusAttribute));
        ASSERT_LT(k + 3, later.size());
        EXPECT_EQ(later[k + 1]->kind, "tile");
        states.push_back(later[k + 1]->view.get<std::string>("state", "(none)"));
        EXPECT_EQ(later[k + 2]->kind, overview);
        EXPECT_EQ(later[k + 3]->kind, connection);
    }
    // The agent away: one "agentUnavailable" shown although the module failed
    // to connect at least twice.
    EXPECT_EQ(statuses, (std::vector<std::string>{"ok/protected", "ok/encrypted", "agentUnavailable/encrypted",
                                                  "ok/vpnTrustedNetwork"}));
    EXPECT_EQ(states, (std::vector<std::string>{"Good", "Good", "Error", "Trusted"}));
    EXPECT_GE(Count(host.Err(), "connect error ["), 2u) << "the module did not fail twice while the agent was away";
    EXPECT_EQ(ipv4UdpRequests, "131") << "the split statistics frame did not arrive whole";

    // The update command: its log, then the quit notice, last of all.
    ASSERT_GE(later.size(), 2u);
    EXPECT_EQ(later[later.size() - 2]->kind, "command-log");
    EXPECT_EQ(later[later.size() - 2]->view.get<std::string>(std::string("apilog.") + kCommandAttribute),
              "NotifyExitForUpdate");
    EXPECT_EQ(later.back()->kind, "quit");
    EXPECT_EQ(later.back()->view.get<std::string>("exitcode"), "0");

    // Shut down in order, every text served, ended by the quit notice.
    std::vector<std::string> tail;
    for (std::size_t k = stoppedAt + 1; k < events.size(); ++k) {
        const Event& e = events[k];
        tail.push_back(e.event == "slot" ? e.json.get<std::string>("slot") + "=" + e.json.get<std::string>("name")
                                         : e.event);
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"Stop=Ok", "Uninit=Ok", "DisposePlugin=Ok", "end"}));
    EXPECT_EQ(events.back().json.get<std::string>("reason"), "quit");
    EXPECT_EQ(host.Out().find('\x1b'), std::string::npos) << "cursor codes without a terminal";
}

}  // namespace
