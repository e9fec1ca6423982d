// A host that stops, unbinds, restarts or disposes of the plug-in from inside a
// call the plug-in made into it on the service thread: here, inside SendNotice
// of the "quit" notice. Nothing may wait for its own thread, and nothing may be
// freed while the call chain below the host still uses it.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "api/KestrixApiInterface.h"
#include "hxvelmor/Plugin.h"
#include "support/FakeAgent.h"

namespace {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::HostEvent;
using hxtest::WaitUntil;

const std::string kExitCommand = Frame('C', R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})");
const std::string kStatus = Frame('A', R"({"AgentStatus":"ok","ClientName":"after-restart"})");

// Runs `calls` on the plug-in from inside SendNotice of the first "quit"
// notice and records, in order, what each answered ("Stop:0"), every
// PluginStopped, and "returned" when its SendNotice returns.
class ReentrantHost : public hxtest::FakeHost {
public:
    void Arm(CKestrixPresentationPlugin* plugin, std::vector<std::string> calls) {
        m_pPlugin = plugin;
        m_calls = std::move(calls);
    }

    int SendNotice(int moduleHandle, const char* noticeXml) override {
        FakeHost::SendNotice(moduleHandle, noticeXml);
        if (m_bFired || hxtest::ReadNotice(noticeXml).RootAttribute("type") != "quit") return 0;
        m_bFired = true;
        m_serviceThread = hxplat::CurrentThreadId();
        for (const std::string& call : m_calls) Record(call + ":" + std::to_string(Call(call)));
        Record("returned");
        return 0;
    }

    int PluginStopped(int moduleHandle) override {
        FakeHost::PluginStopped(moduleHandle);
        Record("PluginStopped");
        return 0;
    }

    std::vector<std::string> Seen() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    std::uint32_t ServiceThread() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_serviceThread;
    }

private:
    int Call(const std::string& call) {
        if (call == "Stop") return m_pPlugin->Stop();
        if (call == "Uninit") return m_pPlugin->Uninit();
        if (call == "Start") return m_pPlugin->Start();
        if (call == "DisposePlugin") return DisposePlugin(m_pPlugin) ? 1 : 0;
        ADD_FAILURE() << "no such call: " << call;
        return -100;
    }
    void Record(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(what);
    }

    CKestrixPresentationPlugin* m_pPlugin = nullptr;
    std::vector<std::string> m_calls;
    bool m_bFired = false;  // service thread only

    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
    std::uint32_t m_serviceThread = 0;
};

struct ReentryCase {
    const char* name;
    std::vector<std::string> calls;  // made from inside SendNotice of the quit notice
    std::vector<std::string> seen;   // what the host saw, in order, once all is over
    bool restarted;                  // a new API object connects and shows the agent's status
    bool disposed;                   // the host has no object left to wind down
};

void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

class ReentrantHostCalls : public hxtest::PresentationTest, public ::testing::WithParamInterface<ReentryCase> {
protected:
    // Every service thread that started has ended.
    bool ServiceThreadsEnded() const {
        return log.CountDebug("io service thread exited") == log.CountDebug("Started io service thread");
    }

    ReentrantHost reentrant;
};

