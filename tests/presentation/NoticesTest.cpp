// The notices the presentation plug-in sends: their exact text for a handled
// status and for a start, the "apilog" records, and the home tile. The lists
// are in NoticeListsTest.cpp, what each handler sends in NoticeHandlersTest.cpp.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectedNotices.h"
#include "PresentationRig.h"
#include "platform/Platform.h"
#include "presentation/PresentationNotices.h"

namespace {

using namespace hxnotice;
using hxtest::ApilogNotice;
using hxtest::Attrs;
using hxtest::ConnectionRows;
using hxtest::Counters;
using hxtest::Ipv4Rows;
using hxtest::kStatisticsAttributes;
using hxtest::kStatusAttributes;
using hxtest::ListNotice;
using hxtest::PresentationTest;
using hxtest::ReadNotice;
using hxtest::StatusNotice;
using hxtest::T;
using hxtest::WithoutTimestamp;
namespace notices = hxpresentation;

// Compares whole notices with texts put together from the same vocabulary, once Stamped has taken
// the sending time out of the comparison. Some notices travel through the plug-in to the recording
// host, which also shows their order, module handle and thread; others come straight from the
// builders and need no Init. The home tile is read back attribute by attribute instead. The last
// test leaves out Init, to show that the handlers still answer when there is no host to send to.
std::vector<std::string> Stamped(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(WithoutTimestamp(t));
    return out;
}

// Leaves the IPv6 blocking error and the last-connected time at their defaults, which the log
// record shows as kDisabled and "-1". Tests that need them set change their own copy.
StatusSnapshot EncryptedStatus() {
    StatusSnapshot s;
    s.AgentStatus = "ok";
    s.strV4ProtectionStatus = "encrypted";
    s.strV6ProtectionStatus = "open";
    s.strV4IpBlockingStatus = "partial";
    s.bV4IpBlockingConnectionError = true;
    s.strV6IpBlockingStatus = "protected";
    s.strClientName = "c1";
    s.strUserName = "u1";
    s.bLoggingEnabled = true;
    return s;
}

// ---------------------------------------------------------------------------
// Exact texts

TEST_F(PresentationTest, HandledStatusGivesFourNoticesInOrder) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    const StatusSnapshot status = EncryptedStatus();
    EXPECT_TRUE(plugin.OnApiStatus(&status));

    // This joined text is expected twice: as the tray text of the status notice and, in brackets,
    // as the suffix of the overview's title.
    const std::string tray = T(505) + " " + T(513) + " " + T(503);
    // The log record carries the snapshot's raw keywords, while the three update notices carry the
    // host's texts for them. As the time is still -1, both last-connected rows show T(33).
    const std::vector<std::string> expected = {
        ApilogNotice(kStatusNotificationElement,
                     Attrs(kStatusAttributes, {"ok", "encrypted", "open", "partial", kEnabled, "protected", kDisabled,
                                               "c1", "u1", "-1", kEnabled})),
        StatusNotice("update", "Good", T(499), T(503), tray),
        ListNotice("update", false, kOverviewListId, true, kOverviewGroupId, T(495) + " (" + tray + ")",
                   {{kLastConnectedRowId, T(523), T(33)}}),
        ListNotice("update", true, kStatisticsListId, true, kConnectionInfoGroupId, T(442),
                   ConnectionRows(T(505), "c1", "u1", T(33), T(530) + " " + T(527), T(509), T(360))),
    };
    EXPECT_EQ(Stamped(NoticeTexts()), expected);
    // The handle given to Init has to come back with every notice.
    for (const auto& notice : host.Notices()) EXPECT_EQ(notice.moduleHandle, hxtest::kModuleHandle);
    // The raw keyword is kept, not its text; a following "agentUnavailable" is compared with it.
    EXPECT_EQ(plugin.LastAgentStatus(), "ok");
}

TEST_F(PresentationTest, StartSendsTheInitialTileAndTheEmptyListsOnTheHostsThread) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);
    // The API plug-in's service thread may add notices of its own later on.
    const auto notices = host.Notices();
    // At least four, not exactly four, because of that thread; the check also guards the four
    // indexed reads below.
    ASSERT_GE(notices.size(), 4u);
    const std::vector<std::string> texts = {notices[0].text, notices[1].text, notices[2].text, notices[3].text};
    // The encryption row shows T(510) although no key is known: the missing text T(33) is used as
    // the key, and it differs from T(507).
    const std::vector<std::string> expected = {
        StatusNotice("setup", "Transition", T(496), T(497), T(496)),
        ListNotice("setup", false, kOverviewListId, false, kOverviewGroupId, T(495),
                   {{kLastConnectedRowId, T(523), T(33)}}),
        ListNotice("setup", true, kStatisticsListId, false, kConnectionInfoGroupId, T(442),
                   ConnectionRows(T(33), T(33), T(33), T(33), T(33), T(510), T(33))),
        ListNotice("setup", true, kStatisticsListId, false, kIpv4GroupId, T(535), Ipv4Rows({"0", "0", "0", "0"})),
    };
    EXPECT_EQ(Stamped(texts), expected);
    // Start sends these four itself before it returns, so they carry the id of the thread running
    // this test.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(notices[i].threadId, hxplat::CurrentThreadId()) << i;
}

TEST_F(PresentationTest, StartFailureAndQuitNotices) {
    // Works without Init because HostTexts reads the fake host directly and not through the
    // plug-in.
    EXPECT_EQ(Stamped({notices::StartFailureNotice(HostTexts()), notices::QuitNotice()}),
              (std::vector<std::string>{StatusNotice("update", "Attention", T(501), T(498), T(33)),
                                        hxtest::QuitNotice()}));
}

