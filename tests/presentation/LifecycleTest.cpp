// How an agent update in progress ends when the host stops or disposes of the
// plug-in meanwhile. Stop lets the update finish when the host call it is in
// returns in time, and cuts it at the end of its second when that call cannot
// return (the host's GUI thread, which would serve it, is the one in Stop):
// either way nothing begins after PluginStopped. DisposePlugin from inside a
// host call on the service thread does at once all that the host may count on:
// nothing more reaches the host, a new object connects, the module may be
// unloaded. (Process exit under such a thread: tests/exit, a program of its own.)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "GuiHostRig.h"
#include "api/KestrixApiInterface.h"
#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"
#include "platform/Platform.h"
#include "support/FakeAgent.h"
#include "support/LoadedModule.h"
#include "support/MarshallingHost.h"
#include "support/ModuleProbe.h"
#include "support/Sanitizers.h"

namespace {

using namespace std::chrono_literals;
using hxtest::CallsAfter;
using hxtest::CallsOfAfterStopReport;
using hxtest::Describe;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::kCallBound;
using hxtest::MarshallingHost;
using hxtest::Timed;
using hxtest::WaitUntil;
using Marshal = MarshallingHost::Marshal;

const std::string kExitCommand = Frame('C', R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})");

// The host the update meets: the notice under way takes 300 ms to draw (the
// rest none); it is handed to the GUI thread; or it takes longer than Stop's
// second.
enum class HostKind { Slow, Marshalled, Outlasting };
// How the plug-in ends: Stop on the GUI thread; or DisposePlugin from inside the
// notice under way, after which the host keeps running, makes a new object at
// once, or unloads the module at once.
enum class Ending { Stop, DisposeThenRun, DisposeThenNewObject, DisposeThenUnload };

struct LifeCase {
    const char* name;
    const std::string* update;
    std::size_t updateNotices;  // notices of the whole update
    HostKind host;
    Ending ending;
};

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<MarshallingHost> MakeHost(HostKind kind) {
    switch (kind) {
        case HostKind::Slow: return std::make_unique<MarshallingHost>(Marshal::Nothing, 300ms, 1);
        case HostKind::Marshalled: return std::make_unique<MarshallingHost>(Marshal::Notices);
        case HostKind::Outlasting: break;
    }
    return std::make_unique<MarshallingHost>(Marshal::Nothing, 2000ms, 1);
}

std::size_t NoticesOf(const std::vector<MarshallingHost::Entry>& entries, std::uint32_t thread) {
    std::size_t n = 0;
    for (const auto& e : entries) n += !e.mark && e.what == "SendNotice" && e.threadId == thread ? 1 : 0;
    return n;
}

// Holds the host's call on the service thread after the host's own action in
// it, until the test lets it go.
class Release {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, hxtest::kDefaultWait, [this] { return m_bReleased; });
    }
    void Now() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bReleased = false;
};

class Lifecycle : public hxtest::GuiThreadHostFixture, public ::testing::WithParamInterface<LifeCase> {
protected:
    void StopInFlight(const LifeCase& c);
    void DisposeInCallback(const LifeCase& c);
};

