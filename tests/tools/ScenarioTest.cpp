/*
 * Checks the agent's scenario language from text to bytes. ParseScenario turns the lines into
 * steps or into errors with line numbers, and WireBytes, PayloadText and DescribeStep then turn a
 * parsed step into its frame, its payload or a readable summary. Two parameterized suites hold the
 * tables of rejected texts and of lines with their exact bytes; the plain tests cover whole
 * scenarios, captions, the help text and the built-in demo. The last tests hold the agent's status
 * words and warnings against CIpcApiData, the module's own judge of them.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenario.h"
#include "ipc/ApiData.h"

namespace {

using hxagent::ParseError;
using hxagent::ParseScenario;
using hxagent::Scenario;

// One text that must fail with exactly one error. `text` is a bare pointer, so a text put together
// at run time needs a string that outlives the tests, such as the constants at namespace scope
// below.
struct BadScenario {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits or underscores.
    const char* name;
    const char* text;
    // Counted from 1, with comment lines included.
    int line;
    const char* fragment;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadScenario. Without it a failure would print the struct's raw bytes.
void PrintTo(const BadScenario& c, std::ostream* os) { *os << "line " << c.line << ": " << c.fragment; }

class ScenarioErrors : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioErrors, NameTheLine) {
    Scenario scenario;
    std::vector<ParseError> errors;
    EXPECT_FALSE(ParseScenario(GetParam().text, scenario, errors));
    // Exactly one error also means that a bad line sets off no follow-up errors. The ASSERT guards
    // the indexing below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, GetParam().line);
    EXPECT_NE(errors[0].message.find(GetParam().fragment), std::string::npos) << errors[0].message;
}

// A status frame one byte over the module's limit: 5 bytes of header, 17 of JSON around the name.
const std::string kOversizedStatus = "accept\nstatus client=" + std::string(2048 - 22 + 1, 'x') + "\n";
// The name alone would fit: 22 + 2000 = 2022 bytes. The connected time adds 21 characters for its
// key, colon and comma, plus its digits; with ten digits that makes 2053. As the size depends on
// the digits, the table expects only the limit in the message, not an exact number.
const std::string kOversizedTimedStatus = "accept\nstatus connected=now client=" + std::string(2000, 'x') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioErrors,
    ::testing::Values(
        BadScenario{"StatusBeforeAccept", "status agent=ok\n", 1, "needs a connection"},
        BadScenario{"PauseWithoutDuration", "accept\n# note\npause soon\n", 3, "'pause' takes one duration"},
        BadScenario{"UnknownStatusKey", "accept\nstatus colour=red\n", 2, "unknown status key 'colour'"},
        BadScenario{"LoggingNotTrueOrFalse", "accept\nstatus logging=yes\n", 2, "'logging' takes true or false"},
        BadScenario{"NegativeCount", "accept\nstats dns4.udp.req=-1\n", 2, "takes a whole number"},
        BadScenario{"SplitLeavesNoLastPiece", "accept\nsplit 100 stats dns4.udp.req=1\n", 2, "leave a last piece"},
        BadScenario{"AcceptTwice", "accept\naccept\n", 2, "already connected"},
        BadScenario{"AcceptAfterUnlisten", "unlisten\naccept\n", 2, "not listening"},
        BadScenario{"RawHalfByte", "accept\nraw 0\n", 2, "whole bytes"},
        BadScenario{"UnterminatedQuote", "accept\nstatus client=\"open\n", 2, "unterminated quote"},
        BadScenario{"PauseOverTenMinutes", "pause 601s\n", 1, "at most 600s"},
        BadScenario{"OnlyAComment", "# only a comment\n", 1, "no steps"},
        BadScenario{"UnknownStepAfterCommentedRaw", "accept\nraw 03000000 41 7b7d # a status frame\nxx\n", 3,
                    "unknown step 'xx'"},
        BadScenario{"StatusFrameOneByteOver", kOversizedStatus.c_str(), 2,
                    "would be 2049 bytes; a frame holds at most 2048"},
        BadScenario{"TimedStatusFrameOver", kOversizedTimedStatus.c_str(), 2, "at most 2048"}),
    [](const auto& info) { return std::string(info.param.name); });

// The forms that send the rest of the line as it stands leave a trailing comment
// out, but not a '#' inside quotes; a frame may fill the module's limit exactly.
struct SendLine {
    const char* name;
    const char* line;
    // A std::string, not a pointer like the others, because the length field contains zero bytes.
    // The literals below therefore pass their size explicitly; without it they would end at the
    // first zero.
    std::string wire;
};

void PrintTo(const SendLine& c, std::ostream* os) { *os << c.line; }

class SendLines : public ::testing::TestWithParam<SendLine> {};

// The line is put after an "accept", since sending needs a connection; the step under test is
// therefore the second one.
TEST_P(SendLines, PutTheseBytesOnTheWire) {
    Scenario scenario;
    std::vector<ParseError> errors;
    ASSERT_TRUE(ParseScenario(std::string("accept\n") + GetParam().line + "\n", scenario, errors))
        << (errors.empty() ? "" : errors[0].message);
    ASSERT_EQ(scenario.steps.size(), 2u);
    EXPECT_EQ(hxagent::WireBytes(scenario.steps[1], 0), GetParam().wire);
}

// Fills the limit exactly: 5 bytes of header + 17 of JSON + 2026 of name = 2048. One more
// character gives the refused kOversizedStatus.
const std::string kLongestClient = "status client=" + std::string(2048 - 22, 'x');

// The length field is little-endian and counts the type byte and the payload, not itself.
// {"Commands":[]} has 15 characters, so 16 or 0x10, and 20 bytes in all. At the limit it is 2048 -
// 4 = 2044 or 0x07fc, stored as fc 07 00 00. The split case expects the whole frame: cutting does
// not change the bytes.
INSTANTIATE_TEST_SUITE_P(
    Lines, SendLines,
    ::testing::Values(
        SendLine{"RawWithComment", "raw 03000000 41 7b7d # a status frame", std::string("\x03\0\0\0A{}", 7)},
        SendLine{"JsonStatusWithComment", "status {} # nothing changes", std::string("\x03\0\0\0A{}", 7)},
        SendLine{"FrameCommentWithoutBlank", "frame D {}  #no blank needed after the mark",
                 std::string("\x03\0\0\0D{}", 7)},
        SendLine{"SplitCommandTabComment", "split 2 command {\"Commands\":[]}\t# cut",
                 std::string("\x10\0\0\0C{\"Commands\":[]}", 20)},
        SendLine{"HashInsideQuotes", "status {\"ClientName\":\"WS #7\"}",
                 std::string("\x17\0\0\0A{\"ClientName\":\"WS #7\"}", 27)},
        SendLine{"StatusAtTheLimit", kLongestClient.c_str(),
                 std::string("\xfc\x07\0\0A{\"ClientName\":\"", 20) + std::string(2048 - 22, 'x') + "\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The example of --help is a whole frame: its length field counts what follows.
TEST(Scenario, TheHelpsRawExampleIsOneFrame) {
    const std::string help = hxagent::kLanguageHelp;
    const std::size_t at = help.find("e.g. raw ");
    ASSERT_NE(at, std::string::npos);
    // Adding 5 skips "e.g. " and keeps the word raw, so the rest of that help line is itself a
    // step. Should the help end without a line break, find gives npos and substr stops at the end
    // of the text.
    const std::string line = help.substr(at + 5, help.find('\n', at) - at - 5);
    Scenario scenario;
    std::vector<ParseError> errors;
    ASSERT_TRUE(ParseScenario("accept\n" + line + "\n", scenario, errors)) << line;
    const std::string bytes = hxagent::WireBytes(scenario.steps[1], 0);
    ASSERT_GE(bytes.size(), 5u) << line;
    std::uint32_t length = 0;
    // Builds the little-endian length from its highest byte down: 03 00 00 00 gives 3, and 3 + 4
    // must equal the 7 bytes of such a frame. The cast keeps bytes from 0x80 up from being
    // sign-extended.
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[i]);
    EXPECT_EQ(length + 4, bytes.size()) << line;
}

TEST(Scenario, EveryBadLineIsReportedInOrder) {
    Scenario scenario;
    std::vector<ParseError> errors;
    EXPECT_FALSE(ParseScenario("accept\nbogus\nclose\nclose\npause 1s\nfly\n", scenario, errors));
    std::vector<int> lines;
    for (const ParseError& e : errors) lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 4, 6}));
}

// What goes on the wire: length (type byte plus payload), type, payload.
TEST(Scenario, SendStepsBecomeFrames) {
    Scenario scenario;
    std::vector<ParseError> errors;
    ASSERT_TRUE(
        ParseScenario("accept 1s\n"
                      "status agent=ok dns4=encrypted ip4=partial ip4err=true connected=now-60 user=\"a b\"\n"
                      "stats dns6.tcp.resp=12 dns4.udp.req=10\n"
                      "command NotifyExitForUpdate\n"
                      "split 3,2 raw 03000000 41 7b7d\n",
                      scenario, errors));
    ASSERT_EQ(scenario.steps.size(), 5u);
    // The second argument stands in for the current time, so now-60 becomes 1000 - 60 = 940. The
    // keys come out in a fixed order, not in that of the line: agent is written first and
    // AgentStatus ends the payload.
    EXPECT_EQ(hxagent::PayloadText(scenario.steps[1], 1000),
              "{\"Dns4\":{\"ProtectionState\":\"encrypted\"},\"Ip4\":{\"ProtectionState\":\"partial\","
              "\"connectionError\":true},\"LastConnectedTime\":940,\"UserName\":\"a b\",\"AgentStatus\":\"ok\"}");
    EXPECT_EQ(hxagent::PayloadText(scenario.steps[2], 0),
              "{\"Dns4\":{\"Udp\":{\"ReqCnt\":10}},\"Dns6\":{\"Tcp\":{\"RespCnt\":12}}}");
    const std::string command = "{\"Commands\":[{\"Command\":\"NotifyExitForUpdate\"}]}";
    // One byte is enough for the low part of the length: the command has 48 characters, plus 1 for
    // the type makes 49. A payload of 255 characters or more would need the second byte too.
    EXPECT_EQ(hxagent::WireBytes(scenario.steps[3], 0),
              std::string(1, static_cast<char>(command.size() + 1)) + std::string(3, '\0') + "C" + command);
    EXPECT_EQ(hxagent::WireBytes(scenario.steps[4], 0), std::string("\x03\0\0\0A{}", 7));
    // The list names the leading pieces; whatever remains forms the last one, here 7 - 3 - 2 = 2
    // bytes.
    EXPECT_EQ(scenario.steps[4].split, (std::vector<std::size_t>{3, 2}));
}

// The comment lines right above a step are its caption; a blank line ends one.
TEST(Scenario, CommentsAboveAStepBecomeItsCaption) {
    Scenario scenario;
    std::vector<ParseError> errors;
    ASSERT_TRUE(
        ParseScenario("# Up and\n#   protected.\naccept\n# left alone\n\nstatus agent=ok # not a caption\n"
                      "#\n# after an empty comment\nclose\n",
                      scenario, errors));
    ASSERT_EQ(scenario.steps.size(), 3u);
    // Both comment lines are joined with a single blank, whatever their indentation. Further down,
    // the bare "#" adds nothing to the caption of close, and "left alone" is lost to the blank
    // line after it.
    EXPECT_EQ(scenario.steps[0].caption, "Up and protected.");
    EXPECT_EQ(scenario.steps[1].caption, "");
    EXPECT_EQ(scenario.steps[2].caption, "after an empty comment");
}

// --check and the step log say the same of a step.
TEST(Scenario, DescribeStepNamesSizePiecesTypeAndPayload) {
    Scenario scenario;
    std::vector<ParseError> errors;
    ASSERT_TRUE(
        ParseScenario("accept\nsplit 3,4 stats dns4.udp.req=1\nraw 0100000041\nframe D x\nclose\n", scenario, errors));
    EXPECT_EQ(hxagent::DescribeStep(scenario.steps[0], 0), "");
    // 5 bytes of header and 29 of JSON make 34; the pieces 3 and 4 leave 27, which the text spells
    // out although the scenario does not.
    EXPECT_EQ(hxagent::DescribeStep(scenario.steps[1], 0),
              "34 bytes in pieces 3+4+27, type 'B' (stats): {\"Dns4\":{\"Udp\":{\"ReqCnt\":1}}}");
    EXPECT_EQ(hxagent::DescribeStep(scenario.steps[1], 0, false), "34 bytes in pieces 3+4+27") << "the step log's form";
    // These raw bytes happen to form a frame of type 'A', yet a raw step is described by its size
    // alone. The frame step below does name its type, even one without a known meaning.
    EXPECT_EQ(hxagent::DescribeStep(scenario.steps[2], 0), "5 bytes");
    EXPECT_EQ(hxagent::DescribeStep(scenario.steps[3], 0), "6 bytes, type 'D' (unknown): x");
}

TEST(Scenario, TheBuiltInDemoIsValid) {
    Scenario scenario;
    std::vector<ParseError> errors;
    EXPECT_TRUE(ParseScenario(hxagent::kDemoScenario, scenario, errors));
    EXPECT_TRUE(errors.empty());
    for (const hxagent::Step& step : scenario.steps) {
        // The streamed part is evaluated only when the check fails, that is when there is a
        // warning, so front() never meets an empty list.
        EXPECT_TRUE(step.warnings.empty()) << "line " << step.line << ": " << step.warnings.front();
    }
}

// --check warns exactly where the module would drop the status: the agent's
// word lists against the module's own judgement, word by word.
TEST(Scenario, StatusWordsAreTheModulesOwn) {
    // Agent, protection and IP-blocking words each have their own validator in the module, hence
    // three loops.
    for (const std::string& word : hxagent::kAgentStatusWords)
        EXPECT_TRUE(CIpcApiData::IsValidAgentStatus(word)) << word;
    for (const std::string& word : hxagent::kProtectionStatusWords) {
        EXPECT_TRUE(CIpcApiData::IsValidProtectionStatus(word)) << word;
    }
    for (const std::string& word : hxagent::kIpBlockingStatusWords) {
        EXPECT_TRUE(CIpcApiData::IsValidIpBlockingStatus(word)) << word;
    }
}

struct StatusWordCase {
    const char* line;
    bool moduleAccepts;   // by the module's own check
    const char* warning;  // a fragment of the one warning, or null for none
};

TEST(Scenario, WarnsAboutStatusWordsTheModuleRejects) {
    // The rejected words are put to the module's validators when the test runs instead of being
    // written down as false, so a change in the module shows up here.
    const StatusWordCase cases[] = {
        {"status agent=ok dns4=protected ip4=partial", true, nullptr},
        {"status dns4=unprotected", CIpcApiData::IsValidProtectionStatus("unprotected"), "dns4=unprotected"},
        {"status dns6=Encrypted", CIpcApiData::IsValidProtectionStatus("Encrypted"), "dns6=Encrypted"},
        {"status agent=OK", CIpcApiData::IsValidAgentStatus("OK"), "agent=OK"},
        {"status ip6=blocked", CIpcApiData::IsValidIpBlockingStatus("blocked"), "ip6=blocked"},
        {"status client=anything user=\"any one\"", true, nullptr},
    };
    for (const StatusWordCase& c : cases) {
        Scenario scenario;
        std::vector<ParseError> errors;
        // A word the module rejects is a warning, not an error, so parsing must succeed even for
        // the bad cases; an unknown key, by contrast, fails the parse.
        ASSERT_TRUE(ParseScenario(std::string("accept\n") + c.line, scenario, errors)) << c.line;
        ASSERT_EQ(scenario.steps.size(), 2u);
        EXPECT_TRUE(scenario.steps[0].warnings.empty());
        const std::vector<std::string>& warnings = scenario.steps[1].warnings;
        // Checks the table itself before the parser: a case must name a warning exactly when the
        // module rejects its word. If the module came to accept "Encrypted", this line would fail
        // and point at the outdated case.
        EXPECT_EQ(c.moduleAccepts, c.warning == nullptr) << c.line << ": the case disagrees with the module";
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << c.line << ": " << warnings.front();
            // Needed because the checks below index the first warning and search for c.warning,
            // which is null here.
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.line;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("drops the whole status"), std::string::npos) << warnings[0];
    }
}

}  // namespace
