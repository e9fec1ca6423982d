// A sink that stops taking records (the test recorder's stall stands in for a
// /dev/log nobody reads) holds up the log's writer and nobody else: the
// threads that log go on, records beyond the queue's room are dropped and
// counted, and once the sink takes records again everything queued arrives in
// order, with one warning in the drops' place.

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/AppLog.h"
#include "log/EventLogQueue.h"
#include "log/EventViewerLogger.h"
#include "support/TestLog.h"

namespace {

using namespace std::chrono_literals;
using hxtest::ScopedTestLog;

// For a wait on what must happen; see WaitUntil.
constexpr auto kBound = 20s;

std::string Numbered(std::size_t i) { return "record " + std::to_string(i); }

std::string DropReport(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " log record" : " log records") +
           " dropped while the event log did not take them";
}

// Runs `work` on a thread of its own and tells whether it ended within the
// bound; if not, the sink is released so that it can, and the test fails.
::testing::AssertionResult EndsWhileStalled(const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(kBound) == std::future_status::ready) return ::testing::AssertionSuccess();
    hxplat::testing::ReleaseSinks();
    done.wait();
    return ::testing::AssertionFailure() << "the logging thread waited for the stalled sink";
}

struct StallCase {
    const char* name;
    ScopedTestLog::Verbose verbose;  // On: every text goes to the debugger output too
    std::size_t dropped;
};

class StalledSink : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledSink, DropsBeyondTheQueueAndReportsThemInTheirPlace) {
    const StallCase& c = GetParam();
    ScopedTestLog capture(c.verbose);
    ASSERT_TRUE(capture.ok());
    hxplat::testing::StallSinks();
    capture.log()->Log(LOG_INFO, "%s", Numbered(0).c_str());
    ASSERT_TRUE(hxplat::testing::WaitForStalledWrite(kBound)) << c.name;

    // Record 0 is in the sink; the queue takes kCapacity more, the rest is dropped.
    const std::size_t logged = 1 + CEventLogQueue::kCapacity + c.dropped;
    ASSERT_TRUE(EndsWhileStalled([&] {
        for (std::size_t i = 1; i < logged; ++i) capture.log()->Log(LOG_WARNING, "%s", Numbered(i).c_str());
    })) << c.name;
    ASSERT_TRUE(hxplat::testing::WaitForStalledWrite(0ms)) << c.name << ": the sink is still stalled";

    hxplat::testing::ReleaseSinks();
    // Logged once the sink has taken what waited, so that the queue has room again.
    ASSERT_TRUE(hxtest::WaitUntil([&] { return capture.Records().size() > CEventLogQueue::kCapacity; })) << c.name;
    capture.log()->Log(LOG_ERROR, "after");

    std::vector<std::string> expected;
    for (std::size_t i = 0; i <= CEventLogQueue::kCapacity; ++i) expected.push_back(Numbered(i));
    expected.push_back(DropReport(c.dropped));
    expected.push_back("after");
    const auto records = capture.Records();
    std::vector<std::string> texts;
    for (const auto& r : records) texts.push_back(r.text);
    EXPECT_EQ(texts, expected) << c.name;
    ASSERT_EQ(records.size(), expected.size()) << c.name;
    const auto& report = records[records.size() - 2];
    EXPECT_EQ(report.type, hxplat::kEventTypeWarning) << c.name;
    EXPECT_EQ(report.category, CEventViewerLogger::kCategoryPlain) << c.name;
    EXPECT_EQ(report.eventId, CEventViewerLogger::kEventId) << c.name;
    EXPECT_EQ(report.source, CEventViewerLogger::kSourceName) << c.name;
    EXPECT_EQ(records.front().type, hxplat::kEventTypeInformation) << c.name;
    EXPECT_EQ(records.back().type, hxplat::kEventTypeError) << c.name;
    // The debugger output is the same stream, mirrored.
    EXPECT_EQ(capture.DebugOutput(), c.verbose == ScopedTestLog::Verbose::On ? expected : std::vector<std::string>{})
        << c.name;
}

const StallCase kStallCases[] = {
    {"one dropped, event log only", ScopedTestLog::Verbose::Off, 1},
    {"seven dropped, debugger output too", ScopedTestLog::Verbose::On, 7},
};
INSTANTIATE_TEST_SUITE_P(Table, StalledSink, ::testing::ValuesIn(kStallCases));

// The log goes while the sink is stalled and the next one begins at once: the
// first log's end does not wait for the sink, the next log's records queue
// behind the first one's, and all of them arrive once the sink takes them.
TEST(StalledSinkLogLife, ALogThatGoesLeavesItsRecordsToTheWriterAndTheNextLogQueuesBehind) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_TRUE(capture.ok());
    hxplat::testing::StallSinks();
    capture.log()->Log(LOG_INFO, "first log, record 1");
    ASSERT_TRUE(hxplat::testing::WaitForStalledWrite(kBound));
    capture.log()->Log(LOG_INFO, "first log, record 2");

    CAppLog* next = nullptr;
    ASSERT_TRUE(EndsWhileStalled([&] {
        capture.ReleaseLog();
        CAppLog::createSingletonInstance(next);
        if (next != nullptr) next->Log(LOG_WARNING, "next log");
    }));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(hxplat::testing::WaitForStalledWrite(0ms)) << "the sink is still stalled";

    hxplat::testing::ReleaseSinks();
    std::vector<std::string> texts;
    for (const auto& r : capture.Records()) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first log, record 1", "first log, record 2", "next log"}));
    CAppLog::releaseInstance(next);
}

// With a sink that takes records, every record arrives whole, in the order of
// its thread, whichever threads log at once.
TEST(HealthySink, RecordsOfConcurrentThreadsKeepTheirOrderPerThread) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_TRUE(capture.ok());
    constexpr int kThreads = 4;
    constexpr int kEach = 200;  // together below the queue's room: nothing may be dropped
    static_assert(kThreads * kEach < static_cast<int>(CEventLogQueue::kCapacity), "room for all");
    std::vector<std::future<void>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::async(std::launch::async, [&capture, t] {
            for (int i = 0; i < kEach; ++i) capture.log()->Log(LOG_INFO, "thread %d record %d", t, i);
        }));
    }
    for (auto& t : threads) t.get();
    int next[kThreads] = {};
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEach));
    for (const auto& r : records) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(r.text.c_str(), "thread %d record %d", &t, &i), 2) << r.text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << r.text;
        EXPECT_EQ(i, next[t]++) << r.text;
    }
}

}  // namespace