TEST_F(PresentationTest, ApilogRecordsOfDefaultsStatisticsAndCommands) {
    // Fields that were not set are still written, as empty attributes, so a record has the same
    // attributes in the same order whatever the status holds.
    StatusSnapshot defaults;
    defaults.AgentStatus = "agentUnavailable";
    // A time past 32 bits and every flag set.
    StatusSnapshot full = EncryptedStatus();
    full.bV6IpBlockingConnectionError = true;
    // Lies above 2147483647, the largest signed 32-bit value; cut down to such an int it would be
    // logged as -192522496.
    full.timeLastConnected = 4102444800;
    StatisticsSnapshot stats = Counters({1, 2, 4294967295u, 0, 5, 6, 7, 8});
    // The log builders take no host text at all: they write down the snapshot or the command as it
    // was received.
    const std::vector<std::string> records = {notices::StatusLogNotice(defaults), notices::StatusLogNotice(full),
                                              notices::StatisticsLogNotice(stats),
                                              notices::CommandLogNotice("a<b&\"c\"")};

    // In the command a<b&"c" the < and & are escaped, while the double quotes stay as they are
    // inside the single-quoted attribute.
    EXPECT_EQ(Stamped(records),
              (std::vector<std::string>{
                  ApilogNotice(kStatusNotificationElement,
                               Attrs(kStatusAttributes, {"agentUnavailable", "", "", "", kDisabled, "", kDisabled, "",
                                                         "", "-1", kDisabled})),
                  ApilogNotice(kStatusNotificationElement,
                               Attrs(kStatusAttributes, {"ok", "encrypted", "open", "partial", kEnabled, "protected",
                                                         kEnabled, "c1", "u1", "4102444800", kEnabled})),
                  ApilogNotice(kStatisticsNotificationElement,
                               Attrs(kStatisticsAttributes, {"1", "2", "4294967295", "0", "5", "6", "7", "8"})),
                  ApilogNotice(kCommandNotificationElement,
                               std::string(" ") + kCommandAttribute + "='a&lt;b&amp;\"c\"'")}))
        << "the printer quotes a value holding double quotes with single ones";
}

// ---------------------------------------------------------------------------
// The home tile

struct TileCase {
    const char* name;
    std::string status;
    std::string second;
    std::string tray;
    UIState state;
    bool titleMissing;
    const char* tileValue;
    // Kept as text, "true" or "false", because it is compared with the attribute as written in the
    // notice.
    const char* statusHidden;
    const char* secondHidden;
    const char* stateName;
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class TileTest : public PresentationTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(TileTest, LabelsHistoryTrayAndState) {
    const TileCase& c = GetParam();
    // Has to come before the tile is built, since the builder asks the host for its texts while it
    // runs.
    if (c.titleMissing) host.RemoveText(495);
    const ReadNotice n(notices::TileNotice(HostTexts(), UINoticeTypeUpdate, c.status, c.second, c.tray, c.state));
    // The reads below mean nothing for a text that did not parse, so the test ends here in that
    // case.
    ASSERT_TRUE(n.ok());
    // The colon is added to the host's title: "text-495" becomes "text-495:", and a title the host
    // lacks leaves ":". The title label stays visible even then.
    EXPECT_EQ(n.ControlAttribute(kTileLabelId, "value"), c.tileValue);
    EXPECT_EQ(n.ControlAttribute(kTileLabelId, "hidden"), "false");
    EXPECT_EQ(n.ControlAttribute(kStatusLabelId, "hidden"), c.statusHidden);
    // A status line is hidden when its text is empty. EmptySecondStatus hides the second line and
    // BlankTray, with its empty status, the first.
    EXPECT_EQ(n.ControlAttribute(kSecondStatusLabelId, "hidden"), c.secondHidden);
    EXPECT_EQ(n.History(), (std::vector<std::string>{c.status, c.second})) << "empty lines are kept in the history";
    // The tray text is passed on untouched, be it empty or a single blank.
    EXPECT_EQ(n.ControlAttribute(kTrayStateId, "value"), c.tray);
    EXPECT_EQ(n.RootAttribute("state"), c.stateName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TileTest,
    ::testing::Values(
        TileCase{"Good", "s", "second", "tray", UIStateGood, false, "text-495:", "false", "false", "Good"},
        TileCase{"EmptySecondStatus", "s", "", "tray", UIStateError, false, "text-495:", "false", "true", "Error"},
        TileCase{"BlankTray", "", "second", " ", UIStateTrusted, false, "text-495:", "true", "false", "Trusted"},
        TileCase{"NoTitleText", "s", "second", "", UIStateNeutral, true, ":", "false", "false", "Neutral"}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return info.param.name; });

TEST_F(PresentationTest, WithoutAHostNothingReachesIt) {
    // Neither initialised: no host, no string table.
    EXPECT_EQ(plugin.Start(), PluginResult::OperationFailed);
    StatusSnapshot unavailable;
    unavailable.AgentStatus = "agentUnavailable";
    // The handlers answer true here too: having no host to send to is not a failure of the call,
    // unlike for Start above.
    EXPECT_TRUE(plugin.OnApiStatus(&unavailable));
    StatisticsSnapshot stats;
    EXPECT_TRUE(plugin.OnApiStatistics(&stats));
    EXPECT_TRUE(plugin.OnApiCommand("NotifyExitForUpdate"));
    EXPECT_TRUE(host.Events().empty());
    // These are texts of the initial notices and of the start failure notice. A count of 0 shows
    // that the host's strings were not asked for behind the plug-in's back, even though the fake
    // host exists.
    for (int id : {33, 495, 496, 497, 501, 498}) EXPECT_EQ(host.StringRequests(id), 0) << id;
    EXPECT_EQ(plugin.LastAgentStatus(), "agentUnavailable") << "the handling goes on without a host";
}

}  // namespace
