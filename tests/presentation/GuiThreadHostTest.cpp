// A host that hands our notices (or our texts) to its GUI thread and waits
// there, while that same GUI thread stops, unbinds, restarts or disposes of the
// plug-in: the service thread then waits for the very thread that calls us.
// Every call must come back within its bound, and once stopped the plug-in
// calls the host no more. The host also comes slow: each notice takes its time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "api/KestrixApiInterface.h"
#include "hxvelmor/Plugin.h"
#include "support/FakeAgent.h"
#include "support/MarshallingHost.h"

namespace {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::MarshallingHost;
using hxtest::WaitUntil;
using Clock = std::chrono::steady_clock;
using Marshal = MarshallingHost::Marshal;

const std::string kStatus = Frame('A', R"({"AgentStatus":"ok","ClientName":"c1"})");
// Stop's one second, and a little for the machine.
constexpr auto kCallBound = 1100ms;
// How long a call may keep the GUI thread before the test serves the host's
// queue from another thread, so that a call that would wait for ever fails
// instead of hanging the suite.
constexpr auto kRescueAfter = 5s;

// What a case's call answered and how long it took.
struct Timed {
    int result;
    std::chrono::milliseconds took;
};

// Runs `call` on this thread, the host's GUI thread. If it has not returned
// after kRescueAfter, the host's queue is served from elsewhere until it does.
Timed TimedCall(MarshallingHost& host, const std::function<int()>& call) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread rescuer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, kRescueAfter, [&] { return done; })) return;
        while (!done) {
            lock.unlock();
            host.ServeQueue();
            lock.lock();
            changed.wait_for(lock, 20ms, [&] { return done; });
        }
    });
    const auto begin = Clock::now();
    const int result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    rescuer.join();
    return {result, took};
}

int Call(CKestrixPresentationPlugin*& plugin, const std::string& name) {
    if (name == "Stop") return plugin->Stop();
    if (name == "Uninit") return plugin->Uninit();
    if (name == "Start") return plugin->Start();
    if (name == "DisposePlugin") {
        const bool disposed = DisposePlugin(plugin);
        plugin = nullptr;
        return disposed ? 1 : 0;
    }
    ADD_FAILURE() << "no such call: " << name;
    return -100;
}

std::string MarshalName(Marshal m) {
    return m == Marshal::Notices ? "Notices" : m == Marshal::Texts ? "Texts" : "Nothing";
}

}  // namespace

namespace hxtest {
void PrintTo(MarshallingHost::Marshal m, std::ostream* os) { *os << MarshalName(m); }
}  // namespace hxtest

namespace {

// What the host saw after the mark `mark` (the first one of that text), calls only.
std::vector<MarshallingHost::Entry> CallsAfter(const std::vector<MarshallingHost::Entry>& entries,
                                               const std::string& mark) {
    std::vector<MarshallingHost::Entry> after;
    bool seen = false;
    for (const auto& e : entries) {
        if (e.mark && e.what == mark) seen = true;
        else if (seen && !e.mark) after.push_back(e);
    }
    return after;
}

std::string Describe(const std::vector<MarshallingHost::Entry>& entries) {
    std::string text;
    for (const auto& e : entries) text += (e.mark ? "[" + e.what + "]" : e.what) + " ";
    return text;
}

class GuiThreadHostFixture : public hxtest::PresentationTest {
protected:
    bool ServiceThreadsEnded() const {
        return log.CountDebug("io service thread exited") == log.CountDebug("Started io service thread");
    }
    // A started plug-in, connected to the agent, whose service thread is inside
    // the first host call of an agent status.
    CKestrixPresentationPlugin* StartedAndCaught(FakeAgent& agent, MarshallingHost& guiHost, bool marshalled) {
        auto* started = new CKestrixPresentationPlugin();
        EXPECT_EQ(started->Init(&context, hxtest::kModuleHandle, &guiHost, &guiHost), PluginResult::Ok);
        EXPECT_EQ(started->Start(), PluginResult::Ok);
        EXPECT_TRUE(agent.WaitForConnections(1));
        EXPECT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 1; }));
        EXPECT_TRUE(agent.Send(kStatus));
        EXPECT_TRUE(marshalled ? guiHost.WaitUntilQueued() : guiHost.WaitUntilNoticeFromElsewhere());
        return started;
    }
    // What is left of a plug-in that a case did not dispose of, wound down as a
    // host does it, once the host has served its queue.
    void WindDown(CKestrixPresentationPlugin* left) {
        if (left == nullptr) return;
        if (left->IsStarted()) {
            EXPECT_EQ(left->Stop(), PluginResult::Ok);
        }
        if (left->IsInitialized()) {
            EXPECT_EQ(left->Uninit(), PluginResult::Ok);
        }
        EXPECT_TRUE(DisposePlugin(left));
    }
};

