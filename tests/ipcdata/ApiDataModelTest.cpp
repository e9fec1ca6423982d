// The payload model on its own: initial values, accessors, validators and the
// command queue.
#include "DataTestSupport.h"

#include <string>

using ipcdata_test::Capture;
using ipcdata_test::DataState;
using ipcdata_test::DataTest;
using ipcdata_test::Defaults;

// Comparing the full captured state at once means a wrong initial value in any captured member
// fails here. The other tests in this file build their expectations on the same Defaults(), so
// when this one fails, look at it first.
TEST(ApiDataModel, FreshObjectHoldsInitialValues) {
    CIpcApiData data;
    EXPECT_EQ(Capture(data), Defaults());
    EXPECT_TRUE(data.TakeCommands().empty());
}

// One row is one setter call plus its expected effect. Both members are plain function pointers,
// so the lambdas in the table can't capture anything. An empty expect body is itself an
// expectation: the call must leave the object as it was constructed.
struct SetterCase {
    const char* name;
    void (*act)(CIpcApiData&);
    void (*expect)(DataState&);  // the change from the initial values
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as SetterCase. Without it a failing row would be printed as the raw bytes of its
// pointers.
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class ApiDataSetter : public ::testing::TestWithParam<SetterCase> {};

// The expected state starts from the defaults and receives only the row's edit, so a value that
// lands in a wrong member fails just like one that is not stored. For RequestUdpV4 the expectation
// is udpReqV4 == 5 with every other captured member still at its default.
TEST_P(ApiDataSetter, ChangesExactlyTheSelectedMember) {
    CIpcApiData data;
    GetParam().act(data);
    DataState expected = Defaults();
    GetParam().expect(expected);
    EXPECT_EQ(Capture(data), expected);
}

const SetterCase kSetterCases[] = {
    {"ProtectionV4", [](CIpcApiData& d) { d.SetProtectionStatus(2, "protected"); },
     [](DataState& s) { s.v4Protection = "protected"; }},
    {"ProtectionV6", [](CIpcApiData& d) { d.SetProtectionStatus(23, "encrypted"); },
     [](DataState& s) { s.v6Protection = "encrypted"; }},
    {"ProtectionOtherFamily", [](CIpcApiData& d) { d.SetProtectionStatus(17, "protected"); }, [](DataState&) {}},
    {"ProtectionFamilyZero", [](CIpcApiData& d) { d.SetProtectionStatus(0, "protected"); }, [](DataState&) {}},
    {"ProtectionCutAtNul", [](CIpcApiData& d) { d.SetProtectionStatus(2, std::string("pro\0tected", 10)); },
     [](DataState& s) { s.v4Protection = "pro"; }},
    {"IpBlockingV4", [](CIpcApiData& d) { d.SetIpBlockingStatus(2, "partial"); },
     [](DataState& s) { s.v4IpBlocking = "partial"; }},
    {"IpBlockingV6", [](CIpcApiData& d) { d.SetIpBlockingStatus(23, "inProgress"); },
     [](DataState& s) { s.v6IpBlocking = "inProgress"; }},
    {"IpBlockingOtherFamily", [](CIpcApiData& d) { d.SetIpBlockingStatus(-1, "partial"); }, [](DataState&) {}},
    {"IpBlockingCutAtNul", [](CIpcApiData& d) { d.SetIpBlockingStatus(23, std::string("\0partial", 8)); },
     [](DataState& s) { s.v6IpBlocking = ""; }},
    {"RequestUdpV4", [](CIpcApiData& d) { d.SetRequestCount(2, 2, 5); }, [](DataState& s) { s.udpReqV4 = 5; }},
    {"RequestUdpV6", [](CIpcApiData& d) { d.SetRequestCount(23, 2, 6); }, [](DataState& s) { s.udpReqV6 = 6; }},
    {"RequestTcpV4", [](CIpcApiData& d) { d.SetRequestCount(2, 1, 7); }, [](DataState& s) { s.tcpReqV4 = 7; }},
    {"RequestTcpV6", [](CIpcApiData& d) { d.SetRequestCount(23, 1, 8); }, [](DataState& s) { s.tcpReqV6 = 8; }},
    {"RequestOtherTransport", [](CIpcApiData& d) { d.SetRequestCount(2, 3, 5); }, [](DataState&) {}},
    {"RequestTransportZero", [](CIpcApiData& d) { d.SetRequestCount(23, 0, 5); }, [](DataState&) {}},
    {"RequestOtherFamily", [](CIpcApiData& d) { d.SetRequestCount(17, 2, 5); }, [](DataState&) {}},
    {"ResponseUdpV4", [](CIpcApiData& d) { d.SetResponseCount(2, 2, 9); }, [](DataState& s) { s.udpRespV4 = 9; }},
    {"ResponseUdpV6", [](CIpcApiData& d) { d.SetResponseCount(23, 2, 10); }, [](DataState& s) { s.udpRespV6 = 10; }},
    {"ResponseTcpV4", [](CIpcApiData& d) { d.SetResponseCount(2, 1, 11); }, [](DataState& s) { s.tcpRespV4 = 11; }},
    {"ResponseTcpV6", [](CIpcApiData& d) { d.SetResponseCount(23, 1, 0xFFFFFFFFu); },
     [](DataState& s) { s.tcpRespV6 = 0xFFFFFFFFu; }},
    {"ResponseOtherTransport", [](CIpcApiData& d) { d.SetResponseCount(23, 3, 5); }, [](DataState&) {}},
    {"ResponseOtherFamily", [](CIpcApiData& d) { d.SetResponseCount(1, 1, 5); }, [](DataState&) {}},
    {"AgentStatus", [](CIpcApiData& d) { d.SetAgentStatus("agentUnavailable"); },
     [](DataState& s) { s.agentStatus = "agentUnavailable"; }},
    {"AgentStatusCutAtNul", [](CIpcApiData& d) { d.SetAgentStatus(std::string("ok\0junk", 7)); },
     [](DataState& s) { s.agentStatus = "ok"; }},
    {"ConnectionErrorV4", [](CIpcApiData& d) { d.SetIpBlockingConnectionError(2, true); },
     [](DataState& s) { s.v4ConnectionError = true; }},
    {"ConnectionErrorV6", [](CIpcApiData& d) { d.SetIpBlockingConnectionError(23, true); },
     [](DataState& s) { s.v6ConnectionError = true; }},
    {"ConnectionErrorOtherFamily", [](CIpcApiData& d) { d.SetIpBlockingConnectionError(17, true); }, [](DataState&) {}},
    {"TimeLastConnected", [](CIpcApiData& d) { d.SetTimeLastConnected(-7); },
     [](DataState& s) { s.timeLastConnected = -7; }},
    {"LogUploadEnabled", [](CIpcApiData& d) { d.SetLogUploadEnabled(true); },
     [](DataState& s) { s.logUploadEnabled = true; }},
    {"ClientNameCutAtNul", [](CIpcApiData& d) { d.SetClientName(std::string("WS-1\0x", 6)); },
     [](DataState& s) { s.clientName = "WS-1"; }},
    {"UserName", [](CIpcApiData& d) { d.SetUserName("alice"); }, [](DataState& s) { s.userName = "alice"; }},
};

// The row name becomes the last part of the test name, so it must be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ApiDataSetter, ::testing::ValuesIn(kSetterCases),
                         [](const ::testing::TestParamInfo<SetterCase>& info) { return info.param.name; });

