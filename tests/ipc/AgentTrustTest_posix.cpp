// Who may be the agent: after a connect, before any byte is read, the owner of
// the port's end of the connection is looked up; anyone but root or our own
// user is refused like a failed connect. The real agent is never refused for
// being slow to accept, for writing and closing at once, or for listening
// dual-stack.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "api/KestrixApiInterface.h"
#include "api/KestrixApiCB.h"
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

// The owner is named by the connection's socket, or by its listener when the
// check ran before the accept: either way it starts with the uid.
const std::string kRefused = "untrusted agent: port owner uid 65534";
const std::string kWidened = "HX_TRUST_ANY_AGENT=1: agent trusted whatever its port owner: uid 65534";
const std::string kEstablished = "IPC connection to agent established";

std::string Status(const std::string& client) { return Frame('A', R"({"ClientName":")" + client + R"("})"); }

std::size_t CountStarting(const hxtest::ScopedTestLog& log, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& e : log.Events())
        if (e.message.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

std::size_t CountDebugStarting(const hxtest::ScopedTestLog& log, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& e : log.DebugTexts())
        if (e.message.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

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
        ASSERT_TRUE(WaitUntil([&] { return CountStarting(log, kRefused) >= 1; }, 5s));
        ASSERT_TRUE(WaitUntil([&] { return !rig.callback.Statuses().empty(); }));
    }
    const auto refusedAt = rig.callback.StatusTimes().front();
    EXPECT_EQ(rig.callback.Statuses().front().AgentStatus, "agentUnavailable");
    const auto refusal = log.FindEvent(kRefused);
    EXPECT_EQ(refusal.type, hxplat::kEventTypeError);
    EXPECT_EQ(refusal.label, "CApiIpcMgr::isAgentTrusted");
    EXPECT_EQ(refusal.file, "ApiIpcMgr.cpp");
    EXPECT_TRUE(hxtest::LeadsToLogCall(refusal, "ipc"));
    EXPECT_EQ(log.CountEvents(kEstablished), 0u);

    // The real agent takes the port; the next attempt comes 5 seconds after the refusal.
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ASSERT_TRUE(agent.WaitForConnections(1, 8s));
    EXPECT_GE(std::chrono::steady_clock::now() - refusedAt,
              std::chrono::milliseconds(CApiIpcMgr::kReconnectDelayMs) - 50ms);
    ASSERT_TRUE(agent.Send(Status("trusted")));
    ASSERT_TRUE(WaitUntil([&] { return Saw(rig, "status:trusted"); }));
    EXPECT_EQ(log.CountEvents(kEstablished), 1u);
    EXPECT_EQ(CountStarting(log, kRefused), 1u);
    EXPECT_FALSE(Saw(rig, "status:intruder"));
    // Our own user's listener: the debug record names it.
    EXPECT_EQ(CountDebugStarting(log, "agent port owner: uid " + std::to_string(::geteuid())), 1u);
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
        const std::size_t refused = CountStarting(log, kRefused);
        const std::size_t widened = CountStarting(log, kWidened);
        const std::string client = "intruder" + std::to_string(++greeting);
        ForeignListener intruder(hxwire::kAgentPort, Status(client));
        ASSERT_TRUE(intruder.available()) << intruder.why();
        if (phase.trusted) {
            ASSERT_TRUE(WaitUntil([&] { return Saw(rig, "status:" + client); }));
            EXPECT_EQ(CountStarting(log, kWidened), widened + 1);
            EXPECT_EQ(log.FindEvent(kWidened).type, hxplat::kEventTypeWarning);
            EXPECT_EQ(CountStarting(log, kRefused), refused);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return CountStarting(log, kRefused) > refused; }));
            EXPECT_EQ(CountStarting(log, kWidened), widened);
        }
    }
    EXPECT_FALSE(Saw(rig, "status:intruder2"));
    EXPECT_FALSE(Saw(rig, "status:intruder3"));
    EXPECT_FALSE(Saw(rig, "status:intruder4"));
}

