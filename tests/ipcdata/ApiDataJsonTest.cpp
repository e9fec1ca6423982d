// Payload parsing through FromJson: what each payload applies, what it leaves,
// and the one message a rejected payload leaves in the log.
#include "DataTestSupport.h"

#include <string>
#include <vector>

using hxtest::ScopedTestLog;
using ipcdata_test::Capture;
using ipcdata_test::DataState;
using ipcdata_test::DataTest;
using ipcdata_test::Defaults;
using ipcdata_test::ExpectOneErrorOrNone;

namespace {

// A state unlike the initial one, so that both "unchanged" and "changed back
// to the initial value" are visible.
void Seed(CIpcApiData& d) {
    using D = CIpcApiData;
    d.SetProtectionStatus(D::kFamilyIPv4, "behindVA");
    d.SetProtectionStatus(D::kFamilyIPv6, "reserved");
    d.SetIpBlockingStatus(D::kFamilyIPv4, "inProgress");
    // The two families start with opposite flags. A case that expects true uses IPv4, seeded
    // false, and a case that expects false uses IPv6, seeded true, so in both a parser that left
    // the flag alone would fail.
    d.SetIpBlockingConnectionError(D::kFamilyIPv4, false);
    d.SetIpBlockingStatus(D::kFamilyIPv6, "protected");
    d.SetIpBlockingConnectionError(D::kFamilyIPv6, true);
    d.SetTimeLastConnected(1234);
    d.SetLogUploadEnabled(true);
    d.SetClientName("SeedClient");
    d.SetUserName("SeedUser");
    d.SetAgentStatus("noOrginfo");
    // Eight different counts, so a parser that writes to the wrong family, transport or direction
    // gives a state that cannot equal the expected one. With equal seeds, a swap between two
    // counters that the payload leaves alone would go unseen.
    d.SetRequestCount(D::kFamilyIPv4, D::kTransportUdp, 101);
    d.SetRequestCount(D::kFamilyIPv6, D::kTransportUdp, 102);
    d.SetResponseCount(D::kFamilyIPv4, D::kTransportUdp, 103);
    d.SetResponseCount(D::kFamilyIPv6, D::kTransportUdp, 104);
    d.SetRequestCount(D::kFamilyIPv4, D::kTransportTcp, 105);
    d.SetRequestCount(D::kFamilyIPv6, D::kTransportTcp, 106);
    d.SetResponseCount(D::kFamilyIPv4, D::kTransportTcp, 107);
    d.SetResponseCount(D::kFamilyIPv6, D::kTransportTcp, 108);
}

// Builds the baseline from an object of its own. The expected state then never passes through the
// object under test, and a case edits just the fields its payload should change.
DataState Seeded() {
    CIpcApiData d;
    Seed(d);
    return Capture(d);
}

// One row of a status or statistics table. The change is a plain function pointer, so the lambdas
// in the tables must stay without captures. A row with result false may still name changes,
// because members applied before the failing one are kept.
struct PayloadCase {
    const char* name;
    std::string json;
    bool result;
    void (*expect)(DataState&);  // the change from the seeded state
    const char* error;           // the one logged message, or null for none
};

// GoogleTest builds the test's name from this, so the names within one table must be unique and
// made of letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<PayloadCase>& info) { return info.param.name; }

// Without this, GoogleTest would print a failing parameter as the raw bytes of the struct. It is
// found by argument lookup, so it must stay in the namespace of PayloadCase.
void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

// What a status or statistics case checks: the result, the change from the
// seeded state, and the one message a rejection leaves with the parser's label.
class PayloadTest : public DataTest, public ::testing::WithParamInterface<PayloadCase> {
protected:
    // Compares the whole captured state instead of the fields a row names, so a parser that
    // touches something else fails too. The state is checked after a rejection as well as after
    // success: a false result does not mean that nothing changed.
    void Check(char type, const char* label) {
        const PayloadCase& c = GetParam();
        CIpcApiData data;
        Seed(data);
        EXPECT_EQ(data.FromJson(type, c.json), c.result);
        DataState expected = Seeded();
        c.expect(expected);
        EXPECT_EQ(Capture(data), expected);
        ExpectOneErrorOrNone(m_log, label, c.error);
    }
};

// A fixture type of its own ties the status table to the status test. If both tests used
// PayloadTest directly, each table would also run through the other parser.
class StatusPayload : public PayloadTest {};

// The order meant is the parser's, not the text's. BadIpBlockingStopsBeforeIPv6 lists Dns6 first,
// then a bad Ip4, then Dns4, yet the outcome is Dns4 applied and Dns6 untouched: Dns4 is handled
// first, Ip4 fails, and Dns6 is never reached.
TEST_P(StatusPayload, AppliesNamedMembersInOrder) { Check('A', "CIpcApiData::parseStatusPayload"); }

const PayloadCase kStatusCases[] = {
    {"WorkedExample",
     R"({"Dns4":{"ProtectionState":"encrypted"},"Ip4":{"ProtectionState":"partial","connectionError":true},)"
     R"("LastConnectedTime":1766400000,"LogUploadEnabled":false,"ClientName":"Host-7","UserName":"alice",)"
     R"("AgentStatus":"ok"})",
     true,
     [](DataState& s) {
         s.v4Protection = "encrypted";
         s.v4IpBlocking = "partial";
         s.v4ConnectionError = true;
         s.timeLastConnected = 1766400000;
         s.logUploadEnabled = false;
         s.clientName = "Host-7";
         s.userName = "alice";
         s.agentStatus = "ok";
     },
     nullptr},
    {"EmptyObject", "{}", true, [](DataState&) {}, nullptr},
    {"IPv6Statuses",
     R"({"Ip6":{"connectionError":false,"ProtectionState":"partial"},"Dns6":{"ProtectionState":"vpnTrustedNetwork"}})",
     true,
     [](DataState& s) {
         s.v6Protection = "vpnTrustedNetwork";
         s.v6IpBlocking = "partial";
         s.v6ConnectionError = false;
     },
     nullptr},
    {"UnknownMembersIgnored", R"({"Foo":[1,2],"Dns4":{"Other":"x"},"Ip6":{"state":"bad"}})", true, [](DataState&) {},
     nullptr},
    {"OnlyAgentStatus", R"({"AgentStatus":"noDotNet4"})", true, [](DataState& s) { s.agentStatus = "noDotNet4"; },
     nullptr},
    {"CapitalPKeepsIPv4Change", R"({"Dns4":{"ProtectionState":"protected"},"Dns6":{"ProtectionState":"Protected"}})",
     false, [](DataState& s) { s.v4Protection = "protected"; },
     "failed to parse status payload: unexpected protection state"},
    {"BadIpBlockingStopsBeforeIPv6",
     R"({"Dns6":{"ProtectionState":"open"},"Ip4":{"ProtectionState":"full"},"Dns4":{"ProtectionState":"open"}})", false,
     [](DataState& s) { s.v4Protection = "open"; }, "failed to parse status payload: unexpected IP blocking state"},
    {"RepeatedStateLastValidWins", R"({"Dns4":{"ProtectionState":"protected","ProtectionState":"encrypted"}})", true,
     [](DataState& s) { s.v4Protection = "encrypted"; }, nullptr},
    {"RepeatedTopLevelFirstWins", R"({"ClientName":"first","ClientName":"second"})", true,
     [](DataState& s) { s.clientName = "first"; }, nullptr},
    {"ConnectionErrorStringTrue", R"({"Ip4":{"connectionError":"true"}})", true,
     [](DataState& s) { s.v4ConnectionError = true; }, nullptr},
    {"ConnectionErrorNumberOne", R"({"Ip6":{"connectionError":1}})", true,
     [](DataState& s) { s.v6ConnectionError = false; }, nullptr},
    {"ConnectionErrorYes", R"({"Ip6":{"connectionError":"yes"}})", true,
     [](DataState& s) { s.v6ConnectionError = false; }, nullptr},
    {"ConnectionErrorCapitalTrue", R"({"Ip6":{"connectionError":"True"}})", true,
     [](DataState& s) { s.v6ConnectionError = false; }, nullptr},
    {"LogUploadFalseLiteral", R"({"LogUploadEnabled":false})", true, [](DataState& s) { s.logUploadEnabled = false; },
     nullptr},
    {"TimeAsDigitString", R"({"LastConnectedTime":"1766400000"})", true,
     [](DataState& s) { s.timeLastConnected = 1766400000; }, nullptr},
    {"TimeNegative", R"({"LastConnectedTime":-5})", true, [](DataState& s) { s.timeLastConnected = -5; }, nullptr},
    {"TimeDecimalAfterStatuses",
     R"({"Dns4":{"ProtectionState":"protected"},"Ip4":{"ProtectionState":"partial"},)"
     R"("LastConnectedTime":1766400000.5,"LogUploadEnabled":false,"ClientName":"later"})",
     false,
     [](DataState& s) {
         s.v4Protection = "protected";
         s.v4IpBlocking = "partial";
     },
     "failed to parse status payload: bad lexical cast: source type value could not be interpreted as target"},
    {"TimeNull", R"({"LastConnectedTime":null})", false, [](DataState&) {},
     "failed to parse status payload: bad lexical cast: source type value could not be interpreted as target"},
    {"TimeBeyond64Bits", R"({"LastConnectedTime":9223372036854775808})", false, [](DataState&) {},
     "failed to parse status payload: bad lexical cast: source type value could not be interpreted as target"},
    {"EmptyClientName", R"({"ClientName":""})", true, [](DataState& s) { s.clientName = ""; }, nullptr},
    {"ClientNameObject", R"({"ClientName":{"x":"y"},"UserName":[1]})", true,
     [](DataState& s) {
         s.clientName = "";
         s.userName = "";
     },
     nullptr},
    {"ClientNameCutAtNul", R"({"ClientName":"ab\u0000cd"})", true, [](DataState& s) { s.clientName = "ab"; }, nullptr},
    {"ProtectionStateWithNul", R"({"Dns4":{"ProtectionState":"open\u0000"}})", false, [](DataState&) {},
     "failed to parse status payload: unexpected protection state"},
    {"BadAgentStatusAfterNames", R"({"AgentStatus":"OK","UserName":"bob","ClientName":"pc"})", false,
     [](DataState& s) {
         s.clientName = "pc";
         s.userName = "bob";
     },
     "failed to parse status payload: unexpected agent status"},
    {"EmptyAgentStatus", R"({"AgentStatus":""})", false, [](DataState&) {},
     "failed to parse status payload: unexpected agent status"},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     R"({"AgentStatus":"noDotNet4"})",
     true, [](DataState& s) { s.agentStatus = "noDotNet4"; }, nullptr},
    {"AnyIntroAfterEF",
     "\xEF\"x"
     R"({"AgentStatus":"noDotNet4"})",
     true, [](DataState& s) { s.agentStatus = "noDotNet4"; }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, StatusPayload, ::testing::ValuesIn(kStatusCases), CaseName);

// Separate from StatusPayload for the same reason, so that the statistics rows reach the 'B'
// parser alone.
class StatsPayload : public PayloadTest {};

TEST_P(StatsPayload, ReplacesNamedCounters) { Check('B', "CIpcApiData::parseStatsPayload"); }

const PayloadCase kStatsCases[] = {
    {"WorkedExample", R"({"Dns4":{"Udp":{"ReqCnt":10,"RespCnt":9},"Tcp":{"ReqCnt":2,"RespCnt":2}}})", true,
     [](DataState& s) {
         s.udpReqV4 = 10;
         s.udpRespV4 = 9;
         s.tcpReqV4 = 2;
         s.tcpRespV4 = 2;
     },
     nullptr},
    {"AllEight",
     R"({"Dns6":{"Tcp":{"RespCnt":1,"ReqCnt":2},"Udp":{"RespCnt":3,"ReqCnt":4}},)"
     R"("Dns4":{"Tcp":{"RespCnt":5,"ReqCnt":6},"Udp":{"RespCnt":7,"ReqCnt":8}}})",
     true,
     [](DataState& s) {
         s.tcpRespV6 = 1;
         s.tcpReqV6 = 2;
         s.udpRespV6 = 3;
         s.udpReqV6 = 4;
         s.tcpRespV4 = 5;
         s.tcpReqV4 = 6;
         s.udpRespV4 = 7;
         s.udpReqV4 = 8;
     },
     nullptr},
    {"RespCntAsString", R"({"Dns6":{"Tcp":{"RespCnt":"12"}}})", true, [](DataState& s) { s.tcpRespV6 = 12; }, nullptr},
    {"ZeroReplaces", R"({"Dns4":{"Udp":{"ReqCnt":0}}})", true, [](DataState& s) { s.udpReqV4 = 0; }, nullptr},
    {"MinusOneIsLargest", R"({"Dns4":{"Udp":{"ReqCnt":-1}}})", true, [](DataState& s) { s.udpReqV4 = 4294967295u; },
     nullptr},
    {"LargestValue", R"({"Dns6":{"Udp":{"ReqCnt":4294967295}}})", true, [](DataState& s) { s.udpReqV6 = 4294967295u; },
     nullptr},
    {"OneAboveRangeKeepsEarlier", R"({"Dns4":{"Tcp":{"RespCnt":3,"ReqCnt":4294967296}},"Dns6":{"Tcp":{"ReqCnt":1}}})",
     false, [](DataState& s) { s.tcpRespV4 = 3; },
     "failed to parse stats payload: bad lexical cast: source type value could not be interpreted as target"},
    {"Fraction", R"({"Dns4":{"Udp":{"ReqCnt":1.5}}})", false, [](DataState&) {},
     "failed to parse stats payload: bad lexical cast: source type value could not be interpreted as target"},
    {"Exponent", R"({"Dns4":{"Udp":{"ReqCnt":1e3}}})", false, [](DataState&) {},
     "failed to parse stats payload: bad lexical cast: source type value could not be interpreted as target"},
    {"Null", R"({"Dns4":{"Udp":{"RespCnt":null}}})", false, [](DataState&) {},
     "failed to parse stats payload: bad lexical cast: source type value could not be interpreted as target"},
    {"EmptyText", R"({"Dns4":{"Udp":{"RespCnt":""}}})", false, [](DataState&) {},
     "failed to parse stats payload: bad lexical cast: source type value could not be interpreted as target"},
    {"LowerCaseUdp", R"({"Dns4":{"udp":{"ReqCnt":10,"RespCnt":9}}})", true, [](DataState&) {}, nullptr},
    {"SecondUdpRepeatsFirst", R"({"Dns4":{"Udp":{"ReqCnt":1},"Udp":{"ReqCnt":2,"RespCnt":3}}})", true,
     [](DataState& s) { s.udpReqV4 = 1; }, nullptr},
    {"UnknownCountersIgnored", R"({"Dns4":{"Udp":{"Drops":"x"}},"Dns5":{"Udp":{"ReqCnt":1}}})", true, [](DataState&) {},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, StatsPayload, ::testing::ValuesIn(kStatsCases), CaseName);

// The count is cumulative over the steps of a case, because nothing takes commands from the queue
// between them. A rejected payload must leave it at the previous step's value.
struct CommandStep {
    std::string json;
    bool result;
    std::size_t queuedAfter;  // what waits in the queue after this payload
};

// A case needs at least one step, because the test reads the last one to know how many commands to
// expect.
struct CommandCase {
    const char* name;
    std::vector<CommandStep> steps;
    std::vector<std::string> errors;  // every message of all steps, in order
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandPayload : public DataTest, public ::testing::WithParamInterface<CommandCase> {};

// One data object lives through all steps of a case, which is how a rejected payload can be seen
// to spare what an earlier one queued.
TEST_P(CommandPayload, QueuesKnownCommandsInOrder) {
    CIpcApiData data;
    for (const CommandStep& step : GetParam().steps) {
        SCOPED_TRACE(step.json);
        EXPECT_EQ(data.FromJson('C', step.json), step.result);
        EXPECT_EQ(data.QueuedCommands().size(), step.queuedAfter);
    }
    const std::deque<std::string> taken = data.TakeCommands();
    // Builds as many copies of the one command name the tables accept as the last step left
    // queued. For InvalidAfterValidLeavesEarlierPayloadQueued that is one: the first payload
    // queues one, and the second is refused with its two valid entries dropped. Taking must also
    // empty the queue, which the next check confirms.
    EXPECT_EQ(taken, std::deque<std::string>(GetParam().steps.back().queuedAfter, "NotifyExitForUpdate"));
    EXPECT_TRUE(data.QueuedCommands().empty());
    EXPECT_EQ(m_log.EventMessages(), GetParam().errors);
    for (const auto& m : m_log.Events()) EXPECT_EQ(m.type, hxplat::kEventTypeError) << m.message;
}

const CommandCase kCommandCases[] = {
    {"WorkedExample", {{R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})", true, 1}}, {}},
    {"EmptyArray", {{R"({"Commands":[]})", true, 0}}, {}},
    {"NoCommandsMember", {{R"({"Other":[{"Command":"Reboot"}]})", true, 0}}, {}},
    {"TwoCommands",
     {{R"({"Commands":[{"Command":"NotifyExitForUpdate"},{"Command":"NotifyExitForUpdate"}]})", true, 2}},
     {}},
    {"ObjectOfCommands",
     {{R"({"Commands":{"a":{"Command":"NotifyExitForUpdate"},"b":{"Command":"NotifyExitForUpdate"}}})", true, 2}},
     {}},
    {"BareString",
     {{R"({"Commands":["NotifyExitForUpdate"]})", false, 0}},
     {"failed to parse command payload: No such node (Command)"}},
    // A rejected payload queues nothing, not even what came before the bad element.
    {"InvalidAfterValidQueuesNothing",
     {{R"({"Commands":[{"Command":"NotifyExitForUpdate"},{"Command":"Reboot"},{"Command":"NotifyExitForUpdate"}]})",
       false, 0},
      {R"({"Commands":[]})", true, 0}},
     {"Invalid command - Reboot", "failed to parse command payload: unexpected Command"}},
    {"MissingAfterValidQueuesNothingNextHasItsOwn",
     {{R"({"Commands":[{"Command":"NotifyExitForUpdate"},{"Name":"NotifyExitForUpdate"}]})", false, 0},
      {R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})", true, 1}},
     {"failed to parse command payload: No such node (Command)"}},
    {"InvalidAfterValidLeavesEarlierPayloadQueued",
     {{R"({"Commands":[{"Command":"NotifyExitForUpdate"}]})", true, 1},
      {R"({"Commands":[{"Command":"NotifyExitForUpdate"},{"Command":"NotifyExitForUpdate"},{"Command":"x"}]})", false,
       1}},
     {"Invalid command - x", "failed to parse command payload: unexpected Command"}},
    {"LowerCaseName",
     {{R"({"Commands":[{"Command":"notifyexitforupdate"}]})", false, 0}},
     {"Invalid command - notifyexitforupdate", "failed to parse command payload: unexpected Command"}},
    {"TrailingBlank",
     {{R"({"Commands":[{"Command":"NotifyExitForUpdate "}]})", false, 0}},
     {"Invalid command - NotifyExitForUpdate ", "failed to parse command payload: unexpected Command"}},
    {"TrailingNul",
     {{R"({"Commands":[{"Command":"NotifyExitForUpdate\u0000"}]})", false, 0}},
     {"Invalid command - NotifyExitForUpdate", "failed to parse command payload: unexpected Command"}},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandPayload, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

using FromJsonDispatch = DataTest;

TEST_F(FromJsonDispatch, RefusesEmptyPayloadBeforeLookingAtType) {
    // 'D' is not a known type, yet the message expected for it is the one about the payload. That
    // is what proves the order of the two checks; the other three types alone could not.
    for (char type : {'D', 'A', 'B', 'C'}) {
        SCOPED_TRACE(type);
        m_log.Clear();
        CIpcApiData data;
        EXPECT_FALSE(data.FromJson(type, ""));
        EXPECT_EQ(Capture(data), Defaults());
        ExpectOneErrorOrNone(m_log, "CIpcApiData::FromJson", "bad json payload parameter");
    }
}

TEST_F(FromJsonDispatch, RefusesUnknownTypeShowingIt) {
    // 'D' and '@' are the characters just outside the range 'A' to 'C', and 'a' shows that case
    // counts. The payload is a valid status, so unchanged data means that no parser ran on it.
    for (char type : {'a', 'D', '@'}) {
        SCOPED_TRACE(type);
        m_log.Clear();
        CIpcApiData data;
        EXPECT_FALSE(data.FromJson(type, R"({"AgentStatus":"noDotNet4"})"));
        EXPECT_EQ(Capture(data), Defaults());
        // The temporary string lives until the end of this full expression, so the pointer stays
        // valid for the whole call. Storing it in a variable first would leave it dangling.
        ExpectOneErrorOrNone(m_log, "CIpcApiData::FromJson",
                             (std::string("Bad payload type parameter - ") + type).c_str());
    }
}

// The type picks the parser: the same text means different things to each.
TEST_F(FromJsonDispatch, TypePicksTheParser) {
    const std::string json =
        R"({"AgentStatus":"noDotNet4","Dns4":{"Udp":{"ReqCnt":7}},"Commands":[{"Command":"NotifyExitForUpdate"}]})";
    struct {
        char type;
        void (*expect)(DataState&);
    } const cases[] = {
        {'A', [](DataState& s) { s.agentStatus = "noDotNet4"; }},
        {'B', [](DataState& s) { s.udpReqV4 = 7; }},
        {'C', [](DataState& s) { s.queued = 1; }},
    };
    // Each type starts from a new object and is compared in full, so a parser that also picked up
    // another type's members, for example a status that queued the command, would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CIpcApiData data;
        EXPECT_TRUE(data.FromJson(c.type, json));
        DataState expected = Defaults();
        c.expect(expected);
        EXPECT_EQ(Capture(data), expected);
    }
    EXPECT_TRUE(m_log.Events().empty());
}

TEST(FromJsonVerbose, DebugMessagesGoOnlyToTheDebuggerOutput) {
    ScopedTestLog log(ScopedTestLog::Verbose::On);
    ASSERT_TRUE(log.ok());
    CIpcApiData data;
    // The user name holds printf conversions. It must come back unchanged here and in the debug
    // text below, which it would not if the payload were used as a format string.
    ASSERT_TRUE(data.FromJson('A', R"({"UserName":"%s%n"})"));
    ASSERT_TRUE(data.FromJson('B', "{}"));
    ASSERT_TRUE(data.FromJson('C', R"({"Commands":[]})"));
    EXPECT_EQ(data.GetUserName(), "%s%n");
    EXPECT_TRUE(log.Events().empty());

    const std::vector<hxtest::LoggedMessage> debug = log.DebugTexts();
    // Three payloads but two texts: parsing an empty command list adds none.
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0].label, "CIpcApiData::parseStatusPayload");
    EXPECT_EQ(debug[0].message, "parsing status payload\n{\"UserName\":\"%s%n\"}");
    EXPECT_EQ(debug[1].label, "CIpcApiData::parseStatsPayload");
    EXPECT_EQ(debug[1].message, "parsing stats payload\n{}");
}

// No test log is created here, unlike in the other tests, so results and stored data must not
// depend on one. The agent status set first must outlast the rejections that follow.
TEST(FromJsonWithoutLog, StillParsesAndRejects) {
    CIpcApiData data;
    EXPECT_TRUE(data.FromJson('A', R"({"AgentStatus":"noDotNet4"})"));
    EXPECT_FALSE(data.FromJson('A', R"({"AgentStatus":"bad"})"));
    EXPECT_FALSE(data.FromJson('C', R"({"Commands":[{"Command":"Reboot"}]})"));
    EXPECT_FALSE(data.FromJson('x', "{}"));
    EXPECT_EQ(data.GetAgentStatus(), "noDotNet4");
    EXPECT_TRUE(data.QueuedCommands().empty());
}
