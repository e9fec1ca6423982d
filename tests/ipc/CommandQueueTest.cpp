// Commands through real reads: a rejected commands frame hands out none of its
// commands, ever; an accepted one hands out exactly its own.

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "support/FakeAgent.h"

namespace {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::ManagerRig;
using hxtest::WaitUntil;

const std::string kExit = R"({"Command":"NotifyExitForUpdate"})";

std::string Commands(const std::string& elements) { return Frame('C', R"({"Commands":[)" + elements + "]}"); }
std::string Marker(const std::string& client) { return Frame('A', R"({"ClientName":")" + client + R"("})"); }

// `valid` known commands, then one the module does not know.
std::string RejectedCommands(int valid) {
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

const std::vector<std::string> kNothing;
const std::vector<std::string> kOneExit = {"command:NotifyExitForUpdate"};

TEST_F(CommandQueueTest, RejectedFrameHandsOutNothingAcceptedFrameExactlyItsOwn) {
    hxtest::ScopedTestLog log;
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(agent.WaitForConnections(1));

    const struct {
        const char* name;
        std::string frames;
        std::vector<std::string> events;
    } steps[] = {
        {"valid, invalid, valid", Commands(kExit + R"(,{"Command":"Reboot"},)" + kExit), kNothing},
        {"empty list after the rejection", Commands(""), kNothing},
        {"one command", Commands(kExit), kOneExit},
        {"element without a command after a valid one", Commands(kExit + R"(,{"Name":"x"})"), kNothing},
        {"two rejected frames, then one accepted", RejectedCommands(3) + RejectedCommands(1) + Commands(kExit),
         kOneExit},
        {"a status frame between", RejectedCommands(2) + Marker("between") + Commands(""), {"status:between"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(EventsAfter(rig, agent, step.frames), step.events);
    }
    EXPECT_EQ(log.CountEvents("Invalid command - Reboot"), 4u);
}

// The rejected frame's commands are not waiting on the next connection either.
TEST_F(CommandQueueTest, NoCommandOutlivesItsConnection) {
    CApiIpcMgr::SetTimingForTesting(CApiIpcMgr::kConnectTimeoutMs, 100);
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(agent.WaitForConnections(1));
    EXPECT_EQ(EventsAfter(rig, agent, RejectedCommands(5)), kNothing);
    agent.CloseConnection();
    ASSERT_TRUE(agent.WaitForConnections(2));
    EXPECT_EQ(EventsAfter(rig, agent, Commands("")), kNothing);
    EXPECT_EQ(EventsAfter(rig, agent, Commands(kExit + "," + kExit)),
              (std::vector<std::string>{"command:NotifyExitForUpdate", "command:NotifyExitForUpdate"}));
}

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) return std::stol(line.substr(std::strlen(field) + 1));
    }
    return -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// 20,000 frames of 59 known commands and one unknown: before, every frame left
// its 59 commands queued (1.18 million) for the next accepted frame to hand out.
TEST_F(CommandQueueTest, FloodOfRejectedFramesKeepsMemoryFlat) {
    constexpr int kFrames = 20000;
    constexpr int kFramesPerWrite = 100;
    const std::string frame = RejectedCommands(59);
    ASSERT_LE(frame.size(), CApiIpcMgr::kRecvBufferSize);
    std::string batch;
    for (int i = 0; i < kFramesPerWrite; ++i) batch += frame;

    // No log: 100,000 recorded messages would swamp what is measured.
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(agent.WaitForConnections(1));
    EXPECT_EQ(EventsAfter(rig, agent, RejectedCommands(59)), kNothing);

    const std::size_t heapBefore = mallinfo2().uordblks;
    const long rssBefore = StatusKilobytes("VmRSS:");
    for (int sent = 1; sent < kFrames; sent += kFramesPerWrite) {
        ASSERT_TRUE(agent.Send(sent + kFramesPerWrite <= kFrames ? batch : frame));
    }
    EXPECT_EQ(EventsAfter(rig, agent, Commands(kExit), 120s), kOneExit);
    const std::size_t heapAfter = mallinfo2().uordblks;
    const long rssAfter = StatusKilobytes("VmRSS:");

    std::printf("flood of %d rejected frames: heap in use %zu -> %zu bytes, resident %ld -> %ld kB (peak %ld kB)\n",
                kFrames, heapBefore, heapAfter, rssBefore, rssAfter, StatusKilobytes("VmHWM:"));
    RecordProperty("heap_growth_bytes", std::to_string(static_cast<long long>(heapAfter) -
                                                       static_cast<long long>(heapBefore)));
    // 1.18 million queued strings took some 70 MB; what remains now is noise.
    // Under a sanitizer the allocator keeps freed blocks and reports no heap.
    if (!kSanitized) {
        EXPECT_LT(static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore), 1 << 20);
    }
}

}  // namespace
