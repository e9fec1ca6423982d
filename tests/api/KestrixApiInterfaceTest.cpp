// The API plug-in object: its service thread's life cycle and the first hop
// of every agent update, against a real listener on the agent's port.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/KestrixApiInterface.h"
#include "ipc/ApiIpcMgr.h"
#include "support/InterfaceCase.h"
#include "support/FakeAgent.h"
#include "support/TestLog.h"
#include "support/UpdateLog.h"

namespace {

using namespace std::chrono_literals;
using hxplat::kEventTypeError;
using hxplat::kEventTypeWarning;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::WaitUntil;

std::string Status(const std::string& client) { return Frame('A', R"({"ClientName":")" + client + R"("})"); }

// Records every call as "status:<client>", "stats:<IPv4 UDP requests>" or
// "command:<text>", with the thread it came on. `onStatus` runs inside each
// status call; set it before Start.
class RecordingApiCB : public IKestrixApiCB, public hxtest::UpdateLog {
public:
    bool OnApiStatus(const StatusSnapshot* status) override {
        Record("status:" + status->strClientName, status);
        if (onStatus) onStatus();
        return true;
    }
    bool OnApiStatistics(const StatisticsSnapshot* stats) override {
        Record("stats:" + std::to_string(stats->uiUdpRequestCountV4));
        return true;
    }
    bool OnApiCommand(const char* command) override {
        Record(std::string("command:") + command);
        return true;
    }

    std::function<void()> onStatus;
};

// A listening agent and an API object, which connects to it at once; the
// callback outlives the object's service thread.
struct AgentAndApi {
    FakeAgent agent;
    RecordingApiCB callback;
    bool ok = false;
    CKestrixApiInterface api{ok};
};

class ApiInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.ok());
        CApiIpcMgr::SetTimingForTesting(2000, 200);
    }
    void TearDown() override { CApiIpcMgr::RestoreTiming(); }

    void ExpectLogged(const std::string& message, std::uint16_t type, const std::string& label) {
        const auto m = log.FindEvent(message);
        EXPECT_EQ(m.message, message);
        EXPECT_EQ(m.type, type) << message;
        EXPECT_EQ(m.label, label) << message;
    }
    // The agent took the module's connection and the module logged it.
    bool Connected(FakeAgent& agent) {
        return agent.WaitForConnections(1) &&
               WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 1; });
    }
    // The start of every test that forwards agent updates: the object made,
    // started with its callback, and connected.
    ::testing::AssertionResult StartConnected(AgentAndApi& s) {
        if (!s.agent.listening()) return ::testing::AssertionFailure() << "the agent's port is taken";
        if (!s.ok) return ::testing::AssertionFailure() << "the API object failed";
        if (!s.api.Start(&s.callback)) return ::testing::AssertionFailure() << "Start failed";
        if (!Connected(s.agent)) return ::testing::AssertionFailure() << "no connection";
        return ::testing::AssertionSuccess();
    }
    // Debug texts reach only the debugger output.
    void ExpectDebug(const std::string& message, const std::string& label) {
        bool found = false;
        for (const auto& m : log.DebugTexts()) {
            if (m.message != message) continue;
            found = true;
            EXPECT_EQ(m.label, label) << message;
        }
        EXPECT_TRUE(found) << message;
        EXPECT_EQ(log.CountEvents(message), 0u) << message;
    }

    hxtest::ScopedTestLog log;
};

// ---------------------------------------------------------------------------
// Interface table

using hxtest::InterfaceCase;

