// The whole road: a real listener on the agent's port writes frames, the
// plug-in's own API plug-in object reads them on its service thread, and the
// recording host receives the notices. Also Start and Stop around that road.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "hxvelmor/Plugin.h"
#include "support/FakeAgent.h"

namespace {

using namespace hxnotice;
using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::HostEvent;
using hxtest::Kinds;
using hxtest::PresentationTest;
using hxtest::ReadNotice;
using hxtest::T;
using hxtest::WaitUntil;

const std::vector<std::string> kStatusKinds = {"apilog:status", "update:status", "update:overview",
                                               "update:connection"};
// Start sends these four before the agent has said anything, so from a fresh host the agent's own
// notices begin at index 4.
const std::vector<std::string> kSetupKinds = {"setup:status", "setup:overview", "setup:connection", "setup:ipv4"};

// Dns4 is encrypted while Ip4 is partial and reports a connection error; the status tile still has
// to come out as Good.
const std::string kEncrypted = Frame('A', R"({"AgentStatus":"ok","Dns4":{"ProtectionState":"encrypted"},)"
                                          R"("Ip4":{"ProtectionState":"partial","connectionError":"true"},)"
                                          R"("ClientName":"c1","UserName":"u1","LogUploadEnabled":"true"})");

// Adds the waits that a second thread makes necessary: agent notices arrive on the service thread,
// so a test waits for their number before it reads them.
class AgentUpdatesTest : public PresentationTest {
protected:
    // Brings the plug-in up against a listening agent. `connection` is the running number of
    // connections in the whole test, because neither the agent's count nor the log's starts afresh
    // with a new Start: the second call has to pass 2. A failed ASSERT leaves this helper, not the
    // test.
    void StartConnected(FakeAgent& agent, int connection = 1) {
        ASSERT_TRUE(agent.listening());
        ASSERT_EQ(plugin.Start(), PluginResult::Ok);
        ASSERT_TRUE(agent.WaitForConnections(connection));
        // The agent may see the connection before the plug-in has logged it, so both ends are
        // waited for.
        ASSERT_TRUE(WaitUntil([&] {
            return log.CountEvents("IPC connection to agent established") == static_cast<std::size_t>(connection);
        }));
    }
    // Failed connect attempts logged so far.
    std::size_t FailedConnects() const {
        std::size_t n = 0;
        // With position 0, rfind can match at the start alone, so this counts the messages that
        // begin with the text.
        for (const auto& m : log.Events()) n += m.message.rfind("connect error [", 0) == 0 ? 1 : 0;
        return n;
    }
    // The notices from `from` on, once `count` of them have arrived.
    std::vector<hxtest::HostNotice> Arrived(std::size_t from, std::size_t count) {
        // The host counts from its last clear, so Arrived(4, 4) waits for a total of 8.
        EXPECT_TRUE(host.WaitForNotices(from + count)) << "only " << host.NoticeCount() << " notices";
        const auto all = host.Notices();
        // After a timeout there may be fewer than `from` notices; min keeps the start inside the
        // vector, and the result is then empty. Notices beyond `count` that are already there are
        // returned too, so comparing kinds also shows surplus ones.
        return std::vector<hxtest::HostNotice>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                               all.end());
    }
    static std::vector<std::string> TextsOf(const std::vector<hxtest::HostNotice>& notices) {
        std::vector<std::string> texts;
        for (const auto& n : notices) texts.push_back(n.text);
        return texts;
    }
};

TEST_F(AgentUpdatesTest, AStatusFrameGivesFourNoticesInOrderOnTheServiceThread) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    FakeAgent agent;
    StartConnected(agent);
    EXPECT_EQ(Kinds(NoticeTexts()), kSetupKinds) << "nothing else while the agent is quiet";

    ASSERT_TRUE(agent.Send(kEncrypted));
    const auto notices = Arrived(4, 4);
    EXPECT_EQ(Kinds(TextsOf(notices)), kStatusKinds);
    const std::uint32_t hostThread = hxplat::CurrentThreadId();
    for (const auto& n : notices) {
        EXPECT_NE(n.threadId, hostThread);
        EXPECT_EQ(n.threadId, notices.front().threadId);
        EXPECT_EQ(n.moduleHandle, hxtest::kModuleHandle);
    }
    const ReadNotice tile(notices[1].text);
    EXPECT_EQ(tile.ControlAttribute(kStatusLabelId, "value"), T(499));
    EXPECT_EQ(tile.RootAttribute("state"), "Good");
    const ReadNotice info(notices[3].text);
    EXPECT_EQ(info.Rows()[1].value, "c1");
    EXPECT_EQ(info.Rows()[4].value, T(530) + " " + T(527));
    EXPECT_EQ(info.Rows()[6].value, T(360));
}