// Another user takes the connection, writes a status, closes the connection
// and its listener, and root listens on the port at once: whenever the check
// runs, the end came through a listener that is not root's. Refused every
// time, and nothing of what it wrote reaches the host; root's agent is trusted
// at the next attempt.
TEST_F(AgentTrustTest, ListenerSwappedUnderTheConnectionIsRefused) {
    CApiIpcMgr::SetTimingForTesting(CApiIpcMgr::kConnectTimeoutMs, 50);
    constexpr int kRounds = 20;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        log.Clear();
        ForeignListener::Plan plan;
        plan.port = hxwire::kAgentPort;
        plan.greeting = Status("intruder");
        plan.swapToRootAfterFirst = true;
        plan.rootGreeting = Status("agent");
        ForeignListener swap(plan);
        if (!swap.available()) GTEST_SKIP() << swap.why();
        ManagerRig rig;
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(WaitUntil([&] { return Saw(rig, "status:agent"); }, 10s));
        const bool wasRefused = CountStarting(log, "untrusted agent") >= 1;
        if (wasRefused && !Saw(rig, "status:intruder")) ++refused;
        EXPECT_TRUE(wasRefused);
        EXPECT_FALSE(Saw(rig, "status:intruder"));
        for (const auto& status : rig.callback.Statuses()) EXPECT_NE(status.strClientName, "intruder");
    }
    std::printf("listener swapped under the connection: refused %d of %d\n", refused, kRounds);
    EXPECT_EQ(refused, kRounds);
}

// ---------------------------------------------------------------------------
// Agents as machines have them: each case a listener on the agent's port, run
// by root (the real agent) or by uid 65534 (someone posing as it).

struct AgentCase {
    const char* name;
    std::uint32_t uid;
    ForeignListener::Address address;
    ForeignListener::Reuse reuse;
    int acceptDelayMs;  // < 0: never accepts
    bool closesAfterStatus;
    // The owner as the debug record or the refusal names it, when the check
    // surely runs before the accept; empty when it may run after it.
    const char* owner;
};

void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

class AgentTrustCase : public AgentTrustTest, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(AgentTrustCase, GetsItsVerdict) {
    const AgentCase& c = GetParam();
    ForeignListener::Plan plan;
    plan.port = hxwire::kAgentPort;
    plan.uid = c.uid;
    plan.address = c.address;
    plan.reuse = c.reuse;
    plan.accepting = c.acceptDelayMs < 0 ? ForeignListener::Accepting::No : ForeignListener::Accepting::Yes;
    plan.acceptDelayMs = c.acceptDelayMs;
    plan.greeting = Status(c.uid == 0 ? "agent" : "intruder");
    plan.closeAfterGreeting = c.closesAfterStatus;
    ForeignListener listener(plan);
    if (::geteuid() != 0) GTEST_SKIP() << listener.why();
    ASSERT_TRUE(listener.available()) << listener.why();
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    const std::string uid = "uid " + std::to_string(c.uid);
    if (c.uid == 0) {
        // Trusted at the connect, whenever the accept comes: the read waits for it.
        ASSERT_TRUE(WaitUntil([&] { return log.CountEvents(kEstablished) == 1; }, 5s));
        if (c.acceptDelayMs >= 500) {
            EXPECT_TRUE(rig.callback.Events().empty()) << "the status came before the accept";
        }
        const std::string debug = "agent port owner: " + (*c.owner != '\0' ? std::string(c.owner) : uid);
        EXPECT_EQ((*c.owner != '\0' ? log.CountDebug(debug) : CountDebugStarting(log, debug)), 1u) << debug;
        if (c.acceptDelayMs >= 0) {
            ASSERT_TRUE(WaitUntil([&] { return Saw(rig, "status:agent"); }, 10s));
            // Its status is kept even when it closed right after it.
            EXPECT_EQ(rig.callback.Statuses().back().strClientName, "agent");
        }
        if (c.closesAfterStatus) {
            EXPECT_TRUE(WaitUntil([&] { return CountStarting(log, "IPC receive error [") == 1; }));
        }
        EXPECT_EQ(CountStarting(log, "untrusted agent"), 0u);
        return;
    }
    const std::string refused = "untrusted agent: port owner " + (*c.owner != '\0' ? std::string(c.owner) : uid);
    ASSERT_TRUE(WaitUntil([&] { return CountStarting(log, refused) >= 1; }, 5s)) << refused;
    if (*c.owner != '\0') {
        EXPECT_EQ(log.FindEvent(refused).message, refused + ", reinitiating IPC");
    }
    ASSERT_TRUE(WaitUntil([&] { return !rig.callback.Statuses().empty(); }));
    EXPECT_EQ(rig.callback.Statuses().front().AgentStatus, "agentUnavailable");
    EXPECT_EQ(log.CountEvents(kEstablished), 0u);
    EXPECT_FALSE(Saw(rig, "status:intruder"));
}

using A = ForeignListener::Address;
using R = ForeignListener::Reuse;
// Every listener reuses the address: the connections of the case before it
// may still wait out their close on the port.
constexpr std::uint32_t kNobody = ForeignListener::kUid;