class InterfaceSupportTest : public ApiInterfaceTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceSupportTest, AnswersOnlyItsOwnNameAndVersion) {
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(api.IsInterfaceSupported(GetParam().name, GetParam().version), GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(Names, InterfaceSupportTest,
                         ::testing::Values(InterfaceCase{"Own", "com.corvath.halvex.velmor.api", 0, true},
                                           InterfaceCase{"OwnVersionOne", "com.corvath.halvex.velmor.api", 1, false},
                                           InterfaceCase{"Presentation", "com.corvath.halvex.presentation", 0, false},
                                           InterfaceCase{"OtherLetterCase", "com.corvath.halvex.velmor.API", 0, false},
                                           InterfaceCase{"TrailingBlank", "com.corvath.halvex.velmor.api ", 0, false},
                                           InterfaceCase{"Prefix", "com.corvath.halvex.velmor", 0, false},
                                           InterfaceCase{"Null", nullptr, 0, false}),
                         hxtest::InterfaceCaseName);

// ---------------------------------------------------------------------------
// Life cycle

TEST_F(ApiInterfaceTest, StartWithoutCallbackFailsAndStartsNoThread) {
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(api.Start(nullptr));
    ExpectLogged("Bad callback interface", kEventTypeError, "CKestrixApiInterface::Start");
    log.Clear();
    // A started thread would have to be stopped, and that is logged.
    EXPECT_TRUE(api.Stop());
    EXPECT_TRUE(log.Events().empty());
    EXPECT_TRUE(log.DebugTexts().empty());
}

TEST_F(ApiInterfaceTest, StopBeforeStartSucceedsSilently) {
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    log.Clear();
    EXPECT_TRUE(api.Stop());
    EXPECT_TRUE(log.Events().empty());
    EXPECT_TRUE(log.DebugTexts().empty());
}

TEST_F(ApiInterfaceTest, SecondStartWarnsAndReplacesTheCallback) {
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    RecordingApiCB first;
    RecordingApiCB second;
    ASSERT_TRUE(api.Start(&first));
    EXPECT_TRUE(api.Start(&second));
    ExpectLogged("Thread is already running", kEventTypeWarning, "CKestrixApiInterface::Start");

    ASSERT_TRUE(Connected(agent));
    ASSERT_TRUE(agent.Send(Status("x")));
    ASSERT_TRUE(WaitUntil([&] { return !second.Events().empty(); }));
    EXPECT_EQ(second.Events(), std::vector<std::string>{"status:x"});
    EXPECT_TRUE(first.Events().empty());
    EXPECT_EQ(log.CountDebug("Started io service thread"), 1u);
}

TEST_F(ApiInterfaceTest, StartAfterStopEndsAtOnceAndRunsNoHandler) {
    // Refused connects and a 1 ms delay keep the service busy all the time.
    CApiIpcMgr::SetTimingForTesting(2000, 1);
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    RecordingApiCB callback;
    ASSERT_TRUE(api.Start(&callback));
    ASSERT_TRUE(WaitUntil([&] { return callback.Statuses().size() >= 3; }));
    EXPECT_TRUE(api.Stop());
    ExpectDebug("Successfully stopped io service thread", "CKestrixApiInterface::Stop");
    const std::size_t statuses = callback.Statuses().size();
    const std::size_t attempts = log.CountEvents("Initiating IPC connection to agent...");

    EXPECT_TRUE(api.Start(&callback));
    ASSERT_TRUE(WaitUntil([&] { return log.CountDebug("io service thread exited") == 2; }));
    EXPECT_EQ(log.CountDebug("Started io service thread"), 2u);
    EXPECT_EQ(log.CountEvents("Thread is already running"), 0u);
    EXPECT_EQ(callback.Statuses().size(), statuses);
    EXPECT_EQ(log.CountEvents("Initiating IPC connection to agent..."), attempts);
    ExpectDebug("Started io service thread", "CKestrixApiInterface::ioServiceThread");
    ExpectDebug("io service thread exited", "CKestrixApiInterface::ioServiceThread");
}

TEST_F(ApiInterfaceTest, DestructionWithoutStartClosesTheConnectionUnrun) {
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    {
        bool ok = false;
        CKestrixApiInterface api(ok);
        ASSERT_TRUE(ok);
        // The connect is under way in the kernel; its handler waits for a thread.
        ASSERT_TRUE(agent.WaitForConnections(1));
    }
    EXPECT_TRUE(agent.WaitForPeerCloses(1));
    EXPECT_EQ(log.CountEvents("IPC connection to agent established"), 0u);
    // The manager went with it.
    bool ok = false;
    CKestrixApiInterface next(ok);
    EXPECT_TRUE(ok);
}

TEST_F(ApiInterfaceTest, SecondObjectIsUnusableAndLeavesTheFirstAlone) {
    AgentAndApi first;
    ASSERT_TRUE(StartConnected(first));

    bool secondOk = true;
    std::unique_ptr<CKestrixApiInterface> second(new CKestrixApiInterface(secondOk));
    EXPECT_FALSE(secondOk);
    ExpectLogged("CApiIpcMgr instance already initialized", kEventTypeError, "CApiIpcMgr::createSingletonInstance");
    ExpectLogged("CApiIpcMgr::createSingletonInstance failed", kEventTypeError,
                 "CKestrixApiInterface::CKestrixApiInterface");
    second.reset();

    ASSERT_TRUE(first.agent.Send(Status("still")));
    ASSERT_TRUE(WaitUntil([&] { return !first.callback.Events().empty(); }));
    EXPECT_EQ(first.callback.Events(), std::vector<std::string>{"status:still"});
    EXPECT_EQ(first.agent.Connections(), 1);
    EXPECT_EQ(first.agent.PeerCloses(), 0);
}

TEST_F(ApiInterfaceTest, ExceptionLeavingAJobEndsTheServiceThread) {
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    RecordingApiCB callback;
    callback.onStatus = [] { throw std::runtime_error("callback gave up"); };
    ASSERT_TRUE(api.Start(&callback));  // nothing listens: the failed connect reports at once
    ASSERT_TRUE(WaitUntil([&] { return log.CountDebug("io service thread exited") == 1; }));
    ExpectLogged("Caught io service thread exception - callback gave up", kEventTypeError,
                 "CKestrixApiInterface::ioServiceThread");
    EXPECT_EQ(callback.Statuses().size(), 1u);
    EXPECT_TRUE(api.Stop());
}

// Stop's second runs out while a job is inside the callback: Stop reports it,
// no further job runs, and the destructor does not wait any longer: the thread
// ends on its own with the service and the manager, which it destroys once the
// callback has returned. Its slot is free and its connection shut down at once.
TEST_F(ApiInterfaceTest, SlowCallbackOutlivesStopAndTheThreadEndsOnItsOwn) {
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    bool ok = false;
    auto* api = new CKestrixApiInterface(ok);
    ASSERT_TRUE(ok);

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    RecordingApiCB callback;
    callback.onStatus = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    ASSERT_TRUE(api->Start(&callback));
    ASSERT_TRUE(Connected(agent));
    // Two frames, two jobs: the second must never run.
    ASSERT_TRUE(agent.Send(Status("c1") + Status("c2")));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
    }

    EXPECT_FALSE(api->Stop());
    const auto failed = log.FindEvent("Failed to stop io service thread");
    EXPECT_EQ(failed.type, kEventTypeError);
    EXPECT_EQ(failed.label, "");  // plain form

    // The second is spent: the destructor's own Stop gives up at once.
    delete api;
    EXPECT_EQ(log.CountEvents("Failed to stop io service thread"), 2u);
    EXPECT_EQ(log.CountDebug("io service thread exited"), 0u) << "the thread is still in the callback";
    // Its connection ends at once; the manager itself lives on with the thread.
    EXPECT_TRUE(agent.WaitForPeerCloses(1)) << "the old connection is shut down";
    {
        bool nextOk = false;
        CKestrixApiInterface next(nextOk);
        EXPECT_TRUE(nextOk) << "the old thread does not hold the manager's slot";
    }

    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(WaitUntil([&] { return log.CountDebug("io service thread exited") == 1; }));
    EXPECT_EQ(callback.Events(), std::vector<std::string>{"status:c2"});
}

// Start returns once the thread runs, so a host that ends its process right
// after Start never catches the thread in its start-up.
TEST_F(ApiInterfaceTest, StartReturnsOnceTheThreadRuns) {
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    RecordingApiCB callback;
    ASSERT_TRUE(api.Start(&callback));
    EXPECT_EQ(log.CountDebug("Started io service thread"), 1u);
    EXPECT_TRUE(api.Stop());
}

// ---------------------------------------------------------------------------
// Forwarding

struct ForwardCase {
    const char* name;
    std::string bytes;                // one write, one read
    std::vector<std::string> events;  // IKestrixApiCB calls, in order
};

void PrintTo(const ForwardCase& c, std::ostream* os) { *os << c.name; }

const std::string kTwoCommands =
    Frame('C', R"({"Commands":[{"Command":"NotifyExitForUpdate"},{"Command":"NotifyExitForUpdate"}]})");

class ForwardingTest : public ApiInterfaceTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardingTest, HandsEachUpdateOnOnTheServiceThread) {
    AgentAndApi s;
    ASSERT_TRUE(StartConnected(s));
    ASSERT_TRUE(s.agent.Send(GetParam().bytes));
    WaitUntil([&] { return s.callback.Events().size() >= GetParam().events.size(); });