// Both families are filled with different values before anything is read, so a getter that picks
// the wrong family returns a visibly wrong answer.
TEST(ApiDataModel, GettersSelectByAddressFamily) {
    CIpcApiData data;
    data.SetProtectionStatus(2, "protected");
    data.SetProtectionStatus(23, "disabledDueToVpn");
    data.SetIpBlockingStatus(2, "partial");
    data.SetIpBlockingStatus(23, "inProgress");
    data.SetAgentStatus("noOrginfo");

    // Only half of the flags and counters are set: v4 gets UDP 1 and 2, v6 gets TCP 3 and 4. The
    // rest must read false or 0, which exposes a getter that mixes up transport, direction or
    // family.
    data.SetIpBlockingConnectionError(23, true);
    data.SetRequestCount(2, 2, 1);
    data.SetResponseCount(2, 2, 2);
    data.SetRequestCount(23, 1, 3);
    data.SetResponseCount(23, 1, 4);

    // The last three rows use families that match neither 2 nor 23. Reading them is allowed and
    // gives empty text, false and zero, not the values of one of the real families.
    struct {
        int family;
        const char* protection;
        const char* ipBlocking;
        bool connectionError;
        std::uint32_t udpRequests, udpResponses, tcpRequests, tcpResponses;
    } const cases[] = {
        {2, "protected", "partial", false, 1, 2, 0, 0},
        {23, "disabledDueToVpn", "inProgress", true, 0, 0, 3, 4},
        {17, "", "", false, 0, 0, 0, 0},
        {0, "", "", false, 0, 0, 0, 0},
        {-2, "", "", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // All rows share the same assertion lines, so the family is the only thing that tells
        // which row failed.
        SCOPED_TRACE(c.family);
        EXPECT_EQ(data.GetProtectionStatus(c.family), c.protection);
        EXPECT_EQ(data.GetIpBlockingStatus(c.family), c.ipBlocking);
        EXPECT_EQ(data.GetIpBlockingConnectionError(c.family), c.connectionError);
        EXPECT_EQ(data.GetRequestCount(c.family, 2), c.udpRequests);
        EXPECT_EQ(data.GetResponseCount(c.family, 2), c.udpResponses);
        EXPECT_EQ(data.GetRequestCount(c.family, 1), c.tcpRequests);
        EXPECT_EQ(data.GetResponseCount(c.family, 1), c.tcpResponses);
        EXPECT_EQ(data.GetRequestCount(c.family, 3), 0u) << "no such transport";
    }
    // A getter hands out the member itself, not a copy.
    EXPECT_EQ(&data.GetProtectionStatus(2), &data.GetProtectionStatus(2));
    // The reference is taken before the setter runs. It sees "noDotNet4" only because the getter
    // returns the stored string and the setter assigns into it. A caller that needs a stable value
    // must therefore copy it, and must not keep the reference longer than the object.
    CIpcApiData other;
    const std::string& held = other.GetAgentStatus();
    other.SetAgentStatus("noDotNet4");
    EXPECT_EQ(held, "noDotNet4");
    // Neither name was set on this object, so the placeholders are still there. The agent status
    // also shows that changing the second object did not reach this one.
    EXPECT_EQ(data.GetClientName(), "UnknownClient");
    EXPECT_EQ(data.GetUserName(), "UnknownUser");
    EXPECT_EQ(data.GetAgentStatus(), "noOrginfo");
}

// The value is a std::string and not a const char* so that a row can carry a NUL inside its text.
struct ValidatorCase {
    const char* name;
    // An ordinary function pointer fits because the validators are static members; they judge a
    // text without needing an object.
    bool (*validator)(const std::string&);
    std::string value;
    bool valid;
};

void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

class ApiDataValidator : public ::testing::TestWithParam<ValidatorCase> {};

// The quotes in the failure text make a trailing blank or an empty value visible.
TEST_P(ApiDataValidator, AcceptsExactlyTheListedWords) {
    EXPECT_EQ(GetParam().validator(GetParam().value), GetParam().valid) << '"' << GetParam().value << '"';
}

// A word must match in full, including case and length. "open\0" with length 5 is refused, which a
// comparison of C strings would miss; the setters, by contrast, would cut such a text to "open".
// Each validator has its own list: "protected" is in two of them, while "partial" counts only for
// IP blocking and "open" only for protection. The accepted spelling is "noOrginfo", so tidying it
// to "noOrgInfo" in the model would break this table.
const ValidatorCase kValidatorCases[] = {
    {"ProtReserved", &CIpcApiData::IsValidProtectionStatus, "reserved", true},
    {"ProtEncrypted", &CIpcApiData::IsValidProtectionStatus, "encrypted", true},
    {"ProtProtected", &CIpcApiData::IsValidProtectionStatus, "protected", true},
    {"ProtBehindVA", &CIpcApiData::IsValidProtectionStatus, "behindVA", true},
    {"ProtProtectedNetwork", &CIpcApiData::IsValidProtectionStatus, "protectedNetwork", true},
    {"ProtVpnTrusted", &CIpcApiData::IsValidProtectionStatus, "vpnTrustedNetwork", true},
    {"ProtKvtxTrusted", &CIpcApiData::IsValidProtectionStatus, "kvtxTrustedNetwork", true},
    {"ProtDisabledDueToVpn", &CIpcApiData::IsValidProtectionStatus, "disabledDueToVpn", true},
    {"ProtOpen", &CIpcApiData::IsValidProtectionStatus, "open", true},
    {"ProtCapitalised", &CIpcApiData::IsValidProtectionStatus, "Open", false},
    {"ProtTrailingBlank", &CIpcApiData::IsValidProtectionStatus, "open ", false},
    {"ProtTrailingNul", &CIpcApiData::IsValidProtectionStatus, std::string("open\0", 5), false},
    {"ProtPrefix", &CIpcApiData::IsValidProtectionStatus, "protect", false},
    {"ProtEmpty", &CIpcApiData::IsValidProtectionStatus, "", false},
    {"ProtIpBlockingWord", &CIpcApiData::IsValidProtectionStatus, "partial", false},
    {"IpNotProtected", &CIpcApiData::IsValidIpBlockingStatus, "notProtected", true},
    {"IpInProgress", &CIpcApiData::IsValidIpBlockingStatus, "inProgress", true},
    {"IpPartial", &CIpcApiData::IsValidIpBlockingStatus, "partial", true},
    {"IpProtected", &CIpcApiData::IsValidIpBlockingStatus, "protected", true},
    {"IpProtectionWord", &CIpcApiData::IsValidIpBlockingStatus, "open", false},
    {"IpCapitalised", &CIpcApiData::IsValidIpBlockingStatus, "Partial", false},
    {"IpEmpty", &CIpcApiData::IsValidIpBlockingStatus, "", false},
    {"AgentOk", &CIpcApiData::IsValidAgentStatus, "ok", true},
    {"AgentUnavailable", &CIpcApiData::IsValidAgentStatus, "agentUnavailable", true},
    {"AgentNoOrginfo", &CIpcApiData::IsValidAgentStatus, "noOrginfo", true},
    {"AgentNoDotNet4", &CIpcApiData::IsValidAgentStatus, "noDotNet4", true},
    {"AgentKextApproval", &CIpcApiData::IsValidAgentStatus, "kextApprovalRequired", true},
    {"AgentCorrectedSpelling", &CIpcApiData::IsValidAgentStatus, "noOrgInfo", false},
    {"AgentUpperCase", &CIpcApiData::IsValidAgentStatus, "OK", false},
    {"AgentEmpty", &CIpcApiData::IsValidAgentStatus, "", false},
};

INSTANTIATE_TEST_SUITE_P(Table, ApiDataValidator, ::testing::ValuesIn(kValidatorCases),
                         [](const ::testing::TestParamInfo<ValidatorCase>& info) { return info.param.name; });

using ApiDataCommandQueue = DataTest;

// Taking hands over the whole queue in one call and empties it, so a second take returns nothing.
// Equal commands are not merged: two queued entries come back as two.
TEST_F(ApiDataCommandQueue, TakesEverythingOldestFirstAndLeavesItEmpty) {
    CIpcApiData data;
    EXPECT_TRUE(data.TakeCommands().empty());
    // Taking from an empty queue must not disturb the rest of the model.
    EXPECT_EQ(Capture(data), Defaults());

    ASSERT_TRUE(data.QueueCommand("NotifyExitForUpdate"));
    ASSERT_TRUE(data.QueueCommand("NotifyExitForUpdate"));
    const std::deque<std::string> taken = data.TakeCommands();
    EXPECT_EQ(taken, std::deque<std::string>({"NotifyExitForUpdate", "NotifyExitForUpdate"}));
    EXPECT_TRUE(data.QueuedCommands().empty());
    EXPECT_TRUE(data.TakeCommands().empty());
    // Accepting and taking commands is silent; only a rejection writes to the event log.
    EXPECT_TRUE(m_log.Events().empty());
}

// Each text differs slightly from the one accepted here: case, a blank at either end, a missing
// last letter, or nothing at all. A rejection returns false, leaves the queue alone and logs
// exactly one error.
TEST_F(ApiDataCommandQueue, RejectsAnyOtherTextWithItsMessage) {
    const std::string rejected[] = {"notifyexitforupdate", "NotifyExitForUpdate ", " NotifyExitForUpdate",
                                    "NotifyExitForUpdat", ""};
    CIpcApiData data;
    for (const std::string& command : rejected) {
        SCOPED_TRACE('"' + command + '"');
        // The log accumulates over the loop. Without this reset the second text would find two
        // events and fail the size check.
        m_log.Clear();
        EXPECT_FALSE(data.QueueCommand(command));
        EXPECT_TRUE(data.QueuedCommands().empty());
        const auto messages = m_log.Events();
        // This has to stop the test on a mismatch, because the checks below index the first event.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, hxplat::kEventTypeError);
        EXPECT_EQ(messages[0].label, "CIpcApiData::QueueCommand");
        EXPECT_EQ(messages[0].file, "ApiData.cpp");
        // The refused text is appended unchanged, so for the empty command the message ends right
        // after the dash and its blank.
        EXPECT_EQ(messages[0].message, "Invalid command - " + command);
    }
    // A command text with a NUL after the known name is a different command.
    EXPECT_FALSE(data.QueueCommand(std::string("NotifyExitForUpdate\0", 20)));
    // The 20 characters are the 19 of the known name plus the NUL. A comparison that stopped at
    // the NUL would have accepted them and left one entry here.
    EXPECT_TRUE(data.QueuedCommands().empty());
}
