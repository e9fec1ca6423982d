// The connection cycle's waits with the wall clock moved under them: the
// connect time-out and the reconnect delay keep their length whichever way
// the clock goes, since a clock set back an hour must not stop reconnects for
// an hour. The clock is this program's alone (WallClock.h).

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "WallClock.h"
#include "support/FakeAgent.h"

namespace {

using namespace std::chrono_literals;
using hxtest::ManagerRig;
using hxtest::WaitUntil;

// Short waits through the test seam; the wall clock moves by far more.
constexpr long kConnectTimeoutMs = 600;
constexpr long kReconnectDelayMs = 200;
// Attempts that must follow the clock's move.
constexpr std::size_t kAttemptsAfterMove = 5;
constexpr auto kSlack = 50ms;

struct ClockCase {
    const char* name;
    std::chrono::seconds move;
    bool hangingConnect;  // the connect never completes, so each attempt ends by the time-out
};

const ClockCase kCases[] = {
    {"refused, clock set back an hour", -1h, false},
    {"refused, clock set forward an hour", 1h, false},
    {"hanging, clock set back an hour", -1h, true},
    {"hanging, clock set forward an hour", 1h, true},
};

class WallClockMoves : public ::testing::TestWithParam<ClockCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.ok());
        CApiIpcMgr::SetTimingForTesting(kConnectTimeoutMs, kReconnectDelayMs);
    }
    void TearDown() override {
        hxtest::SetWallClockOffset(0s);
        CApiIpcMgr::RestoreTiming();
    }

    hxtest::ScopedTestLog log;
};

TEST_P(WallClockMoves, WaitsKeepTheirLength) {
    const ClockCase& c = GetParam();
    std::unique_ptr<hxtest::HangingListener> hanging;
    if (c.hangingConnect) {
        hanging.reset(new hxtest::HangingListener);
        ASSERT_TRUE(hanging->ready());
    }
    ManagerRig rig;
    ASSERT_TRUE(rig.Start());
    // Moved while the first wait of the cycle is armed: a connect time-out, or
    // the reconnect delay after a refused connect.
    if (!c.hangingConnect) {
        ASSERT_TRUE(WaitUntil([&] { return rig.callback.Statuses().size() == 1; }));
    }
    const auto wallBefore = std::chrono::system_clock::now();
    hxtest::SetWallClockOffset(c.move);
    // The fake reaches the library's clock: otherwise the case proves nothing.
    const auto moved = std::chrono::system_clock::now() - wallBefore;
    ASSERT_GT(std::chrono::abs(moved), std::chrono::minutes(59)) << c.name;
    const std::size_t before = rig.callback.Statuses().size();

    // Every attempt fails and reports "agentUnavailable"; they go on at their pace.
    ASSERT_TRUE(WaitUntil([&] { return rig.callback.Statuses().size() >= before + kAttemptsAfterMove; }))
        << c.name << ": " << rig.callback.Statuses().size() - before << " attempts after the clock moved";
    const auto times = rig.callback.StatusTimes();
    // Moved forward, a wall-clock wait would end at once: none may be short.
    const auto wait =
        std::chrono::milliseconds(c.hangingConnect ? kConnectTimeoutMs + kReconnectDelayMs : kReconnectDelayMs);
    // The first time-out of a hanging connect began before the move.
    for (std::size_t i = c.hangingConnect ? before + 1 : before; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], wait - kSlack) << c.name << ", attempt " << i;
    }
    if (c.hangingConnect) {
        EXPECT_GE(log.CountEvents("IPC connect timed out"), kAttemptsAfterMove) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cycle, WallClockMoves, ::testing::ValuesIn(kCases));

}  // namespace
