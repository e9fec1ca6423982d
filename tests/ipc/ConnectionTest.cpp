// The connection cycle against real listeners on the agent's port: refused,
// hanging, accepted, closed by the agent.

#include <chrono>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "IpcRig.h"
#include "support/FakeAgent.h"

namespace {

using namespace std::chrono_literals;
using hxplat::kEventTypeError;
using hxplat::kEventTypeInformation;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::ManagerRig;
using hxtest::WaitUntil;

// Clock granularity between the module's timer and the test's clock.
constexpr auto kSlack = 50ms;

// Fixture for the connection tests, which run the manager's real timers unless a test shortens
// them. Those timings are static in CApiIpcMgr, so TearDown puts them back; a shortened delay
// would otherwise leak into the next test.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log.ok()); }
    void TearDown() override { CApiIpcMgr::RestoreTiming(); }

    std::size_t Count(const std::string& message) const { return log.CountEvents(message); }

    // As a fixture member the log exists before a test body creates its ManagerRig and outlives
    // it, so records from the rig's start and shutdown still have somewhere to go.
    hxtest::ScopedTestLog log;
};

// No agent is created here, so the connect is refused at once instead of running into the
// time-out. The gap between the first two statuses is then the reconnect delay.
TEST_F(ConnectionTest, RefusedConnectReportsUnavailableAndRetriesEveryFiveSeconds) {
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(WaitUntil([&] { return rig.callback.Statuses().size() >= 2; }, 12s));

    const auto times = rig.callback.StatusTimes();
    // Just the lower bound is checked, less the slack: a busy machine may retry late, but a retry
    // that comes early is an error.
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(CApiIpcMgr::kReconnectDelayMs) - kSlack);
    for (const auto& status : rig.callback.Statuses()) EXPECT_EQ(status.AgentStatus, "agentUnavailable");

    const std::string refused =
        hxtest::ErrorText("connect error [%d-%s], reinitiating IPC", boost::asio::error::connection_refused);
    // A lower bound, because the manager keeps retrying while the checks run and a further refusal
    // may be logged meanwhile.
    EXPECT_GE(Count(refused), 2u);
    const auto failure = log.FindEvent(refused);
    EXPECT_EQ(failure.type, kEventTypeError);
    EXPECT_EQ(failure.label, "CApiIpcMgr::handleConnect");
    EXPECT_EQ(failure.file, "ApiIpcMgr.cpp");
    EXPECT_TRUE(hxtest::LeadsToLogCall(failure, "ipc"));
    const auto attempt = log.FindEvent("Initiating IPC connection to agent...");
    EXPECT_EQ(attempt.type, kEventTypeInformation);
    EXPECT_EQ(attempt.label, "");  // plain form
    EXPECT_GE(Count("Initiating IPC connection to agent..."), 2u);
    EXPECT_EQ(Count("IPC connect timed out"), 0u);
}

