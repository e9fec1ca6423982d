// The list notices the presentation plug-in sends: the overview's title, the
// connection and IPv4 lists' rows, and the text of the last-connected time.

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectedNotices.h"
#include "PresentationRig.h"
#include "platform/Platform.h"
#include "presentation/PresentationNotices.h"

namespace {

using namespace hxnotice;
using hxtest::ConnectionRows;
using hxtest::Counters;
using hxtest::Ipv4Rows;
using hxtest::Kinds;
using hxtest::ListNotice;
using hxtest::NoticeRow;
using hxtest::PresentationTest;
using hxtest::ReadNotice;
using hxtest::T;
using hxtest::WithoutTimestamp;
namespace notices = hxpresentation;

// ---------------------------------------------------------------------------
// The lists

struct OverviewCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold nothing
    // but letters, digits and underscores, as gtest requires.
    const char* name;
    std::string statusText;
    std::string title;
};

void PrintTo(const OverviewCase& c, std::ostream* os) { *os << c.name; }

class OverviewTitleTest : public PresentationTest, public ::testing::WithParamInterface<OverviewCase> {};

TEST_P(OverviewTitleTest, SuffixOnlyForAReportedStatus) {
    // The time text "when" is passed ready-made and must come out unchanged in the list's one row;
    // formatting a time is tested separately below.
    const ReadNotice n(
        notices::OverviewListNotice(HostTexts(), UINoticeTypeUpdate, "when", GetParam().statusText, true));
    // Whether a status counts as reported is decided by its text: an empty one and the host's own
    // text 33 leave the title bare, while a single blank counts as reported and gives " ( )".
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
    // Compared with the host's text 507: an equal text shows T(509) in the encryption row, a
    // different one shows T(510).
    std::string encryptionKey;
    std::string clientShown;
    std::string userShown;
    std::string encryptionShown;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class ConnectionListTest : public PresentationTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionListTest, UnknownNamesAndTheEncryptionRow) {
    const ConnectionCase& c = GetParam();
    // The remaining arguments are fixed words that differ from one another, so a value landing in
    // the wrong row fails the comparison of rows.
    const std::string text =
        notices::ConnectionInfoListNotice(HostTexts(), UINoticeTypeUpdate, true, "protection", c.client, c.user, "last",
                                          "ipv4", "ipv6-text", c.encryptionKey, "logging");
    const ReadNotice n(text);
    EXPECT_EQ(n.ChildNames(), (std::vector<std::string>{kPreferencesElement, kOutlineListBoxElement}));
    EXPECT_EQ(n.ListId(), kStatisticsListId);
    EXPECT_EQ(n.GroupCount(), 1);
    EXPECT_EQ(n.Rows(),
              ConnectionRows("protection", c.clientShown, c.userShown, "last", "ipv4", c.encryptionShown, "logging"));
    EXPECT_EQ(text.find("ipv6-text"), std::string::npos) << "the IPv6 text is not shown";
}

