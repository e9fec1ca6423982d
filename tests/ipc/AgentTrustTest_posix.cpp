// Who may be the agent: after a connect, before any byte is read, the owner of
// the port's end of the connection is looked up; anyone but root or our own
// user is refused like a failed connect.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "ipc/WireFormat.h"
#include "support/FakeAgent.h"
#include "support/ForeignListener.h"

namespace {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::ForeignListener;
using hxtest::Frame;
using hxtest::ManagerRig;
using hxtest::WaitUntil;

const std::string kRefused = "untrusted agent: port owner uid 65534, reinitiating IPC";
const std::string kWidened = "HX_TRUST_ANY_AGENT=1: agent trusted whatever its port owner: uid 65534";
const std::string kEstablished = "IPC connection to agent established";

std::string Status(const std::string& client) { return Frame('A', R"({"ClientName":")" + client + R"("})"); }

bool Saw(const ManagerRig& rig, const std::string& event) {
    for (const auto& e : rig.callback.Events())
        if (e == event) return true;
    return false;
}

class AgentTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.ok());
        ::unsetenv(CApiIpcMgr::kTrustAnyAgentVariable);
    }
    void TearDown() override {
        ::unsetenv(CApiIpcMgr::kTrustAnyAgentVariable);
        CApiIpcMgr::RestoreTiming();
    }

    hxtest::ScopedTestLog log;
};

TEST_F(AgentTrustTest, ListenerOfAnotherUserIsRefusedThenTheTrustedAgentIsAccepted) {
    ManagerRig rig;
    {
        // It greets every connection with a status: one that must never be shown.
        ForeignListener intruder(hxwire::kAgentPort, Status("intruder"));
        if (!intruder.available()) GTEST_SKIP() << intruder.why();
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(WaitUntil([&] { return log.CountEvents(kRefused) >= 1; }, 5s));
        ASSERT_TRUE(WaitUntil([&] { return !rig.callback.Statuses().empty(); }));
    }
    const auto refusedAt = rig.callback.StatusTimes().front();
    EXPECT_EQ(rig.callback.Statuses().front().AgentStatus, "agentUnavailable");
    const auto refusal = log.FindEvent(kRefused);
    EXPECT_EQ(refusal.type, hxplat::kEventTypeError);
    EXPECT_EQ(refusal.label, "CApiIpcMgr::handleConnect");
    EXPECT_EQ(refusal.file, "ApiIpcMgr.cpp");
    EXPECT_TRUE(hxtest::LeadsToLogCall(refusal, "ipc"));
    EXPECT_EQ(log.CountEvents(kEstablished), 0u);

    // The real agent takes the port; the next attempt comes 5 seconds after the refusal.
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ASSERT_TRUE(agent.WaitForConnections(1, 8s));
    EXPECT_GE(std::chrono::steady_clock::now() - refusedAt, std::chrono::milliseconds(CApiIpcMgr::kReconnectDelayMs) - 50ms);
    ASSERT_TRUE(agent.Send(Status("trusted")));
    ASSERT_TRUE(WaitUntil([&] { return Saw(rig, "status:trusted"); }));
    EXPECT_EQ(log.CountEvents(kEstablished), 1u);
    EXPECT_EQ(log.CountEvents(kRefused), 1u);
    EXPECT_FALSE(Saw(rig, "status:intruder"));
    // Our own user's listener: the debug record names it.
    EXPECT_EQ(log.CountDebug("agent port owner: uid " + std::to_string(::geteuid())), 1u);
}

// The switch is read at each connect: only "1" widens trust, and each time it
// does the module warns.
TEST_F(AgentTrustTest, TrustAnyAgentSwitchIsReadAtEachConnect) {
    CApiIpcMgr::SetTimingForTesting(CApiIpcMgr::kConnectTimeoutMs, 100);
    {
        ForeignListener probe(0);
        if (!probe.available()) GTEST_SKIP() << probe.why();
    }
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    const struct {
        const char* value;  // null: unset
        bool trusted;
    } phases[] = {{"1", true}, {nullptr, false}, {"0", false}, {"yes", false}, {"1", true}};
    int greeting = 0;
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.value != nullptr ? phase.value : "unset");
        // Between phases no listener holds the port: connects are refused
        // outright and nothing reads the switch while it changes.
        if (phase.value != nullptr) {
            ::setenv(CApiIpcMgr::kTrustAnyAgentVariable, phase.value, 1);
        } else {
            ::unsetenv(CApiIpcMgr::kTrustAnyAgentVariable);
        }
        const std::size_t refused = log.CountEvents(kRefused);
        const std::size_t widened = log.CountEvents(kWidened);
        const std::string client = "intruder" + std::to_string(++greeting);
        ForeignListener intruder(hxwire::kAgentPort, Status(client));
        ASSERT_TRUE(intruder.available()) << intruder.why();
        if (phase.trusted) {
            ASSERT_TRUE(WaitUntil([&] { return Saw(rig, "status:" + client); }));
            EXPECT_EQ(log.CountEvents(kWidened), widened + 1);
            EXPECT_EQ(log.FindEvent(kWidened).type, hxplat::kEventTypeWarning);
            EXPECT_EQ(log.CountEvents(kRefused), refused);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return log.CountEvents(kRefused) > refused; }));
            EXPECT_EQ(log.CountEvents(kWidened), widened);
        }
    }
    EXPECT_FALSE(Saw(rig, "status:intruder2"));
    EXPECT_FALSE(Saw(rig, "status:intruder3"));
    EXPECT_FALSE(Saw(rig, "status:intruder4"));
}

}  // namespace
