// The command-queue suite's rig: a manager, a fake agent, and a marker status
// after each batch so that a test knows everything before it was handled.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "support/FakeAgent.h"

namespace command_queue_test {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::ManagerRig;
using hxtest::WaitUntil;

inline const std::string kExit = R"({"Command":"NotifyExitForUpdate"})";

inline std::string Commands(const std::string& elements) { return Frame('C', R"({"Commands":[)" + elements + "]}"); }
inline std::string Marker(const std::string& client) { return Frame('A', R"({"ClientName":")" + client + R"("})"); }

// `valid` known commands, then one the module does not know.
inline std::string RejectedCommands(int valid) {
    std::string elements;
    for (int i = 0; i < valid; ++i) elements += kExit + ",";
    return Commands(elements + R"({"Command":"Reboot"})");
}

class CommandQueueTest : public ::testing::Test {
protected:
    void TearDown() override { CApiIpcMgr::RestoreTiming(); }

    // Sends `bytes` and then a status frame, and waits until that status has
    // come through: everything before it has been handled by then.
    std::vector<std::string> EventsAfter(ManagerRig& rig, FakeAgent& agent, const std::string& bytes,
                                         std::chrono::milliseconds timeout = 5s) {
        const std::string marker = "marker" + std::to_string(++m_markers);
        EXPECT_TRUE(agent.Send(bytes + Marker(marker)));
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto events = rig.callback.Events();
                return !events.empty() && events.back() == "status:" + marker;
            },
            timeout));
        auto events = rig.callback.Events();
        std::vector<std::string> fresh(events.begin() + static_cast<std::ptrdiff_t>(m_seen), events.end() - 1);
        m_seen = events.size();
        return fresh;
    }

    int m_markers = 0;
    std::size_t m_seen = 0;
};

inline const std::vector<std::string> kNothing;
inline const std::vector<std::string> kOneExit = {"command:NotifyExitForUpdate"};

}  // namespace command_queue_test