// The listener leaves the connect pending, so the manager's own timer has to end it. Real timings
// apply: about ten seconds to the time-out, then five to the next attempt, which the 14 s and 8 s
// limits leave room for.
TEST_F(ConnectionTest, HangingConnectTimesOutAfterTenSecondsThenWaitsFive) {
    hxtest::HangingListener hanging;
    ASSERT_TRUE(hanging.ready());
    ManagerRig rig;
    // Taken before Start(), so the measured span can't come out shorter than the time the connect
    // was really pending.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(WaitUntil([&] { return !rig.callback.Statuses().empty(); }, 14s));
    const auto failedAt = rig.callback.StatusTimes().front();
    EXPECT_GE(failedAt - started, std::chrono::milliseconds(CApiIpcMgr::kConnectTimeoutMs) - kSlack);
    EXPECT_EQ(rig.callback.Statuses().front().AgentStatus, "agentUnavailable");

    ASSERT_TRUE(WaitUntil([&] { return Count("Initiating IPC connection to agent...") >= 2; }, 8s));
    EXPECT_GE(std::chrono::steady_clock::now() - failedAt,
              std::chrono::milliseconds(CApiIpcMgr::kReconnectDelayMs) - kSlack);

    // Asio completes a cancelled pending connect with operation_aborted. One time-out therefore
    // leaves two records in this order: the time-out itself, then the connect error that leads to
    // the retry.
    const std::string aborted =
        hxtest::ErrorText("connect error [%d-%s], reinitiating IPC", boost::asio::error::operation_aborted);
    const std::vector<std::string> expected = {"Initiating IPC connection to agent...", "IPC connect timed out",
                                               aborted, "Initiating IPC connection to agent..."};
    auto events = log.Events();
    // Must be an ASSERT, since the loop and the checks on events[1] index into the list. Records
    // after the first four are ignored.
    ASSERT_GE(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(events[i].message, expected[i]) << i;
    EXPECT_EQ(events[1].type, kEventTypeError);
    EXPECT_EQ(events[1].label, "CApiIpcMgr::handleConnectTimeout");
}

TEST_F(ConnectionTest, ConnectInTimeCancelsTheTimeout) {
    // Has to come before the rig starts, so that the first connect already runs with the 300 ms
    // time-out; the 900 ms watched below are three of those.
    CApiIpcMgr::SetTimingForTesting(300, 200);
    FakeAgent agent;
    ManagerRig rig;
    ASSERT_TRUE(hxtest::StartConnected(rig, agent, log));
    EXPECT_EQ(log.FindEvent("IPC connection to agent established").type, kEventTypeInformation);

    // Three time-outs long: a time-out left armed would have fired by then.
    EXPECT_FALSE(WaitUntil([&] { return Count("IPC connect timed out") > 0; }, 900ms));
    // The read is still pending on the first connection.
    ASSERT_TRUE(agent.Send(Frame('A', R"({"ClientName":"alive"})")));
    ASSERT_TRUE(WaitUntil([&] { return !rig.callback.Events().empty(); }));
    EXPECT_EQ(rig.callback.Events(), std::vector<std::string>{"status:alive"});
    // Still one connection: the status came over the first one, not over a replacement made after
    // a late time-out.
    EXPECT_EQ(agent.Connections(), 1);
}

TEST_F(ConnectionTest, AgentCloseKeepsTheStatusAndReconnectsFiveSecondsLater) {
    FakeAgent agent;
    ManagerRig rig;
    ASSERT_TRUE(hxtest::StartConnected(rig, agent, log));
    ASSERT_TRUE(agent.Send(Frame('A', R"({"AgentStatus":"noOrginfo","ClientName":"before"})")));
    // The status must have arrived before the agent closes, or the close could overtake it and the
    // checks on the kept status would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return rig.callback.Statuses().size() == 1; }));

    const auto closedAt = std::chrono::steady_clock::now();
    agent.CloseConnection();
    // Asio reports an orderly close by the peer as eof, so the pending read fails with that code.
    const std::string receiveError =
        hxtest::ErrorText("IPC receive error [%d-%s], reinitiating IPC", boost::asio::error::eof);
    ASSERT_TRUE(WaitUntil([&] { return Count(receiveError) == 1; }));
    EXPECT_EQ(log.FindEvent(receiveError).label, "CApiIpcMgr::handleReceived");
    EXPECT_EQ(log.FindEvent(receiveError).type, kEventTypeError);

    ASSERT_TRUE(agent.WaitForConnections(2, 8s));
    EXPECT_GE(std::chrono::steady_clock::now() - closedAt,
              std::chrono::milliseconds(CApiIpcMgr::kReconnectDelayMs) - kSlack);
    // Waiting for the second connection to be logged puts the status checks below after the whole
    // cycle of close, delay and reconnect.
    ASSERT_TRUE(WaitUntil([&] { return Count("IPC connection to agent established") == 2; }));

    // Only a failed connect reports the agent as unavailable.
    EXPECT_EQ(rig.callback.Statuses().size(), 1u);
    StatusSnapshot now;
    rig.manager->getStatus(now);
    EXPECT_EQ(now.AgentStatus, "noOrginfo");
    EXPECT_EQ(now.strClientName, "before");
}

// A read completes once it has five bytes, the four of the length field and the type. The frame
// has 26 bytes: the first 3 leave the read pending, and the other 23 complete it as a single read
// of 26.
TEST_F(ConnectionTest, FewerThanFiveBytesStayInTheReadUntilMoreArrive) {
    CApiIpcMgr::SetTimingForTesting(1000, 200);
    FakeAgent agent;
    ManagerRig rig;
    ASSERT_TRUE(hxtest::StartConnected(rig, agent, log));

    const std::string frame = Frame('A', R"({"ClientName":"late"})");
    ASSERT_TRUE(agent.Send(frame.substr(0, 3)));
    // Passing means waiting out the full 300 ms, the time in which a read of three bytes would
    // have shown up in the log.
    EXPECT_FALSE(WaitUntil([&] { return !hxtest::ReadSizes(log).empty(); }, 300ms));
    EXPECT_TRUE(rig.callback.Events().empty());

    ASSERT_TRUE(agent.Send(frame.substr(3)));
    ASSERT_TRUE(WaitUntil([&] { return !rig.callback.Events().empty(); }));
    EXPECT_EQ(rig.callback.Events(), std::vector<std::string>{"status:late"});
    // The three bytes never made a read of their own.
    EXPECT_EQ(hxtest::ReadSizes(log), std::vector<std::size_t>{frame.size()});
}

}  // namespace