    EXPECT_EQ(s.callback.Events(), GetParam().events);
    const auto threads = s.callback.Threads();
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Updates, ForwardingTest,
    ::testing::Values(
        // Jobs copy the data when they run: both see the second frame.
        ForwardCase{"TwoStatusFramesInOneRead", Status("c1") + Status("c2"), {"status:c2", "status:c2"}},
        ForwardCase{"StatusBeforeStatistics",
                    Status("c1") + Frame('B', R"({"Dns4":{"Udp":{"ReqCnt":5}}})"),
                    {"status:c1", "stats:5"}},
        // Commands travel inside their jobs, one each.
        ForwardCase{"CommandsThenStatus",
                    kTwoCommands + Status("c3"),
                    {"command:NotifyExitForUpdate", "command:NotifyExitForUpdate", "status:c3"}}),
    [](const ::testing::TestParamInfo<ForwardCase>& info) { return info.param.name; });

TEST_F(ApiInterfaceTest, NotificationsAreLoggedBeforeTheyAreForwarded) {
    AgentAndApi s;
    ASSERT_TRUE(StartConnected(s));
    ASSERT_TRUE(s.agent.Send(Status("c1") + Frame('B', "{}") + kTwoCommands));
    ASSERT_TRUE(WaitUntil([&] { return s.callback.Events().size() == 4; }));
    ExpectDebug("Status update notification received from IPC", "CKestrixApiInterface::OnStatusUpdate");
    ExpectDebug("Statistics update notification received from IPC", "CKestrixApiInterface::OnStatisticsUpdate");
    ExpectDebug("Command (NotifyExitForUpdate) received from IPC", "CKestrixApiInterface::OnCommand");
    EXPECT_EQ(log.CountDebug("Command (NotifyExitForUpdate) received from IPC"), 2u);
}

