// The notices the presentation plug-in sends: their exact text for a handled
// status and for a start, the list rules, the "apilog" records, the time text,
// and the handlers' choice of what to send.

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectedNotices.h"
#include "PresentationRig.h"
#include "platform/Platform.h"
#include "presentation/PresentationNotices.h"

namespace {

using namespace hxnotice;
using hxtest::Kinds;
using hxtest::ListNotice;
using hxtest::StatusNotice;
using hxtest::ApilogNotice;
using hxtest::Attrs;
using hxtest::kStatisticsAttributes;
using hxtest::kStatusAttributes;
using hxtest::NoticeRow;
using hxtest::PresentationTest;
using hxtest::ReadNotice;
using hxtest::T;
using hxtest::WithoutTimestamp;
namespace notices = hxpresentation;

std::vector<NoticeRow> ConnectionRows(const std::string& protection, const std::string& client,
                                      const std::string& user, const std::string& last, const std::string& ipv4,
                                      const std::string& encryption, const std::string& logging) {
    return {{kProtectionStatusRowId, T(534), protection}, {kClientNameRowId, T(521), client},
            {kUserNameRowId, T(522), user},               {kLastConnectedRowId, T(523), last},
            {kIpv4BlockingRowId, T(525), ipv4},            {kDnsEncryptionRowId, T(532), encryption},
            {kLoggingRowId, T(533), logging}};
}

std::vector<NoticeRow> Ipv4Rows(const std::vector<std::string>& values) {
    return {{kTcpRequestsRowId, T(537), values[0]},
            {kTcpResponsesRowId, T(538), values[1]},
            {kUdpRequestsRowId, T(539), values[2]},
            {kUdpResponsesRowId, T(540), values[3]}};
}

std::vector<std::string> Stamped(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(WithoutTimestamp(t));
    return out;
}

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

    const std::string tray = T(505) + " " + T(513) + " " + T(503);
    const std::vector<std::string> expected = {
        ApilogNotice(kStatusNotificationElement,
                     Attrs(kStatusAttributes, {"ok", "encrypted", "open", "partial", kEnabled, "protected", kDisabled,
                                               "c1", "u1", "-1", kEnabled})),
        StatusNotice("update", "Good", T(499), T(503), tray),
        ListNotice("update", false, kOverviewListId, true, kOverviewGroupId,
                   T(495) + " (" + tray + ")", {{kLastConnectedRowId, T(523), T(33)}}),
        ListNotice("update", true, kStatisticsListId, true, kConnectionInfoGroupId, T(442),
                   ConnectionRows(T(505), "c1", "u1", T(33), T(530) + " " + T(527), T(509), T(360))),
    };
    EXPECT_EQ(Stamped(NoticeTexts()), expected);
    for (const auto& notice : host.Notices()) EXPECT_EQ(notice.moduleHandle, hxtest::kModuleHandle);
    EXPECT_EQ(plugin.LastAgentStatus(), "ok");
}

TEST_F(PresentationTest, StartSendsTheInitialTileAndTheEmptyListsOnTheHostsThread) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    ASSERT_EQ(plugin.Start(), PluginResult::Ok);
    // The API plug-in's service thread may add notices of its own later on.
    const auto notices = host.Notices();
    ASSERT_GE(notices.size(), 4u);
    const std::vector<std::string> texts = {notices[0].text, notices[1].text, notices[2].text, notices[3].text};
    const std::vector<std::string> expected = {
        StatusNotice("setup", "Transition", T(496), T(497), T(496)),
        ListNotice("setup", false, kOverviewListId, false, kOverviewGroupId, T(495),
                   {{kLastConnectedRowId, T(523), T(33)}}),
        ListNotice("setup", true, kStatisticsListId, false, kConnectionInfoGroupId, T(442),
                   ConnectionRows(T(33), T(33), T(33), T(33), T(33), T(510), T(33))),
        ListNotice("setup", true, kStatisticsListId, false, kIpv4GroupId, T(535),
                   Ipv4Rows({"0", "0", "0", "0"})),
    };
    EXPECT_EQ(Stamped(texts), expected);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(notices[i].threadId, hxplat::CurrentThreadId()) << i;
}