TEST_F(AgentUpdatesTest, StatisticsAndCommandFrames) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    FakeAgent agent;
    StartConnected(agent);
    ASSERT_TRUE(agent.Send(Frame('B', R"({"Dns4":{"Udp":{"ReqCnt":"4294967295","RespCnt":"3"},)"
                                      R"("Tcp":{"ReqCnt":"1","RespCnt":"2"}},"Dns6":{"Udp":{"ReqCnt":"99"}}})") +
                           Frame('C', R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})")));
    const auto notices = Arrived(4, 4);
    EXPECT_EQ(Kinds(TextsOf(notices)),
              (std::vector<std::string>{"apilog:statistics", "update:ipv4", "apilog:command", "quit"}));
    std::vector<std::string> values;
    for (const auto& row : ReadNotice(notices[1].text).Rows()) values.push_back(row.value);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "4294967295", "3"}));
    EXPECT_EQ(ReadNotice(notices[1].text).ControlAttribute(kStatisticsListId, kUpdateRowsAttribute), "true");
    EXPECT_EQ(ReadNotice(notices[2].text).ChildNames(), std::vector<std::string>{kCommandNotificationElement});
    EXPECT_EQ(ReadNotice(notices[3].text).RootAttribute(kExitCodeAttribute), "0");
}

TEST_F(AgentUpdatesTest, RepeatedUnavailableIsDroppedUntilAnotherStatusArrives) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);  // nobody listens: every attempt fails
    EXPECT_EQ(Kinds(TextsOf(Arrived(4, 4))), kStatusKinds) << "the first status after Start is handled";
    EXPECT_EQ(ReadNotice(host.Notices()[4].text).ChildNames(), std::vector<std::string>{kStatusNotificationElement});
    EXPECT_EQ(ReadNotice(host.Notices()[5].text).RootAttribute("state"), "Error");
    // By the time the fourth attempt has failed, the jobs of the second and
    // third have run: they sent nothing.
    ASSERT_TRUE(WaitUntil([&] { return FailedConnects() >= 4; }, 10s));
    EXPECT_EQ(host.NoticeCount(), 8u);

    {
        FakeAgent agent;
        ASSERT_TRUE(agent.listening());
        ASSERT_TRUE(agent.WaitForConnections(1, 10s));
        ASSERT_TRUE(agent.Send(kEncrypted));
        EXPECT_EQ(Kinds(TextsOf(Arrived(8, 4))), kStatusKinds);
    }
    // The agent has gone again: its first failed attempt is shown once more.
    const auto again = Arrived(12, 4);
    EXPECT_EQ(Kinds(TextsOf(again)), kStatusKinds);
    EXPECT_EQ(ReadNotice(again[0].text).ChildNames(), std::vector<std::string>{kStatusNotificationElement});
    EXPECT_NE(again[0].text.find("AgentStatus=\"agentUnavailable\""), std::string::npos);
}

TEST_F(AgentUpdatesTest, RestartHandlesUnavailableAgainAndConnectsAgain) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);
    Arrived(4, 4);
    ASSERT_EQ(plugin.Stop(), PluginResult::Ok);
    host.ClearNotices();

    // The previous object gave the connection manager back before the new one
    // was made: no failure status, and its first unavailable status is shown.
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);
    EXPECT_EQ(Kinds(TextsOf(Arrived(0, 8))),
              (std::vector<std::string>{"setup:status", "setup:overview", "setup:connection", "setup:ipv4",
                                        "apilog:status", "update:status", "update:overview", "update:connection"}));
    EXPECT_EQ(log.CountEvents("CKestrixApiInterface failed"), 0u);
    ASSERT_EQ(plugin.Stop(), PluginResult::Ok);

    FakeAgent agent;
    for (int connection = 1; connection <= 2; ++connection) {
        host.ClearNotices();
        StartConnected(agent, connection);
        ASSERT_TRUE(agent.Send(kEncrypted));
        EXPECT_EQ(Kinds(TextsOf(Arrived(4, 4))), kStatusKinds) << "start " << connection;
        ASSERT_EQ(plugin.Stop(), PluginResult::Ok);
    }
    EXPECT_EQ(host.PluginStoppedCount(), 1);
}