TEST_P(ReentrantHostCalls, FromInsideTheQuitNotice) {
    const ReentryCase& c = GetParam();
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    auto* plugin = new CKestrixPresentationPlugin();
    ASSERT_EQ(plugin->Init(&context, hxtest::kModuleHandle, &reentrant, &reentrant), PluginResult::Ok);
    reentrant.Arm(plugin, c.calls);
    ASSERT_EQ(plugin->Start(), PluginResult::Ok);
    ASSERT_TRUE(agent.WaitForConnections(1));

    ASSERT_TRUE(agent.Send(kExitCommand));
    ASSERT_TRUE(WaitUntil([&] {
        const auto seen = reentrant.Seen();
        return std::find(seen.begin(), seen.end(), "returned") != seen.end();
    })) << ::testing::PrintToString(reentrant.Seen());

    if (c.restarted) {
        // The new API object connects on a thread of its own and shows what the agent says.
        ASSERT_TRUE(agent.WaitForConnections(2));
        ASSERT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 2; }));
        const std::size_t before = reentrant.NoticeCount();
        ASSERT_TRUE(agent.Send(kStatus));
        ASSERT_TRUE(reentrant.WaitForNoticeContaining("after-restart", before));
        // All four of that status, before the wind-down's Stop cuts anything off.
        ASSERT_TRUE(reentrant.WaitForNotices(before + 4));
        const auto notices = reentrant.Notices();
        EXPECT_NE(notices.back().threadId, reentrant.ServiceThread());
    }
    if (!c.disposed) {
        // The host winds down what is left, from its own thread.
        if (plugin->IsStarted()) {
            EXPECT_EQ(plugin->Stop(), PluginResult::Ok);
        }
        if (plugin->IsInitialized()) {
            EXPECT_EQ(plugin->Uninit(), PluginResult::Ok);
        }
        EXPECT_TRUE(DisposePlugin(plugin));
    }
    EXPECT_TRUE(WaitUntil([&] { return ServiceThreadsEnded(); }));
    // After a restart the agent itself drops the old connection once the new
    // one comes, unless the module closed it first: at least the last one is
    // closed by the module.
    EXPECT_TRUE(agent.WaitForPeerCloses(1));
    EXPECT_EQ(reentrant.Seen(), c.seen);

    // Once stopped the plug-in is silent: only a Start's four setup notices,
    // and what the restarted link shows, follow the first stop report.
    const auto events = reentrant.Events();
    std::size_t noticesAfterStop = 0;
    bool stopped = false;
    for (const HostEvent& e : events) {
        if (e.kind == HostEvent::Kind::PluginStopped) stopped = true;
        if (stopped && e.kind == HostEvent::Kind::Notice) ++noticesAfterStop;
    }
    const bool started = std::find(c.calls.begin(), c.calls.end(), "Start") != c.calls.end();
    EXPECT_EQ(noticesAfterStop, (started ? 4u : 0u) + (c.restarted ? 4u : 0u));
    EXPECT_EQ(events.back().kind, HostEvent::Kind::PluginStopped);
    EXPECT_EQ(log.EventMessages(hxplat::kEventTypeError), std::vector<std::string>{});

    // The process's one agent connection is free again.
    bool ok = false;
    {
        CKestrixApiInterface api(ok);
        EXPECT_TRUE(ok);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReentrantHostCalls,
    ::testing::Values(
        // Stop reports to the host before it returns.
        ReentryCase{"Stop", {"Stop"}, {"PluginStopped", "Stop:0", "returned"}, false, false},
        ReentryCase{
            "StopUninit", {"Stop", "Uninit"}, {"PluginStopped", "Stop:0", "Uninit:0", "returned"}, false, false},
        ReentryCase{
            "UninitWhileStartedIsRefused", {"Uninit"}, {"Uninit:-10", "returned", "PluginStopped"}, false, false},
        ReentryCase{"StopStart",
                    {"Stop", "Start"},
                    {"PluginStopped", "Stop:0", "Start:0", "returned", "PluginStopped"},
                    true,
                    false},
        // The object is stopped before DisposePlugin returns; only its memory
        // waits until SendNotice has returned.
        ReentryCase{"DisposePlugin", {"DisposePlugin"}, {"PluginStopped", "DisposePlugin:1", "returned"}, false, true},
        ReentryCase{"StopUninitDisposePlugin",
                    {"Stop", "Uninit", "DisposePlugin"},
                    {"PluginStopped", "Stop:0", "Uninit:0", "DisposePlugin:1", "returned"},
                    false,
                    true},
        ReentryCase{"StopStartDisposePlugin",
                    {"Stop", "Start", "DisposePlugin"},
                    {"PluginStopped", "Stop:0", "Start:0", "PluginStopped", "DisposePlugin:1", "returned"},
                    false,
                    true}),
    [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

}  // namespace