void Lifecycle::StopInFlight(const LifeCase& c) {
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    const auto host = MakeHost(c.host);
    const bool marshalled = c.host == HostKind::Marshalled;
    CKestrixPresentationPlugin* plugin = StartedAndCaught(agent, *host, marshalled, *c.update);
    const std::uint32_t serviceThread = host->FirstForeignCaller();
    ASSERT_NE(serviceThread, 0u);

    host->Mark("call Stop");
    const Timed stop = hxtest::TimedCall(*host, [&] { return plugin->Stop(); });
    std::printf("[ figures  ] %s: Stop %lld ms\n", c.name, static_cast<long long>(stop.took.count()));
    EXPECT_EQ(stop.result, PluginResult::Ok);
    EXPECT_LE(stop.took, kCallBound);
    const bool cut = c.host != HostKind::Slow;
    if (cut) {
        EXPECT_GE(log.CountEvents("Failed to stop io service thread"), 1u);
        // The agent sees the connection end while the thread is still inside
        // its host call, before any new Start could connect.
        EXPECT_TRUE(agent.WaitForPeerCloses(1));
        if (marshalled) {
            EXPECT_EQ(host->Queued(), 1u) << "the old thread is still inside its host call";
        }
    } else {
        EXPECT_EQ(log.CountDebug("Successfully stopped io service thread"), 1u);
    }
    host->Mark("call Uninit");
    EXPECT_EQ(plugin->Uninit(), PluginResult::Ok);
    // The GUI thread is free again: the call under way returns and the thread ends.
    EXPECT_TRUE(WaitUntil([&] {
        host->ServeQueue();
        return ServiceThreadsEnded();
    }));

    const auto entries = host->Entries();
    const std::size_t notices = NoticesOf(entries, serviceThread);
    std::printf("[ figures  ] %s: %zu of the update's %zu notices\n", c.name, notices, c.updateNotices);
    EXPECT_EQ(notices, cut ? 1u : c.updateNotices) << Describe(entries);
    EXPECT_EQ(host->PluginStoppedCount(), 1);
    EXPECT_EQ(CallsOfAfterStopReport(entries, serviceThread), 0u) << Describe(entries);
    EXPECT_EQ(CallsAfter(entries, "call Uninit").size(), 0u) << Describe(entries);
    if (c.update == &kExitCommand) {
        EXPECT_EQ(host->WaitForNoticeContaining("\"quit\"", 0, 0ms), !cut) << "the quit notice";
    }
    EXPECT_TRUE(DisposePlugin(plugin));
}

void Lifecycle::DisposeInCallback(const LifeCase& c) {
    const bool unload = c.ending == Ending::DisposeThenUnload;
    if (unload && hxtest::kThreadSanitizer) {
        GTEST_SKIP() << "ThreadSanitizer does not see the C library hand the module over from a thread that has "
                        "ended to the dlclose that unloads it (ModuleLifetimeTest.cpp)";
    }
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    const auto host = MakeHost(c.host);
    // The module as a host loads it, or the plug-in linked into this suite.
    std::unique_ptr<hxtest::LoadedModule> module;
    CreatePluginFn create = &CreatePlugin;
    DisposePluginFn dispose = &DisposePlugin;
    if (unload) {
        module = std::make_unique<hxtest::LoadedModule>(HX_MODULE_PATH);
        ASSERT_TRUE(module->IsLoaded()) << module->Error();
        create = module->Find<CreatePluginFn>("CreatePlugin");
        dispose = module->Find<DisposePluginFn>("DisposePlugin");
        ASSERT_NE(create, nullptr);
        ASSERT_NE(dispose, nullptr);
    }
    auto* plugin = static_cast<IPresentationPlugin*>(create(hxplugin::kPresentationInterface));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->Init(&context, hxtest::kModuleHandle, host.get(), host.get()), PluginResult::Ok);

    Release release;
    std::mutex mutex;
    bool disposed = false;
    bool answer = false;
    host->ActInNextForeignNotice([&] {
        const bool result = dispose(plugin);
        host->Mark("disposed");
        {
            std::lock_guard<std::mutex> lock(mutex);
            answer = result;
            disposed = true;
        }
        release.Wait();
    });
    ASSERT_EQ(plugin->Start(), PluginResult::Ok);
    ASSERT_TRUE(agent.WaitForConnections(1));
    ASSERT_TRUE(agent.Send(*c.update));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return disposed;
    }));
    const std::uint32_t serviceThread = host->FirstForeignCaller();
    EXPECT_TRUE(answer);
    // While the thread is still inside the host's call: its connection has
    // ended, and the host's next step is safe.
    EXPECT_TRUE(agent.WaitForPeerCloses(1));
    CKestrixPresentationPlugin* next = nullptr;
    if (c.ending == Ending::DisposeThenNewObject) {
        next = new CKestrixPresentationPlugin();
        EXPECT_EQ(next->Init(&context, hxtest::kModuleHandle, host.get(), host.get()), PluginResult::Ok);
        EXPECT_EQ(next->Start(), PluginResult::Ok);
        EXPECT_TRUE(agent.WaitForConnections(2));
        EXPECT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 2; }));
    }
    if (unload) {
        module.reset();
        EXPECT_TRUE(hxtest::ModuleIsLoaded(HX_MODULE_PATH)) << "unloaded under its own thread";
    }
    release.Now();
    if (unload) {
        // Once the thread has left the module's code, nothing holds it.
        EXPECT_TRUE(WaitUntil([] { return !hxtest::ModuleIsLoaded(HX_MODULE_PATH); }));
    } else {
        EXPECT_TRUE(WaitUntil([&] { return log.CountDebug("io service thread exited") >= 1; }));
    }
    if (next != nullptr) {
        // The new object shows what the agent says.
        const std::size_t before = host->NoticeCount();
        EXPECT_TRUE(agent.Send(*c.update));
        EXPECT_TRUE(host->WaitForNotices(before + c.updateNotices));
        WindDown(next);
    }

    const auto entries = host->Entries();
    std::size_t oldAfter = 0;
    for (const auto& e : CallsAfter(entries, "disposed")) oldAfter += e.threadId == serviceThread ? 1 : 0;
    std::printf("[ figures  ] %s: %zu host calls of the old thread after DisposePlugin\n", c.name, oldAfter);
    EXPECT_EQ(oldAfter, 0u) << Describe(entries);
    if (next == nullptr) {
        EXPECT_EQ(CallsAfter(entries, "disposed").size(), 0u) << Describe(entries);
    }
    // The stop report came from DisposePlugin itself, before it returned.
    std::size_t reportsBefore = 0;
    for (const auto& e : entries) {
        if (e.mark && e.what == "disposed") break;
        reportsBefore += !e.mark && e.what == "PluginStopped" ? 1 : 0;
    }
    EXPECT_EQ(reportsBefore, 1u) << Describe(entries);
}