// ---------------------------------------------------------------------------
// The GUI thread calls the plug-in while the service thread waits for it.

struct GuiCase {
    const char* name;
    std::vector<std::string> calls;  // made on the GUI thread, in order
    std::vector<int> results;        // what each answers (DisposePlugin: 1 for true)
};

void PrintTo(const GuiCase& c, std::ostream* os) { *os << c.name; }

class GuiThreadCalls : public GuiThreadHostFixture,
                       public ::testing::WithParamInterface<std::tuple<GuiCase, Marshal>> {};

TEST_P(GuiThreadCalls, EveryCallReturnsInTimeAndNothingFollowsTheStop) {
    const GuiCase& c = std::get<0>(GetParam());
    const Marshal marshal = std::get<1>(GetParam());
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    MarshallingHost guiHost(marshal);
    CKestrixPresentationPlugin* plugin = StartedAndCaught(agent, guiHost, true);
    const std::uint32_t serviceThread = guiHost.FirstForeignCaller();
    ASSERT_NE(serviceThread, 0u);
    ASSERT_NE(serviceThread, guiHost.GuiThread());

    const auto has = [&](const char* name) { return std::find(c.calls.begin(), c.calls.end(), name) != c.calls.end(); };
    bool stopped = false;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        const std::string& name = c.calls[i];
        guiHost.Mark("call " + name);
        const Timed t = TimedCall(guiHost, [&] { return Call(plugin, name); });
        guiHost.Mark("returned " + name);
        std::printf("[ timing   ] %s/%s: %s %lld ms\n", c.name, MarshalName(marshal).c_str(), name.c_str(),
                    static_cast<long long>(t.took.count()));
        EXPECT_EQ(t.result, c.results[i]) << name;
        EXPECT_LE(t.took, kCallBound) << name;
        stopped = stopped || (name == "Stop" && t.result == PluginResult::Ok) || name == "DisposePlugin";
    }

    if (has("Start") && stopped) {
        // The new API object connects on a thread of its own while the old one
        // still waits for the GUI thread.
        EXPECT_TRUE(agent.WaitForConnections(2));
        EXPECT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 2; }));
        EXPECT_EQ(guiHost.Queued(), 1u) << "the old thread is still inside its host call";
    }

    // The GUI thread is free again and serves its queue: a stopped service
    // thread then ends; one that was never stopped finishes its update.
    const std::size_t statusNotices = 4;
    EXPECT_TRUE(WaitUntil([&] {
        guiHost.ServeQueue();
        if (!stopped) return guiHost.NoticeCount() >= 4 + statusNotices;
        return log.CountDebug("io service thread exited") >= 1;
    })) << Describe(guiHost.Entries());

    const auto entries = guiHost.Entries();
    int pluginStops = 0;
    for (const auto& e : entries) pluginStops += !e.mark && e.what == "PluginStopped" ? 1 : 0;
    EXPECT_EQ(pluginStops, stopped ? 1 : 0) << Describe(entries);
    if (stopped) {
        // The call in progress began before the GUI thread's first call; the old
        // service thread made none after it.
        std::size_t fromOldThread = 0;
        for (const auto& e : CallsAfter(entries, "call " + c.calls.front()))
            fromOldThread += e.threadId == serviceThread ? 1 : 0;
        EXPECT_EQ(fromOldThread, 0u) << "host calls from the stopped thread: " << Describe(entries);
        // After the stop report, only a Start's own setup notices, on the GUI thread.
        std::size_t afterStopReport = 0;
        bool inStart = false;
        bool reported = false;
        for (const auto& e : entries) {
            if (e.mark) {
                inStart = e.what == "call Start";
                continue;
            }
            if (reported && !(inStart && e.threadId == guiHost.GuiThread())) ++afterStopReport;
            reported = reported || e.what == "PluginStopped";
        }
        EXPECT_EQ(afterStopReport, 0u) << "host calls after PluginStopped: " << Describe(entries);
    }
    // Once unbound or disposed of, the plug-in calls the host not at all.
    for (const char* unbinding : {"Uninit", "DisposePlugin"}) {
        if (!stopped || !has(unbinding)) continue;
        EXPECT_EQ(CallsAfter(entries, std::string("returned ") + unbinding).size(), 0u)
            << unbinding << ": " << Describe(entries);
    }

    const std::size_t before = guiHost.Entries().size();
    WindDown(plugin);
    EXPECT_TRUE(WaitUntil([&] { return ServiceThreadsEnded(); }));
    if (has("DisposePlugin")) {
        EXPECT_EQ(guiHost.Entries().size(), before) << "nothing reaches the host after DisposePlugin";
    }
    // The process's one agent connection is free again.
    bool ok = false;
    {
        CKestrixApiInterface api(ok);
        EXPECT_TRUE(ok);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuiThreadCalls,
    ::testing::Combine(
        ::testing::Values(GuiCase{"Stop", {"Stop"}, {PluginResult::Ok}},
                          GuiCase{"StopUninit", {"Stop", "Uninit"}, {PluginResult::Ok, PluginResult::Ok}},
                          GuiCase{"StopStart", {"Stop", "Start"}, {PluginResult::Ok, PluginResult::Ok}},
                          GuiCase{"StopDisposePlugin", {"Stop", "DisposePlugin"}, {PluginResult::Ok, 1}},
                          GuiCase{"StopUninitDisposePlugin",
                                  {"Stop", "Uninit", "DisposePlugin"},
                                  {PluginResult::Ok, PluginResult::Ok, 1}},
                          GuiCase{"DisposePlugin", {"DisposePlugin"}, {1}},
                          // Refused while started, at once.
                          GuiCase{"Uninit", {"Uninit"}, {PluginResult::OperationFailed}},
                          GuiCase{"Start", {"Start"}, {PluginResult::OperationFailed}}),
        ::testing::Values(Marshal::Notices, Marshal::Texts)),
    [](const ::testing::TestParamInfo<std::tuple<GuiCase, Marshal>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + MarshalName(std::get<1>(info.param));
    });

