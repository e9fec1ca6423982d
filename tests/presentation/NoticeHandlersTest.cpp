// What each of the presentation plug-in's handlers sends: the exit command,
// repeated statuses, and keywords it does not know.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectedNotices.h"
#include "PresentationRig.h"

namespace {

using namespace hxnotice;
using namespace hxtest;

// Calls the plug-in's handlers directly, without Start, and reads back what they sent from the
// recording host. Commands and statuses go in after Init has bound the host; the notices come out
// as texts, which are sorted into kinds or counted. The tables pair an input with the notices it
// should give. gtest builds a new fixture for each row, so a status remembered in one row cannot
// affect another.
struct CommandCase {
    const char* name;
    const char* command;
    std::vector<std::string> kinds;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter to PresentationTest; TestWithParam would bring in a
// second ::testing::Test base.
class CommandTest : public PresentationTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, OnlyTheExactExitCommandQuits) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    EXPECT_TRUE(plugin.OnApiCommand(GetParam().command));
    // The log record comes before the quit notice. A prefix, a trailing blank or another letter
    // case leaves the log record alone.
    EXPECT_EQ(Kinds(NoticeTexts()), GetParam().kinds);
    EXPECT_EQ(ReadNotice(NoticeTexts()[0]).ChildNames(), std::vector<std::string>{kCommandNotificationElement});
}

const std::vector<std::string> kLogOnly = {"apilog:command"};

INSTANTIATE_TEST_SUITE_P(Table, CommandTest,
                         ::testing::Values(CommandCase{"Exit", "NotifyExitForUpdate", {"apilog:command", "quit"}},
                                           CommandCase{"OtherCase", "notifyExitForUpdate", kLogOnly},
                                           CommandCase{"TrailingBlank", "NotifyExitForUpdate ", kLogOnly},
                                           CommandCase{"Prefix", "NotifyExit", kLogOnly},
                                           CommandCase{"Empty", "", kLogOnly}),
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
        // Notices pile up in the host over the sequence, so the count is taken before and after
        // the call. In UnavailableOkUnavailable the "ok" replaces the remembered status: the third
        // status gives 4 notices again, and the fourth, a repeat, gives 0, without even a log
        // record.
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
    ASSERT_EQ(Kinds(texts),
              (std::vector<std::string>{"apilog:status", "update:status", "update:overview", "update:connection"}));
    // Neither keyword yields a text for the tray, which is left as a single blank. A blank is not
    // empty, so the overview title still gets its suffix, " ( )".
    EXPECT_EQ(WithoutTimestamp(texts[1]), StatusNotice("update", "Attention", T(501), T(498), " "));
    EXPECT_EQ(ReadNotice(texts[2]).GroupTitle(), T(495) + " ( )");
    // Empty names stay empty; T(33) replaces the words UnknownClient and UnknownUser, not an empty
    // name.
    EXPECT_EQ(ReadNotice(texts[3]).Rows(), ConnectionRows(T(33), "", "", T(33), "", T(510), T(80)));
}

}  // namespace
