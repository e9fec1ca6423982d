// The host's process ends while a service thread that Stop had to leave behind
// is still inside a host call, and that call returns while the process's exit is
// under way: the thread's last steps (its log records, its manager, its end)
// then meet a process whose static objects are being destroyed. The process must
// still end with status 0. What is judged is the exit status of this very
// process, after the test has passed, so each test here is a process of its own.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "hxvelmor/Plugin.h"
#include "presentation/KestrixPresentationPlugin.h"
#include "support/FakeAgent.h"
#include "support/FakeHost.h"
#include "support/TestLog.h"

namespace {

using hxtest::FakeAgent;
using hxtest::Frame;

// The host of the process: made once and never destroyed, as a host's main
// window outlives what its exit tears down; the left-behind thread returns
// into it while the process ends.
hxtest::FakeHost* g_pHost = nullptr;

// A slow handler at the very end of exit, after the static objects of the
// module and the test program are gone: it lets the held host call return and
// does its own work (a host flushing its settings, say) while the thread
// finishes.
void SlowExitHandler() {
    if (g_pHost == nullptr) return;
    g_pHost->OpenGate();
    static std::mutex* const mutex = new std::mutex;
    static std::condition_variable* const never = new std::condition_variable;
    std::unique_lock<std::mutex> lock(*mutex);
    never->wait_for(lock, std::chrono::milliseconds(500), [] { return false; });
}

// Registered before any static object of the program is made, so that it runs
// after all of them have been destroyed.
struct RegisterFirst {
    RegisterFirst() { std::atexit(SlowExitHandler); }
};
__attribute__((init_priority(101))) RegisterFirst g_registerFirst;

TEST(ProcessExit, ALeftBehindThreadReturningDuringASlowExitEndsNothing) {
    hxtest::ScopedTestLog log;
    ASSERT_TRUE(log.ok());
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    g_pHost = new hxtest::FakeHost();
    g_pHost->CloseGateFor("apilog");
    int context = 0;

    auto* plugin = new CKestrixPresentationPlugin();
    ASSERT_EQ(plugin->Init(&context, 7, g_pHost, g_pHost), PluginResult::Ok);
    ASSERT_EQ(plugin->Start(), PluginResult::Ok);
    ASSERT_TRUE(agent.WaitForConnections(1));
    ASSERT_TRUE(agent.Send(Frame('A', R"({"AgentStatus":"ok"})")));
    ASSERT_TRUE(g_pHost->WaitUntilHeld());

    // The host call outlasts Stop's second: the thread is left behind, and the
    // host ends its process right after.
    EXPECT_EQ(plugin->Stop(), PluginResult::Ok);
    EXPECT_EQ(log.CountEvents("Failed to stop io service thread"), 1u);
    EXPECT_EQ(plugin->Uninit(), PluginResult::Ok);
    EXPECT_TRUE(DisposePlugin(plugin));
}

}  // namespace
