// The gate between the service thread's jobs and the object they report to:
// Close waits only while a job runs the receiver's own code, never for a call
// out of the module in progress nor for the calling thread's own job; once
// closed, no job enters and no call out starts.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "api/CallbackGate.h"

namespace {

using hxplugin::CCallbackGate;
using Clock = CCallbackGate::Clock;

// One step a job thread waits for, and one it reports.
class Signal {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bSet = true;
        }
        m_changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_bSet; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSet = false;
};

enum class Where { ReceiverCode, CallOut };

struct GateCase {
    const char* name;
    Where where;     // where the job stands when Close comes
    bool waitsForIt; // Close with a deadline already due answers false
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, CloseWaitsOnlyForTheReceiversOwnCode) {
    const GateCase& c = GetParam();
    CCallbackGate gate;
    Signal there, go;
    bool callOutAnswer = true;
    bool secondCallMade = false;
    std::thread job([&] {
        const CCallbackGate::Job passage(gate);
        ASSERT_TRUE(passage);
        EXPECT_EQ(CCallbackGate::Current(), &gate);
        if (c.where == Where::ReceiverCode) {
            there.Set();
            go.Wait();
            return;
        }
        callOutAnswer = CCallbackGate::CallOut(&gate, [&] {
            there.Set();
            go.Wait();
        });
        CCallbackGate::CallOut(&gate, [&] { secondCallMade = true; });
    });
    ASSERT_TRUE(there.Wait());
    EXPECT_EQ(gate.Close(Clock::now()), !c.waitsForIt);
    EXPECT_FALSE(gate.IsOpen());
    go.Set();
    // The job leaves; a Close that waits now sees it go.
    EXPECT_TRUE(gate.Close(Clock::now() + std::chrono::seconds(20)));
    job.join();
    if (c.where == Where::CallOut) {
        EXPECT_FALSE(callOutAnswer) << "the call returned into a closed gate";
        EXPECT_FALSE(secondCallMade) << "no call out starts once closed";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, Gate,
                         ::testing::Values(GateCase{"InTheReceiversCode", Where::ReceiverCode, true},
                                           GateCase{"InsideACallOut", Where::CallOut, false}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

TEST(GateTest, ClosedFromInsideItsOwnJobDoesNotWaitForItself) {
    CCallbackGate gate;
    const CCallbackGate::Job passage(gate);
    ASSERT_TRUE(passage);
    EXPECT_TRUE(gate.Close(Clock::now()));
    EXPECT_TRUE(CCallbackGate::Closed(CCallbackGate::Current()));
}

TEST(GateTest, OnceClosedNoJobEntersAndNoCallOutIsMade) {
    CCallbackGate gate;
    EXPECT_TRUE(gate.Close(Clock::now()));
    const CCallbackGate::Job passage(gate);
    EXPECT_FALSE(passage);
    EXPECT_EQ(CCallbackGate::Current(), nullptr);
    bool made = false;
    EXPECT_FALSE(CCallbackGate::CallOut(&gate, [&] { made = true; }));
    EXPECT_FALSE(made);
    // Outside a job a call out is simply made.
    EXPECT_TRUE(CCallbackGate::CallOut(nullptr, [&] { made = true; }));
    EXPECT_TRUE(made);
}

}  // namespace