TEST_F(PresentationTest, StartFailureAndQuitNotices) {
    EXPECT_EQ(Stamped({notices::StartFailureNotice(HostTexts()), notices::QuitNotice()}),
              (std::vector<std::string>{StatusNotice("update", "Attention", T(501), T(498), T(33)),
                                        hxtest::QuitNotice()}));
}

TEST_F(PresentationTest, ApilogRecordsOfDefaultsStatisticsAndCommands) {
    StatusSnapshot defaults;
    defaults.AgentStatus = "agentUnavailable";
    // A time past 32 bits and every flag set.
    StatusSnapshot full = EncryptedStatus();
    full.bV6IpBlockingConnectionError = true;
    full.timeLastConnected = 4102444800;
    StatisticsSnapshot stats;
    stats.uiTcpRequestCountV4 = 1;
    stats.uiTcpResponseCountV4 = 2;
    stats.uiUdpRequestCountV4 = 4294967295u;
    stats.uiUdpResponseCountV4 = 0;
    stats.uiTcpRequestCountV6 = 5;
    stats.uiTcpResponseCountV6 = 6;
    stats.uiUdpRequestCountV6 = 7;
    stats.uiUdpResponseCountV6 = 8;
    const std::vector<std::string> records = {notices::StatusLogNotice(defaults), notices::StatusLogNotice(full),
                                              notices::StatisticsLogNotice(stats),
                                              notices::CommandLogNotice("a<b&\"c\"")};

    EXPECT_EQ(
        Stamped(records),
        (std::vector<std::string>{
            ApilogNotice(kStatusNotificationElement,
                         Attrs(kStatusAttributes, {"agentUnavailable", "", "", "", kDisabled, "", kDisabled, "", "",
                                                   "-1", kDisabled})),
            ApilogNotice(kStatusNotificationElement,
                         Attrs(kStatusAttributes, {"ok", "encrypted", "open", "partial", kEnabled, "protected",
                                                   kEnabled, "c1", "u1", "4102444800", kEnabled})),
            ApilogNotice(kStatisticsNotificationElement,
                         Attrs(kStatisticsAttributes, {"1", "2", "4294967295", "0", "5", "6", "7", "8"})),
            ApilogNotice(kCommandNotificationElement, std::string(" ") + kCommandAttribute + "='a&lt;b&amp;\"c\"'")}))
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
    const char* statusHidden;
    const char* secondHidden;
    const char* stateName;
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class TileTest : public PresentationTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(TileTest, LabelsHistoryTrayAndState) {
    const TileCase& c = GetParam();
    if (c.titleMissing) host.RemoveText(495);
    const ReadNotice n(notices::TileNotice(HostTexts(), UINoticeTypeUpdate, c.status, c.second, c.tray, c.state));
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.ControlAttribute(kTileLabelId, "value"), c.tileValue);
    EXPECT_EQ(n.ControlAttribute(kTileLabelId, "hidden"), "false");
    EXPECT_EQ(n.ControlAttribute(kStatusLabelId, "hidden"), c.statusHidden);
    EXPECT_EQ(n.ControlAttribute(kSecondStatusLabelId, "hidden"), c.secondHidden);
    EXPECT_EQ(n.History(), (std::vector<std::string>{c.status, c.second})) << "empty lines are kept in the history";
    EXPECT_EQ(n.ControlAttribute(kTrayStateId, "value"), c.tray);
    EXPECT_EQ(n.RootAttribute("state"), c.stateName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TileTest,
    ::testing::Values(TileCase{"Good", "s", "second", "tray", UIStateGood, false, "text-495:", "false", "false", "Good"},
                      TileCase{"EmptySecondStatus", "s", "", "tray", UIStateError, false, "text-495:", "false", "true",
                               "Error"},
                      TileCase{"BlankTray", "", "second", " ", UIStateTrusted, false, "text-495:", "true", "false",
                               "Trusted"},
                      TileCase{"NoTitleText", "s", "second", "", UIStateNeutral, true, ":", "false", "false",
                               "Neutral"}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return info.param.name; });

TEST_F(PresentationTest, WithoutAHostNothingReachesIt) {
    // Neither initialised: no host, no string table.
    EXPECT_EQ(plugin.Start(), PluginResult::OperationFailed);
    StatusSnapshot unavailable;
    unavailable.AgentStatus = "agentUnavailable";
    EXPECT_TRUE(plugin.OnApiStatus(&unavailable));
    StatisticsSnapshot stats;
    EXPECT_TRUE(plugin.OnApiStatistics(&stats));
    EXPECT_TRUE(plugin.OnApiCommand("NotifyExitForUpdate"));
    EXPECT_TRUE(host.Events().empty());
    for (int id : {33, 495, 496, 497, 501, 498}) EXPECT_EQ(host.StringRequests(id), 0) << id;
    EXPECT_EQ(plugin.LastAgentStatus(), "agentUnavailable") << "the handling goes on without a host";
}

// ---------------------------------------------------------------------------
// The lists

struct OverviewCase {
    const char* name;
    std::string statusText;
    std::string title;
};

void PrintTo(const OverviewCase& c, std::ostream* os) { *os << c.name; }

class OverviewTitleTest : public PresentationTest, public ::testing::WithParamInterface<OverviewCase> {};

TEST_P(OverviewTitleTest, SuffixOnlyForAReportedStatus) {
    const ReadNotice n(
        notices::OverviewListNotice(HostTexts(), UINoticeTypeUpdate, "when", GetParam().statusText, true));
    EXPECT_EQ(n.GroupTitle(), GetParam().title);
    EXPECT_EQ(n.Rows(), (std::vector<NoticeRow>{{kLastConnectedRowId, T(523), "when"}}));
    EXPECT_EQ(n.ChildNames(), std::vector<std::string>{kOutlineListBoxElement}) << "no preferences element";
}

INSTANTIATE_TEST_SUITE_P(Table, OverviewTitleTest,
                         ::testing::Values(OverviewCase{"Empty", "", T(495)},
                                           OverviewCase{"Blank", " ", T(495) + " ( )"},
                                           OverviewCase{"MissingValueText", T(33), T(495)},
                                           OverviewCase{"Reported", T(506), T(495) + " (" + T(506) + ")"}),
                         [](const ::testing::TestParamInfo<OverviewCase>& info) { return info.param.name; });

struct ConnectionCase {
    const char* name;
    std::string client;
    std::string user;
    std::string encryptionKey;
    std::string clientShown;
    std::string userShown;
    std::string encryptionShown;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class ConnectionListTest : public PresentationTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionListTest, UnknownNamesAndTheEncryptionRow) {
    const ConnectionCase& c = GetParam();
    const std::string text =
        notices::ConnectionInfoListNotice(HostTexts(), UINoticeTypeUpdate, true, "protection", c.client, c.user,
                                          "last", "ipv4", "ipv6-text", c.encryptionKey, "logging");
    const ReadNotice n(text);
    EXPECT_EQ(n.ChildNames(), (std::vector<std::string>{kPreferencesElement, kOutlineListBoxElement}));
    EXPECT_EQ(n.ListId(), kStatisticsListId);
    EXPECT_EQ(n.GroupCount(), 1);
    EXPECT_EQ(n.Rows(),
              ConnectionRows("protection", c.clientShown, c.userShown, "last", "ipv4", c.encryptionShown, "logging"));
    EXPECT_EQ(text.find("ipv6-text"), std::string::npos) << "the IPv6 text is not shown";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionListTest,
    ::testing::Values(ConnectionCase{"UnknownBoth", "UnknownClient", "UnknownUser", T(507), T(33), T(33), T(509)},
                      ConnectionCase{"OtherLetterCase", "unknownclient", "UNKNOWNUSER", T(508), "unknownclient",
                                     "UNKNOWNUSER", T(510)},
                      ConnectionCase{"UserWordAsClient", "UnknownUser", "UnknownClient", T(507) + " ", "UnknownUser",
                                     "UnknownClient", T(510)},
                      ConnectionCase{"Named", "c1", "u1", T(516), "c1", "u1", T(510)}),
    [](const ::testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

TEST_F(PresentationTest, EmptyListsShowEncryptedWhenTheMissingTextIsTheEncryptedKey) {
    host.SetText(507, T(33));
    const std::vector<NoticeRow> rows = ReadNotice(notices::EmptyConnectionInfoList(HostTexts())).Rows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[5], (NoticeRow{kDnsEncryptionRowId, T(532), T(509)}));
}

TEST_F(PresentationTest, StatisticsShowTheFourIpv4CountersAsPlainDigits) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    StatisticsSnapshot stats;
    stats.uiTcpRequestCountV4 = 0;
    stats.uiTcpResponseCountV4 = 7;
    stats.uiUdpRequestCountV4 = 4294967295u;
    stats.uiUdpResponseCountV4 = 12;
    stats.uiTcpRequestCountV6 = 60001;
    stats.uiTcpResponseCountV6 = 60002;
    stats.uiUdpRequestCountV6 = 60003;
    stats.uiUdpResponseCountV6 = 60004;
    EXPECT_TRUE(plugin.OnApiStatistics(&stats));

    const auto texts = NoticeTexts();
    ASSERT_EQ(Kinds(texts), (std::vector<std::string>{"apilog:statistics", "update:ipv4"}));
    EXPECT_EQ(WithoutTimestamp(texts[1]), ListNotice("update", true, kStatisticsListId, true,
                                                     kIpv4GroupId, T(535),
                                                     Ipv4Rows({"0", "7", "4294967295", "12"})));
    EXPECT_EQ(texts[1].find("6000"), std::string::npos) << "the IPv6 counters appear nowhere";
}

// ---------------------------------------------------------------------------
// The last-connected time

std::string LocalText(std::int64_t t, const char* pattern) {
    std::tm local{};
    if (!hxplat::LocalTime(t, local)) return "no local time";
    char buffer[100] = {};
    std::strftime(buffer, sizeof buffer, pattern, &local);
    return buffer;
}

struct TimeCase {
    const char* name;
    std::int64_t offsetFromNow;  // used when `absolute` is false
    bool absolute;
    std::int64_t value;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class LastConnectedTest : public PresentationTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(LastConnectedTest, TextForTheTime) {
    const TimeCase& c = GetParam();
    // Retried once should the day change between the two readings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::int64_t now = hxplat::CurrentTime();
        const std::int64_t t = c.absolute ? c.value : now + c.offsetFromNow;
        const std::string text = notices::FormatLastConnected(HostTexts(), t);
        if (LocalText(now, "%x") != LocalText(hxplat::CurrentTime(), "%x")) continue;
        if (c.absolute) {
            EXPECT_EQ(text, T(33));
            EXPECT_FALSE(notices::IsToday(t));
        } else if (c.offsetFromNow == 0) {
            EXPECT_EQ(text, T(524) + LocalText(t, " %I:%M:%S %p"));
            EXPECT_TRUE(notices::IsToday(t));
        } else {
            EXPECT_EQ(text, LocalText(t, "%x %I:%M:%S %p"));
            EXPECT_FALSE(notices::IsToday(t));
        }
        return;
    }
    ADD_FAILURE() << "the day changed twice";
}

// 25 hours back: the previous day even when the clock went back an hour today.
INSTANTIATE_TEST_SUITE_P(
    Table, LastConnectedTest,
    ::testing::Values(TimeCase{"Now", 0, false, 0}, TimeCase{"ADayEarlier", -25 * 3600, false, 0},
                      TimeCase{"Default", 0, true, -1}, TimeCase{"Zero", 0, true, 0},
                      TimeCase{"Negative", 0, true, std::numeric_limits<std::int64_t>::min()},
                      TimeCase{"BeyondTheCalendar", 0, true, std::numeric_limits<std::int64_t>::max()}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// What each handler sends

struct CommandCase {
    const char* name;
    const char* command;
    std::vector<std::string> kinds;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTest : public PresentationTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, OnlyTheExactExitCommandQuits) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    EXPECT_TRUE(plugin.OnApiCommand(GetParam().command));
    EXPECT_EQ(Kinds(NoticeTexts()), GetParam().kinds);
    EXPECT_EQ(ReadNotice(NoticeTexts()[0]).ChildNames(), std::vector<std::string>{kCommandNotificationElement});
}

const std::vector<std::string> kLogOnly = {"apilog:command"};

INSTANTIATE_TEST_SUITE_P(
    Table, CommandTest,
    ::testing::Values(CommandCase{"Exit", "NotifyExitForUpdate", {"apilog:command", "quit"}},
                      CommandCase{"OtherCase", "notifyExitForUpdate", kLogOnly},
                      CommandCase{"TrailingBlank", "NotifyExitForUpdate ", kLogOnly},
                      CommandCase{"Prefix", "NotifyExit", kLogOnly}, CommandCase{"Empty", "", kLogOnly}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// Statuses handed in one after the other, and how many notices each gives.
struct SequenceCase {
    const char* name;
    std::vector<std::string> agentStatuses;
    std::vector<std::size_t> notices;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class StatusSequenceTest : public PresentationTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(StatusSequenceTest, OnlyARepeatedUnavailableIsDropped) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    for (std::size_t i = 0; i < GetParam().agentStatuses.size(); ++i) {
        StatusSnapshot status;
        status.AgentStatus = GetParam().agentStatuses[i];
        status.strV4ProtectionStatus = "open";
        const std::size_t before = host.NoticeCount();
        EXPECT_TRUE(plugin.OnApiStatus(&status));
        EXPECT_EQ(host.NoticeCount() - before, GetParam().notices[i]) << "status " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusSequenceTest,
    ::testing::Values(SequenceCase{"UnavailableTwice", {"agentUnavailable", "agentUnavailable"}, {4, 0}},
                      SequenceCase{"UnavailableOkUnavailable",
                                   {"agentUnavailable", "ok", "agentUnavailable", "agentUnavailable"},
                                   {4, 4, 4, 0}},
                      SequenceCase{"OtherErrorsRepeat", {"noOrginfo", "noOrginfo", "ok", "ok"}, {4, 4, 4, 4}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST_F(PresentationTest, UnknownKeywordsStillGiveFourNoticesWithThePresets) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    StatusSnapshot status;
    status.AgentStatus = "ok";
    status.strV4ProtectionStatus = "somethingNew";
    status.strV4IpBlockingStatus = "somethingNew";
    EXPECT_TRUE(plugin.OnApiStatus(&status));
    const auto texts = NoticeTexts();
    ASSERT_EQ(Kinds(texts), (std::vector<std::string>{"apilog:status", "update:status", "update:overview",
                                                       "update:connection"}));
    EXPECT_EQ(WithoutTimestamp(texts[1]), StatusNotice("update", "Attention", T(501), T(498), " "));
    EXPECT_EQ(ReadNotice(texts[2]).GroupTitle(), T(495) + " ( )");
    EXPECT_EQ(ReadNotice(texts[3]).Rows(), ConnectionRows(T(33), "", "", T(33), "", T(510), T(80)));
}

}  // namespace
