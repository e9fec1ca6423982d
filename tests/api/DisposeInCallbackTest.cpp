// A host that made an API object of its own disposes of it from inside the
// object's own status callback, on the service thread: DisposePlugin deletes
// it there and then. Once it has returned the process's one connection manager
// slot is free and the agent sees the connection end, while the callback is
// still running; the thread ends on its own once the callback returns, and no
// further callback comes.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "api/KestrixApiInterface.h"
#include "hxvelmor/Plugin.h"
#include "ipc/ApiIpcMgr.h"
#include "support/FakeAgent.h"
#include "support/TestLog.h"

namespace {

using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::WaitUntil;

// What must happen comes within this.
constexpr std::chrono::seconds kWaitBound{20};

class DisposingCallback : public IKestrixApiCB {
public:
    bool OnApiStatus(const StatusSnapshot*) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_calls;
        if (m_pApi == nullptr) return true;
        m_bDisposed = DisposePlugin(m_pApi);
        m_pApi = nullptr;
        m_changed.notify_all();
        // The host goes on inside its callback for a while.
        m_changed.wait_for(lock, kWaitBound, [this] { return m_bReleased; });
        return true;
    }
    bool OnApiStatistics(const StatisticsSnapshot*) override { return true; }
    bool OnApiCommand(const char*) override { return true; }

    void Arm(CKestrixApiInterface* api) { m_pApi = api; }
    bool WaitUntilDisposed() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWaitBound, [this] { return m_bDisposed; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_changed.notify_all();
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CKestrixApiInterface* m_pApi = nullptr;
    bool m_bDisposed = false;
    bool m_bReleased = false;
    int m_calls = 0;
};

TEST(ApiDisposeInCallback, TheSlotIsFreeAndTheConnectionEndsBeforeTheCallbackReturns) {
    hxtest::ScopedTestLog log;
    ASSERT_TRUE(log.ok());
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    bool ok = false;
    auto* api = new CKestrixApiInterface(ok);
    ASSERT_TRUE(ok);
    DisposingCallback callback;
    callback.Arm(api);
    ASSERT_TRUE(api->Start(&callback));
    ASSERT_TRUE(agent.WaitForConnections(1));
    ASSERT_TRUE(agent.Send(Frame('A', R"({"ClientName":"c1"})")));
    ASSERT_TRUE(callback.WaitUntilDisposed());

    // Still inside the callback.
    EXPECT_TRUE(agent.WaitForPeerCloses(1));
    {
        bool nextOk = false;
        CKestrixApiInterface next(nextOk);
        EXPECT_TRUE(nextOk) << "the disposed object holds the manager's slot";
    }
    callback.Release();
    EXPECT_TRUE(WaitUntil([&] { return log.CountDebug("io service thread exited") == 1; }));
    EXPECT_EQ(callback.Calls(), 1);
}

}  // namespace