TEST_F(ApiInterfaceTest, FailedConnectReachesTheCallbackAsUnavailable) {
    bool ok = false;
    CKestrixApiInterface api(ok);
    ASSERT_TRUE(ok);
    RecordingApiCB callback;
    ASSERT_TRUE(api.Start(&callback));
    ASSERT_TRUE(WaitUntil([&] { return !callback.Statuses().empty(); }));
    const StatusSnapshot s = callback.Statuses().front();
    EXPECT_EQ(s.AgentStatus, "agentUnavailable");
    // Everything else is the agent data as it was made.
    EXPECT_EQ(s.strV4ProtectionStatus, "open");
    EXPECT_EQ(s.strV6ProtectionStatus, "open");
    EXPECT_EQ(s.strV4IpBlockingStatus, "notProtected");
    EXPECT_EQ(s.strV6IpBlockingStatus, "notProtected");
    EXPECT_FALSE(s.bV4IpBlockingConnectionError);
    EXPECT_FALSE(s.bV6IpBlockingConnectionError);
    EXPECT_EQ(s.strClientName, "UnknownClient");
    EXPECT_EQ(s.strUserName, "UnknownUser");
    EXPECT_EQ(s.timeLastConnected, 0);
    EXPECT_FALSE(s.bLoggingEnabled);
    EXPECT_NE(callback.Threads().front(), std::this_thread::get_id());
}

}  // namespace