// Both name checks are exact and tied to their own field: "unknownclient" passes through as it is,
// and so does "UnknownUser" when given as the client. The encryption key is compared just as
// exactly, since T(507) with a blank added already shows T(510).
INSTANTIATE_TEST_SUITE_P(Table, ConnectionListTest,
                         ::testing::Values(ConnectionCase{"UnknownBoth", "UnknownClient", "UnknownUser", T(507), T(33),
                                                          T(33), T(509)},
                                           ConnectionCase{"OtherLetterCase", "unknownclient", "UNKNOWNUSER", T(508),
                                                          "unknownclient", "UNKNOWNUSER", T(510)},
                                           ConnectionCase{"UserWordAsClient", "UnknownUser", "UnknownClient",
                                                          T(507) + " ", "UnknownUser", "UnknownClient", T(510)},
                                           ConnectionCase{"Named", "c1", "u1", T(516), "c1", "u1", T(510)}),
                         [](const ::testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

TEST_F(PresentationTest, EmptyListsShowEncryptedWhenTheMissingTextIsTheEncryptedKey) {
    // The empty list passes the host's text 33 as its encryption key. Giving text 507 the same
    // wording makes the two compare equal, so the row turns from its usual T(510) to T(509).
    host.SetText(507, T(33));
    const std::vector<NoticeRow> rows = ReadNotice(notices::EmptyConnectionInfoList(HostTexts())).Rows();
    // Stops the test here if the list is shorter, because rows[5] would then read past its end.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[5], (NoticeRow{kDnsEncryptionRowId, T(532), T(509)}));
}

TEST_F(PresentationTest, StatisticsShowTheFourIpv4CountersAsPlainDigits) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    // The first four values are the IPv4 counters, the last four the IPv6 ones. 4294967295 is the
    // largest unsigned 32-bit value and would print as -1 if it went through a signed int. The
    // IPv6 values share the digits 6000, so one search covers the four of them.
    StatisticsSnapshot stats = Counters({0, 7, 4294967295u, 12, 60001, 60002, 60003, 60004});
    EXPECT_TRUE(plugin.OnApiStatistics(&stats));

    const auto texts = NoticeTexts();
    ASSERT_EQ(Kinds(texts), (std::vector<std::string>{"apilog:statistics", "update:ipv4"}));
    EXPECT_EQ(WithoutTimestamp(texts[1]), ListNotice("update", true, kStatisticsListId, true, kIpv4GroupId, T(535),
                                                     Ipv4Rows({"0", "7", "4294967295", "12"})));
    EXPECT_EQ(texts[1].find("6000"), std::string::npos) << "the IPv6 counters appear nowhere";
}

// ---------------------------------------------------------------------------
// The last-connected time

std::string LocalText(std::int64_t t, const char* pattern) {
    std::tm local{};
    // The fixed text keeps the function from formatting a broken-down time that was not filled in.
    if (!hxplat::LocalTime(t, local)) return "no local time";
    char buffer[100] = {};
    std::strftime(buffer, sizeof buffer, pattern, &local);
    return buffer;
}

struct TimeCase {
    const char* name;
    std::int64_t offsetFromNow;  // used when `absolute` is false
    bool absolute;
    // Used when `absolute` is true.
    std::int64_t value;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class LastConnectedTest : public PresentationTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(LastConnectedTest, TextForTheTime) {
    const TimeCase& c = GetParam();
    // Retried once should the day change between the two readings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read before the text is built and compared with a second reading afterwards. If midnight
        // falls between them, the builder may have seen either day, so neither expected text can
        // be relied on and the attempt is dropped.
        const std::int64_t now = hxplat::CurrentTime();
        // A relative time has to be worked out anew in each attempt; with the old value, "now"
        // could already belong to the day before.
        const std::int64_t t = c.absolute ? c.value : now + c.offsetFromNow;
        const std::string text = notices::FormatLastConnected(HostTexts(), t);
        if (LocalText(now, "%x") != LocalText(hxplat::CurrentTime(), "%x")) continue;
        if (c.absolute) {
            // The absolute values, -1, 0 and both ends of the 64-bit range, have no time to show
            // and give the host's missing text instead of a date.
            EXPECT_EQ(text, T(33));
            EXPECT_FALSE(notices::IsToday(t));
        } else if (c.offsetFromNow == 0) {
            // For today the host's word takes the place of the date, as in T(524) + " 03:04:05
            // PM"; the blank comes from the pattern. Other days start with the local date, "%x".
            EXPECT_EQ(text, T(524) + LocalText(t, " %I:%M:%S %p"));
            EXPECT_TRUE(notices::IsToday(t));
        } else {
            EXPECT_EQ(text, LocalText(t, "%x %I:%M:%S %p"));
            EXPECT_FALSE(notices::IsToday(t));
        }
        // One attempt within a single day settles the test; the failure below is reached just when
        // both attempts were dropped.
        return;
    }
    ADD_FAILURE() << "the day changed twice";
}

// 25 hours back: the previous day even when the clock went back an hour today.
INSTANTIATE_TEST_SUITE_P(Table, LastConnectedTest,
                         ::testing::Values(TimeCase{"Now", 0, false, 0}, TimeCase{"ADayEarlier", -25 * 3600, false, 0},
                                           TimeCase{"Default", 0, true, -1}, TimeCase{"Zero", 0, true, 0},
                                           TimeCase{"Negative", 0, true, std::numeric_limits<std::int64_t>::min()},
                                           TimeCase{"BeyondTheCalendar", 0, true,
                                                    std::numeric_limits<std::int64_t>::max()}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

}  // namespace
