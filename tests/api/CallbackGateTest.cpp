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

// Where the job stands when Close comes: in the receiver's code, inside a call
// out (one of its own, or one of a stretch outside the receiver's code),
// between two calls of such a stretch, or back from a stretch.
enum class Where { ReceiverCode, CallOut, StretchCallOut, BetweenStretchCalls, BackFromStretch };

struct GateCase {
    const char* name;
    Where where;      // where the job stands when Close comes
    bool waitsForIt;  // Close with a deadline already due answers false
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, CloseWaitsOnlyForTheReceiversOwnCode) {
    const GateCase& c = GetParam();
    CCallbackGate gate;
    Signal there, go;
    bool callOutAnswer = true;
    bool secondCallMade = false;
    // Stays false where the job makes no stretch.
    bool backFromStretch = false;
    const auto stopHere = [&] {
        there.Set();
        go.Wait();
    };
    std::thread job([&] {
        const CCallbackGate::Job passage(gate);
        ASSERT_TRUE(passage);
        EXPECT_EQ(CCallbackGate::Current(), &gate);
        if (c.where == Where::StretchCallOut || c.where == Where::BetweenStretchCalls ||
            c.where == Where::BackFromStretch) {
            CCallbackGate::Outside stretch(CCallbackGate::Current());
            EXPECT_TRUE(stretch.CallOut([] {}));
            if (c.where == Where::StretchCallOut) callOutAnswer = stretch.CallOut(stopHere);
            if (c.where == Where::BetweenStretchCalls) {
                stopHere();
                callOutAnswer = !stretch.Closed();
            }
            if (c.where == Where::BackFromStretch) {
                ASSERT_TRUE(stretch.Return());
                stopHere();
                return;
            }
            stretch.CallOut([&] { secondCallMade = true; });
            backFromStretch = stretch.Return();
            return;
        }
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
    if (c.where != Where::ReceiverCode && c.where != Where::BackFromStretch) {
        EXPECT_FALSE(callOutAnswer) << "the call returned into a closed gate";
        EXPECT_FALSE(secondCallMade) << "no call out starts once closed";
        EXPECT_FALSE(backFromStretch) << "a stretch returns into the receiver's code only while the gate is open";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, Gate,
                         ::testing::Values(GateCase{"InTheReceiversCode", Where::ReceiverCode, true},
                                           GateCase{"InsideACallOut", Where::CallOut, false},
                                           GateCase{"InsideACallOutOfAStretch", Where::StretchCallOut, false},
                                           GateCase{"BetweenTheCallsOfAStretch", Where::BetweenStretchCalls, false},
                                           GateCase{"BackFromAStretch", Where::BackFromStretch, true}),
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
    // A stretch begun on a closed gate makes no call either.
    CCallbackGate::Outside stretch(&gate);
    EXPECT_TRUE(stretch.Closed());
    EXPECT_FALSE(stretch.CallOut([&] { made = true; }));
    EXPECT_FALSE(made);
    EXPECT_FALSE(stretch.Return());
    // Outside a job a call out is simply made.
    EXPECT_TRUE(CCallbackGate::CallOut(nullptr, [&] { made = true; }));
    EXPECT_TRUE(made);
    made = false;
    CCallbackGate::Outside noJob(nullptr);
    EXPECT_TRUE(noJob.CallOut([&] { made = true; }));
    EXPECT_TRUE(made);
    EXPECT_TRUE(noJob.Return());
}

}  // namespace
