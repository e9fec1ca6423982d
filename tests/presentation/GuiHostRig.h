// What the suites of GUI hosts share (GuiThreadHostTest.cpp, LifecycleTest.cpp):
// timed calls on the host's GUI thread, the plug-in's slots by name, the host's
// record read back, and a fixture whose plug-in is caught inside the first host
// call of an agent update.
#pragma once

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
#include "hxvelmor/Plugin.h"
#include "support/FakeAgent.h"
#include "support/MarshallingHost.h"

namespace hxtest {

const std::string kGuiStatus = Frame('A', R"({"AgentStatus":"ok","ClientName":"c1"})");
// Stop's one second, and a little for the machine.
constexpr std::chrono::milliseconds kCallBound{1100};
// How long a call may keep the GUI thread before the test serves the host's
// queue from another thread, so that a call that would wait for ever fails
// instead of hanging the suite.
constexpr std::chrono::seconds kRescueAfter{5};

// What a case's call answered and how long it took.
struct Timed {
    int result;
    std::chrono::milliseconds took;
};

// Runs `call` on this thread, the host's GUI thread. If it has not returned
// after kRescueAfter, the host's queue is served from elsewhere until it does.
inline Timed TimedCall(MarshallingHost& host, const std::function<int()>& call) {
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
            changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    const int result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    rescuer.join();
    return {result, took};
}

// One slot of the plug-in by name; DisposePlugin answers 1 for true and clears `plugin`.
inline int Call(CKestrixPresentationPlugin*& plugin, const std::string& name) {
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

inline std::string MarshalName(MarshallingHost::Marshal m) {
    return m == MarshallingHost::Marshal::Notices ? "Notices"
           : m == MarshallingHost::Marshal::Texts ? "Texts"
                                                  : "Nothing";
}

inline void PrintTo(MarshallingHost::Marshal m, std::ostream* os) { *os << MarshalName(m); }

// What the host saw after the mark `mark` (the first one of that text), calls only.
inline std::vector<MarshallingHost::Entry> CallsAfter(const std::vector<MarshallingHost::Entry>& entries,
                                                      const std::string& mark) {
    std::vector<MarshallingHost::Entry> after;
    bool seen = false;
    for (const auto& e : entries) {
        if (e.mark && e.what == mark) seen = true;
        else if (seen && !e.mark) after.push_back(e);
    }
    return after;
}

// The calls of one thread that began after the first PluginStopped.
inline std::size_t CallsOfAfterStopReport(const std::vector<MarshallingHost::Entry>& entries, std::uint32_t thread) {
    std::size_t n = 0;
    bool reported = false;
    for (const auto& e : entries) {
        if (e.mark) continue;
        if (reported && e.threadId == thread) ++n;
        reported = reported || e.what == "PluginStopped";
    }
    return n;
}

inline std::string Describe(const std::vector<MarshallingHost::Entry>& entries) {
    std::string text;
    for (const auto& e : entries) text += (e.mark ? "[" + e.what + "]" : e.what) + " ";
    return text;
}

class GuiThreadHostFixture : public PresentationTest {
protected:
    bool ServiceThreadsEnded() const {
        return log.CountDebug("io service thread exited") == log.CountDebug("Started io service thread");
    }
    // A started plug-in, connected to the agent, whose service thread is inside
    // the first host call of the agent update `frame`.
    CKestrixPresentationPlugin* StartedAndCaught(FakeAgent& agent, MarshallingHost& guiHost, bool marshalled,
                                                 const std::string& frame = kGuiStatus) {
        auto* started = new CKestrixPresentationPlugin();
        EXPECT_EQ(started->Init(&context, kModuleHandle, &guiHost, &guiHost), PluginResult::Ok);
        EXPECT_EQ(started->Start(), PluginResult::Ok);
        EXPECT_TRUE(agent.WaitForConnections(1));
        EXPECT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 1; }));
        EXPECT_TRUE(agent.Send(frame));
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

}  // namespace hxtest