TEST_P(Lifecycle, WhatTheUpdateInProgressStillDoes) {
    const LifeCase& c = GetParam();
    if (c.ending == Ending::Stop) {
        StopInFlight(c);
    } else {
        DisposeInCallback(c);
    }
    // The process's one agent connection is free again.
    bool ok = false;
    {
        CKestrixApiInterface api(ok);
        EXPECT_TRUE(ok);
    }
}

const std::string* const kStatusUpdate = &hxtest::kGuiStatus;

INSTANTIATE_TEST_SUITE_P(
    Table, Lifecycle,
    ::testing::Values(
        // Stop mid-status and mid-command: the whole update, or nothing begun after PluginStopped.
        LifeCase{"StopMidStatus_HostReturns", kStatusUpdate, 4, HostKind::Slow, Ending::Stop},
        LifeCase{"StopMidStatus_HostMarshals", kStatusUpdate, 4, HostKind::Marshalled, Ending::Stop},
        LifeCase{"StopMidCommand_HostReturns", &kExitCommand, 2, HostKind::Slow, Ending::Stop},
        LifeCase{"StopMidCommand_HostMarshals", &kExitCommand, 2, HostKind::Marshalled, Ending::Stop},
        // Labelled slow: the notice under way outlasts Stop's second.
        LifeCase{"StopMidStatus_HostOutlasts", kStatusUpdate, 4, HostKind::Outlasting, Ending::Stop},
        // DisposePlugin from inside the first notice of a status.
        LifeCase{"DisposeInCallback_HostRuns", kStatusUpdate, 4, HostKind::Slow, Ending::DisposeThenRun},
        LifeCase{"DisposeInCallback_NewObject", kStatusUpdate, 4, HostKind::Slow, Ending::DisposeThenNewObject},
        LifeCase{"DisposeInCallback_Unload", kStatusUpdate, 4, HostKind::Slow, Ending::DisposeThenUnload}),
    [](const ::testing::TestParamInfo<LifeCase>& info) { return info.param.name; });

}  // namespace