TEST_F(AgentUpdatesTest, StartWhileTheHostHoldsAnApiObjectShowsTheFailureStatus) {
    Plugin* api = CreatePlugin("com.corvath.halvex.velmor.api");
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(Init(), PluginResult::Ok);
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);

    const auto texts = NoticeTexts();
    ASSERT_EQ(Kinds(texts), (std::vector<std::string>{"setup:status", "setup:overview", "setup:connection",
                                                      "setup:ipv4", "update:status"}));
    const ReadNotice failure(texts[4]);
    EXPECT_EQ(failure.ControlAttribute(kStatusLabelId, "value"), T(501));
    EXPECT_EQ(failure.ControlAttribute(kSecondStatusLabelId, "value"), T(498));
    EXPECT_EQ(failure.ControlAttribute(kTrayStateId, "value"), T(33));
    EXPECT_EQ(failure.RootAttribute("state"), "Attention");
    EXPECT_EQ(CountErrors("CKestrixApiInterface failed", "CKestrixPresentationPlugin::Start"), 1u);
    EXPECT_FALSE(plugin.HasApiObject());
    EXPECT_TRUE(plugin.IsStarted()) << "the plug-in counts as started";

    EXPECT_EQ(plugin.Stop(), PluginResult::Ok);
    EXPECT_EQ(host.PluginStoppedCount(), 1);
    EXPECT_TRUE(DisposePlugin(api));
}

TEST_F(AgentUpdatesTest, NoNoticeFollowsPluginStopped) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    FakeAgent agent;
    StartConnected(agent);
    // The service thread is inside the first status's notices when Stop comes
    // from another thread; the gate opens whenever that thread gets to it.
    host.CloseGateFor(kStatusNotificationElement);
    ASSERT_TRUE(agent.Send(kEncrypted + kEncrypted + Frame('B', "{}")));
    ASSERT_TRUE(host.WaitUntilHeld());
    std::atomic<int> stopped{1};
    std::thread stopper([&] { stopped = plugin.Stop(); });
    host.OpenGate();
    stopper.join();
    EXPECT_EQ(stopped.load(), PluginResult::Ok);

    const auto events = host.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, HostEvent::Kind::PluginStopped);
    EXPECT_EQ(host.PluginStoppedCount(), 1);
}

// Stop's second runs out with the service thread inside a notice: the rest of
// that update is dropped, Uninit does not wait for the thread, and nothing
// reaches the host after PluginStopped, also once the notice has returned.
TEST_F(AgentUpdatesTest, AServiceThreadThatOutlivedStopCallsTheHostNoMore) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    FakeAgent agent;
    StartConnected(agent);
    host.CloseGateFor(kStatusNotificationElement);
    ASSERT_TRUE(agent.Send(kEncrypted + Frame('B', "{}")));
    ASSERT_TRUE(host.WaitUntilHeld());

    EXPECT_EQ(plugin.Stop(), PluginResult::Ok);
    EXPECT_EQ(log.CountEvents("Failed to stop io service thread"), 1u);
    EXPECT_EQ(host.PluginStoppedCount(), 1);
    // The thread is still held: Uninit returns all the same.
    EXPECT_EQ(plugin.Uninit(), PluginResult::Ok);
    EXPECT_EQ(host.Events().back().kind, HostEvent::Kind::PluginStopped);
    EXPECT_TRUE(plugin.HasApiObject()) << "the API object stays until the next Start or the destructor";

    host.OpenGate();
    EXPECT_TRUE(WaitUntil([&] { return log.CountDebug("io service thread exited") == 1; }));
    const auto events = host.Events();
    EXPECT_EQ(events.back().kind, HostEvent::Kind::PluginStopped);
    EXPECT_EQ(host.NoticeCount(), 5u) << "the four setup notices and the held one";
    EXPECT_FALSE(plugin.IsInitialized());
}

TEST_F(AgentUpdatesTest, DestroyingAStartedPluginStopsItOnce) {
    {
        // A local object instead of the fixture's, so its destructor runs at the end of the block,
        // while the host can still record what it does. The handle 9 given to Init must come back
        // with PluginStopped.
        CKestrixPresentationPlugin started;
        ASSERT_EQ(started.Init(&context, 9, &host, &host), PluginResult::Ok);
        ASSERT_EQ(started.Start(), PluginResult::Ok);
        Arrived(0, 4);
    }
    EXPECT_EQ(host.PluginStoppedCount(), 1);
    EXPECT_EQ(host.Events().back().kind, HostEvent::Kind::PluginStopped);
    EXPECT_EQ(host.Events().back().moduleHandle, 9);

    host.ClearNotices();
    {
        CKestrixPresentationPlugin initialised;
        ASSERT_EQ(initialised.Init(&context, 9, &host, &host), PluginResult::Ok);
    }
    // The clear above removed the first plug-in's events, so an entry here would come from the
    // second.
    EXPECT_TRUE(host.Events().empty()) << "an initialised plug-in that never started calls the host not at all";
}

}  // namespace