const AgentCase kAgentCases[] = {
    {"RootAcceptsAtOnce", 0, A::Loopback, R::Address, 0, false, ""},
    {"RootWritesAndCloses", 0, A::Loopback, R::Address, 0, true, ""},
    {"RootOnAnyAddress", 0, A::Any, R::Address, 0, false, ""},
    {"RootDualStack", 0, A::DualStack, R::Address, 0, false, ""},
    {"RootDualStackWritesAndCloses", 0, A::DualStack, R::Address, 0, true, ""},
    {"RootNeverAccepts", 0, A::Loopback, R::Address, -1, false,
     "uid 0 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"RootDualStackNeverAccepts", 0, A::DualStack, R::Address, -1, false,
     "uid 0 (listener [::]:62722 of a socket its owner has not accepted)"},
    {"OtherUserAcceptsAtOnce", kNobody, A::Loopback, R::Address, 0, false, ""},
    {"OtherUserNeverAccepts", kNobody, A::Loopback, R::Address, -1, false,
     "uid 65534 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"OtherUserAccepts500msLate", kNobody, A::Loopback, R::Address, 500, false,
     "uid 65534 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"OtherUserWritesAndCloses", kNobody, A::Loopback, R::Address, 0, true, ""},
    {"OtherUserOnAnyAddress", kNobody, A::Any, R::Address, 0, false, ""},
    {"OtherUserOnAnyAddressNeverAccepts", kNobody, A::Any, R::Address, -1, false,
     "uid 65534 (listener 0.0.0.0:62722 of a socket its owner has not accepted)"},
    {"OtherUserDualStack", kNobody, A::DualStack, R::Address, 0, false, ""},
    {"OtherUserDualStackNeverAccepts", kNobody, A::DualStack, R::Address, -1, false,
     "uid 65534 (listener [::]:62722 of a socket its owner has not accepted)"},
    {"OtherUserReusePort", kNobody, A::Loopback, R::Port, 0, true, ""},
    {"OtherUserReusePortNeverAccepts", kNobody, A::Any, R::Port, -1, false,
     "uid 65534 (listener 0.0.0.0:62722 of a socket its owner has not accepted)"},
};

INSTANTIATE_TEST_SUITE_P(Table, AgentTrustCase, ::testing::ValuesIn(kAgentCases),
                         [](const ::testing::TestParamInfo<AgentCase>& info) { return info.param.name; });

// The real agent busy for a while: each waits on real time.
const AgentCase kSlowAgentCases[] = {
    {"RootAccepts500msLate", 0, A::Loopback, R::Address, 500, false,
     "uid 0 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"RootAccepts3sLate", 0, A::Loopback, R::Address, 3000, false,
     "uid 0 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"RootDualStackAccepts3sLateAndCloses", 0, A::DualStack, R::Address, 3000, true,
     "uid 0 (listener [::]:62722 of a socket its owner has not accepted)"},
};

INSTANTIATE_TEST_SUITE_P(SlowAccepts, AgentTrustCase, ::testing::ValuesIn(kSlowAgentCases),
                         [](const ::testing::TestParamInfo<AgentCase>& info) { return info.param.name; });

// Records what reaches the API plug-in's callback.
class RecordingApiCB : public IKestrixApiCB, public hxtest::UpdateLog {
public:
    bool OnApiStatus(const StatusSnapshot* status) override {
        Record("status:" + status->strClientName, status);
        return true;
    }
    bool OnApiStatistics(const StatisticsSnapshot*) override { return true; }
    bool OnApiCommand(const char*) override { return true; }
};

// Stop while the agent has not accepted, when a check that waited for the
// accept would still be under way: the connection was trusted at once, and
// Stop ends the service thread within its second.
TEST_F(AgentTrustTest, StopWhileTheAgentHasNotAcceptedEndsAtOnce) {
    for (const A address : {A::Loopback, A::DualStack}) {
        SCOPED_TRACE(address == A::Loopback ? "127.0.0.1" : "[::]");
        log.Clear();
        ForeignListener::Plan plan;
        plan.port = hxwire::kAgentPort;
        plan.uid = 0;
        plan.address = address;
        plan.accepting = ForeignListener::Accepting::No;
        ForeignListener agent(plan);
        if (::geteuid() != 0) GTEST_SKIP() << agent.why();
        ASSERT_TRUE(agent.available()) << agent.why();
        RecordingApiCB callback;
        bool ok = false;
        CKestrixApiInterface api(ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(api.Start(&callback));
        ASSERT_TRUE(WaitUntil([&] { return log.CountEvents(kEstablished) == 1; }, 5s));
        EXPECT_TRUE(api.Stop());
        EXPECT_EQ(log.CountEvents("Failed to stop io service thread"), 0u);
        // Neither a refusal nor its "agentUnavailable" came before the stop.
        EXPECT_EQ(CountStarting(log, "untrusted agent"), 0u);
        EXPECT_TRUE(callback.Events().empty());
    }
}

}  // namespace
