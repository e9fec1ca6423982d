// The host's Start and Stop with a log sink that takes no records (the test
// recorder's stall, standing in for a /dev/log nobody reads): both return
// while the sink is still stalled, the plug-in works on, and every record
// arrives in order once the sink takes records again.

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "log/AppLog.h"

namespace {

using namespace std::chrono_literals;
using hxtest::PresentationTest;

constexpr auto kBound = 20s;

// Releases the sink after kBound unless cancelled first: a slot that waits for
// the sink then returns late, and the test says so instead of hanging.
class SinkWatchdog {
public:
    SinkWatchdog()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_changed.wait_for(lock, kBound, [this] { return m_bCancelled; })) {
                  hxplat::testing::ReleaseSinks();
              }
          }) {}
    ~SinkWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bCancelled = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bCancelled = false;
    std::thread m_thread;
};

std::size_t IndexOf(const std::vector<std::string>& texts, const std::string& text) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return i;
    return texts.size();
}

using StalledLogSinkTest = PresentationTest;

TEST_F(StalledLogSinkTest, StartAndStopReturnWhileTheSinkIsStalled) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    hxplat::testing::StallSinks();
    const SinkWatchdog watchdog;
    log.log()->Log(LOG_INFO, "before Start");
    ASSERT_TRUE(hxplat::testing::WaitForStalledWrite(kBound));

    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);
    const auto startTook = std::chrono::steady_clock::now() - startedAt;
    // No agent listens: the service thread logs its attempt and its failure,
    // and the host is told the agent is unavailable all the same.
    ASSERT_TRUE(host.WaitForNoticeContaining("agentUnavailable"));
    const auto stoppingAt = std::chrono::steady_clock::now();
    ASSERT_EQ(plugin.Stop(), PluginResult::Ok);
    const auto stopTook = std::chrono::steady_clock::now() - stoppingAt;

    EXPECT_TRUE(hxplat::testing::WaitForStalledWrite(0ms)) << "Start or Stop waited until the sink was released";
    EXPECT_EQ(host.PluginStoppedCount(), 1);
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0;
    };
    std::cout << "with the sink stalled: Start " << ms(startTook) << " ms, Stop " << ms(stopTook) << " ms\n";
    RecordProperty("start_ms", std::to_string(ms(startTook)));
    RecordProperty("stop_ms", std::to_string(ms(stopTook)));

    hxplat::testing::ReleaseSinks();
    const auto messages = log.EventMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "before Start");
    const std::size_t attempt = IndexOf(messages, "Initiating IPC connection to agent...");
    EXPECT_LT(attempt, messages.size());
    // Verbose logging is on: the debug texts (the service thread's start and
    // end among them) waited in the same queue.
    const auto debug = log.DebugTexts();
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.front().message, "before Start");
    EXPECT_GT(log.CountDebug("io service thread exited"), 0u);
    for (const auto& m : messages) EXPECT_EQ(m.find("log records dropped"), std::string::npos) << m;
}

}  // namespace