// ---------------------------------------------------------------------------
// A slow host: each notice from the service thread takes its time to draw.

struct SlowCase {
    const char* name;
    std::chrono::milliseconds noticeTime;
    bool threadEndsWithinStop;  // the notice under way returns within Stop's second
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowHost : public GuiThreadHostFixture, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowHost, StopWaitsOnlyForTheNoticeUnderWay) {
    const SlowCase& c = GetParam();
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    MarshallingHost slowHost(Marshal::Nothing, c.noticeTime);
    CKestrixPresentationPlugin* plugin = StartedAndCaught(agent, slowHost, false);
    const std::uint32_t serviceThread = slowHost.FirstForeignCaller();
    ASSERT_NE(serviceThread, 0u);

    for (const char* name : {"Stop", "Uninit", "DisposePlugin"}) {
        slowHost.Mark(std::string("call ") + name);
        const Timed t = TimedCall(slowHost, [&] { return Call(plugin, name); });
        std::printf("[ timing   ] slow host %s: %s %lld ms\n", c.name, name, static_cast<long long>(t.took.count()));
        EXPECT_EQ(t.result, std::string(name) == "DisposePlugin" ? 1 : PluginResult::Ok) << name;
        EXPECT_LE(t.took, kCallBound) << name;
    }
    // Stop joined the thread, or gave up on it after its second.
    EXPECT_EQ(log.CountDebug("Successfully stopped io service thread"), c.threadEndsWithinStop ? 1u : 0u);
    EXPECT_EQ(log.CountEvents("Failed to stop io service thread") >= 1, !c.threadEndsWithinStop);
    // The thread ends on its own once the notice under way has been drawn.
    EXPECT_TRUE(WaitUntil([&] { return ServiceThreadsEnded(); }, 10s));

    // The update went no further than the notice under way when Stop came.
    const auto entries = slowHost.Entries();
    std::size_t fromService = 0;
    for (const auto& e : entries) fromService += !e.mark && e.threadId == serviceThread ? 1 : 0;
    EXPECT_EQ(fromService, 1u) << Describe(entries);
    EXPECT_EQ(CallsAfter(entries, "call Uninit").size(), 0u) << Describe(entries);
    EXPECT_EQ(slowHost.PluginStoppedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Hosts, SlowHost,
                         ::testing::Values(SlowCase{"Notice200ms", 200ms, true},
                                           // Outlasts Stop's second: labelled slow.
                                           SlowCase{"Notice2s", 2000ms, false}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) { return info.param.name; });

}  // namespace
