// One manager per process: creation, refusal, release.

#include <thread>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "support/FakeAgent.h"

// Reaches the private constructor to make a manager that is not the singleton.
class CApiIpcMgrTestPeer {
public:
    static CApiIpcMgr* Construct(boost::asio::io_context& io, IApiIpcMgrCB* callback, bool& ok) {
        return new CApiIpcMgr(io, callback, ok);
    }
};

namespace {

using hxplat::kEventTypeError;
using hxtest::RecordingIpcCB;

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log.ok()); }

    void ExpectError(const std::string& message, const std::string& label) {
        const auto m = log.FindEvent(message);
        EXPECT_EQ(m.message, message);
        EXPECT_EQ(m.type, kEventTypeError);
        EXPECT_EQ(m.label, label);
    }

    hxtest::ScopedTestLog log;
    // Never run: no handler of these managers executes.
    boost::asio::io_context io;
    RecordingIpcCB callback;
};

TEST_F(SingletonTest, SecondCreationIsRefusedAndReleaseMakesRoomAgain) {
    CApiIpcMgr* first = nullptr;
    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &first));
    ASSERT_NE(first, nullptr);

    CApiIpcMgr* second = reinterpret_cast<CApiIpcMgr*>(&callback);  // must be overwritten
    EXPECT_FALSE(CApiIpcMgr::createSingletonInstance(io, &callback, &second));
    EXPECT_EQ(second, nullptr);
    ExpectError("CApiIpcMgr instance already initialized", "CApiIpcMgr::createSingletonInstance");
    EXPECT_EQ(log.CountEvents("Initiating IPC connection to agent..."), 1u);

    CApiIpcMgr::releaseInstance(first);
    CApiIpcMgr* third = nullptr;
    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &third));
    EXPECT_NE(third, nullptr);
    CApiIpcMgr::releaseInstance(third);
}

// An owner destroyed from inside its own job retires its manager: the slot is
// free at once, the retired manager goes later without touching the new one.
TEST_F(SingletonTest, RetiredManagerFreesTheSlotAndGoesLater) {
    CApiIpcMgr* retired = nullptr;
    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &retired));
    CApiIpcMgr::retireInstance(retired);
    CApiIpcMgr* next = nullptr;
    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &next));
    CApiIpcMgr::destroyRetiredInstance(retired);
    CApiIpcMgr* refused = nullptr;
    EXPECT_FALSE(CApiIpcMgr::createSingletonInstance(io, &callback, &refused));
    // Retiring what is not the singleton changes nothing.
    bool ok = false;
    CApiIpcMgr* foreign = CApiIpcMgrTestPeer::Construct(io, &callback, ok);
    CApiIpcMgr::retireInstance(foreign);
    EXPECT_FALSE(CApiIpcMgr::createSingletonInstance(io, &callback, &refused));
    CApiIpcMgr::destroyRetiredInstance(foreign);
    CApiIpcMgr::releaseInstance(next);
    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &next));
    CApiIpcMgr::releaseInstance(next);
}

TEST_F(SingletonTest, NullCallbackFailsCreationWithoutHoldingTheSingleton) {
    CApiIpcMgr* manager = nullptr;
    EXPECT_FALSE(CApiIpcMgr::createSingletonInstance(io, nullptr, &manager));
    EXPECT_EQ(manager, nullptr);
    ExpectError("bad callback interface", "CApiIpcMgr::CApiIpcMgr");
    ExpectError("CApiIpcMgr failed", "CApiIpcMgr::createSingletonInstance");
    EXPECT_EQ(log.CountEvents("Initiating IPC connection to agent..."), 0u);

    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &manager));
    CApiIpcMgr::releaseInstance(manager);
}

TEST_F(SingletonTest, ReleasingAForeignManagerDestroysItAndLeavesTheCount) {
    // Made while nothing listens, and never run, so it holds no connection.
    CApiIpcMgr* singleton = nullptr;
    ASSERT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &singleton));

    hxtest::FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    boost::asio::io_context otherIo;
    RecordingIpcCB otherCallback;
    bool ok = false;
    CApiIpcMgr* foreign = CApiIpcMgrTestPeer::Construct(otherIo, &otherCallback, ok);
    ASSERT_TRUE(ok);
    otherCallback.attach(foreign);
    {
        auto work = boost::asio::make_work_guard(otherIo);
        std::thread runner([&] { otherIo.run(); });
        const bool connected =
            hxtest::WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 1; });
        otherIo.stop();
        runner.join();
        ASSERT_TRUE(connected);
    }
    // The log line is the module's side of the connect: the agent's accept may
    // still be on its way.
    ASSERT_TRUE(agent.WaitForConnections(1));
    ASSERT_EQ(agent.Connections(), 1);

    CApiIpcMgr::releaseInstance(foreign);
    // Its socket went with it.
    EXPECT_TRUE(agent.WaitForPeerCloses(1));

    // The singleton still counts its one reference.
    CApiIpcMgr* refused = nullptr;
    EXPECT_FALSE(CApiIpcMgr::createSingletonInstance(io, &callback, &refused));
    CApiIpcMgr::releaseInstance(singleton);
    CApiIpcMgr* again = nullptr;
    EXPECT_TRUE(CApiIpcMgr::createSingletonInstance(io, &callback, &again));
    CApiIpcMgr::releaseInstance(again);
}

}  // namespace
