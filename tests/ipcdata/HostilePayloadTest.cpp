// Hostile payloads through FromJson: whatever arrives, each parser ends in
// false and its one message, with the data untouched; and the nesting bound.
#include "DataTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

using ipcdata_test::Capture;
using ipcdata_test::DataTest;
using ipcdata_test::Defaults;
using ipcdata_test::ExpectOneErrorOrNone;

// Whatever arrives, each parser ends in false and its one message, with the
// data untouched.
struct HostileCase {
    const char* name;
    std::string json;
    const char* reason;  // what follows "failed to parse <kind> payload: "
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePayload : public DataTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePayload, FailsSafelyForEveryType) {
    const struct {
        char type;
        const char* label;
        const char* prefix;
    } parsers[] = {
        {'A', "CIpcApiData::parseStatusPayload", "failed to parse status payload: "},
        {'B', "CIpcApiData::parseStatsPayload", "failed to parse stats payload: "},
        {'C', "CIpcApiData::parseCommandPayload", "failed to parse command payload: "},
    };
    for (const auto& parser : parsers) {
        SCOPED_TRACE(parser.type);
        m_log.Clear();
        CIpcApiData data;
        EXPECT_FALSE(data.FromJson(parser.type, GetParam().json));
        EXPECT_EQ(Capture(data), Defaults());
        ExpectOneErrorOrNone(m_log, parser.label, (std::string(parser.prefix) + GetParam().reason).c_str());
    }
}

namespace {

std::string Repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The deepest texts that fit the largest payload (2043 bytes).
const std::string kOpenBrackets(2043, '[');
const std::string kOpenBraces = Repeat("{\"\":", 510);
const std::string kBalancedArrays = std::string(1021, '[') + std::string(1021, ']');
const std::string kDeepUnknownMember = "{\"x\":" + std::string(1018, '[') + std::string(1018, ']') + "}";
// The reader skips the three bytes that open with 0xEF, whatever they are, so
// a quote among them opens no string.
const std::string kDeepBehindIntroQuote = "\xEF\"x" + std::string(2040, '[');

}  // namespace

const HostileCase kHostileCases[] = {
    {"PlainText", "hello, agent", "<unspecified file>(1): expected value"},
    {"BinaryBytes", std::string("\x01\xFF\x00\x7F{}", 6), "<unspecified file>(1): expected value"},
    {"NulByteOnly", std::string(1, '\0'), "<unspecified file>(1): expected value"},
    {"InvalidUtf8InString", "{\"ClientName\":\"\xC3\x28\"}", "<unspecified file>(1): invalid code sequence"},
    {"StrayContinuationByte", "{\"UserName\":\"a\x80\"}", "<unspecified file>(1): invalid code sequence"},
    {"GarbageAfterData", "{} x", "<unspecified file>(1): garbage after data"},
    {"TwoObjects", "{}{}", "<unspecified file>(1): garbage after data"},
    {"Truncated", "{\"Dns4\":", "<unspecified file>(1): expected value"},
    {"ErrorOnLaterLine", "{\n\n\"Dns4\" 1}", "<unspecified file>(3): expected ':'"},
    {"UnterminatedString", "{\"ClientName\":\"abc", "<unspecified file>(1): unterminated string"},
    {"TopLevelArray", R"([{"Command":"NotifyExitForUpdate"}])", "top-level value is not an object"},
    {"TopLevelEmptyArray", " [] ", "top-level value is not an object"},
    {"TopLevelNumber", "5", "top-level value is not an object"},
    {"TopLevelString", R"("{\"AgentStatus\":\"ok\"}")", "top-level value is not an object"},
    {"TopLevelNull", "null", "top-level value is not an object"},
    {"TopLevelTrue", "\r\ntrue", "top-level value is not an object"},
    {"DeepOpenBrackets", kOpenBrackets, "nesting too deep"},
    {"DeepOpenBraces", kOpenBraces, "nesting too deep"},
    {"DeepBalancedArrays", kBalancedArrays, "nesting too deep"},
    {"DeepUnknownMember", kDeepUnknownMember, "nesting too deep"},
    {"DeepBehindIntroQuote", kDeepBehindIntroQuote, "nesting too deep"},
    {"ArrayBehindIntro", "\xEF\xBB\xBF[]", "top-level value is not an object"},
};

INSTANTIATE_TEST_SUITE_P(Table, HostilePayload, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

using NestingBound = DataTest;

TEST_F(NestingBound, CountsOnlyBracketsOutsideStrings) {
    // 64 levels are taken, the 65th is refused; brackets inside strings
    // (escaped quotes included) never count.
    const std::string ok64 = Repeat("{\"x\":", 63) + "{}" + std::string(63, '}');
    const std::string deep65 = Repeat("{\"x\":", 64) + "{}" + std::string(64, '}');
    const std::string bracketName = "{\"ClientName\":\"\\\"" + std::string(1000, '[') + std::string(1000, '{') + "\"}";
    CIpcApiData data;
    EXPECT_TRUE(data.FromJson('A', ok64));
    EXPECT_TRUE(m_log.Events().empty());
    EXPECT_FALSE(data.FromJson('A', deep65));
    EXPECT_EQ(m_log.EventMessages(), std::vector<std::string>{"failed to parse status payload: nesting too deep"});
    m_log.Clear();
    EXPECT_TRUE(data.FromJson('A', bracketName));
    EXPECT_EQ(data.GetClientName(), "\"" + std::string(1000, '[') + std::string(1000, '{'));
    EXPECT_TRUE(m_log.Events().empty());
}
