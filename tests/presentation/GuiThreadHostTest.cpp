// A host that hands our notices (or our texts) to its GUI thread and waits
// there, while that same GUI thread stops, unbinds, restarts or disposes of the
// plug-in: the service thread then waits for the very thread that calls us.
// Every call must come back within its bound, and once stopped the plug-in
// calls the host no more. (A slow host, and what Stop and DisposePlugin let an
// update in progress do, are LifecycleTest.cpp's.)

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

#include "GuiHostRig.h"
#include "api/KestrixApiInterface.h"
#include "hxvelmor/Plugin.h"
#include "support/FakeAgent.h"
#include "support/MarshallingHost.h"

namespace {

using namespace std::chrono_literals;
using hxtest::Call;
using hxtest::CallsAfter;
using hxtest::Describe;
using hxtest::FakeAgent;
using hxtest::GuiThreadHostFixture;
using hxtest::kCallBound;
using hxtest::MarshallingHost;
using hxtest::MarshalName;
using hxtest::Timed;
using hxtest::TimedCall;
using hxtest::WaitUntil;
using Marshal = MarshallingHost::Marshal;

const std::string kStatus = hxtest::kGuiStatus;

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

}  // namespace
