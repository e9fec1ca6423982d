// Commands through real reads: a rejected commands frame hands out none of its
// commands, ever; an accepted one hands out exactly its own.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandQueueRig.h"

namespace {

using namespace command_queue_test;

// The steps share one manager and one connection, so a command left queued by a rejected frame
// would surface in a later step. The empty lists probe for that: they name no command of their
// own, so one that came out after them would be a leftover.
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
    // One record per frame with "Reboot": one from the first step, two from the fifth and one from
    // the last. The element without a command is rejected as well but does not add to this count.
    EXPECT_EQ(log.CountEvents("Invalid command - Reboot"), 4u);
}

// The rejected frame's commands are not waiting on the next connection either.
TEST_F(CommandQueueTest, NoCommandOutlivesItsConnection) {
    // The connect time-out keeps its normal value; only the wait before the reconnect shrinks, to
    // 100 ms. The fixture's TearDown restores it.
    CApiIpcMgr::SetTimingForTesting(CApiIpcMgr::kConnectTimeoutMs, 100);
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(agent.WaitForConnections(1));
    EXPECT_EQ(EventsAfter(rig, agent, RejectedCommands(5)), kNothing);
    agent.CloseConnection();
    ASSERT_TRUE(agent.WaitForConnections(2));
    // An empty list first, so that any of the five earlier commands would show up alone.
    EXPECT_EQ(EventsAfter(rig, agent, Commands("")), kNothing);
    EXPECT_EQ(EventsAfter(rig, agent, Commands(kExit + "," + kExit)),
              (std::vector<std::string>{"command:NotifyExitForUpdate", "command:NotifyExitForUpdate"}));
}

}  // namespace
