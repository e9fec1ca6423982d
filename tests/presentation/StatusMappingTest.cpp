// The mapping of the agent's keywords to what the GUI shows: every row of both
// tables, which rows log, and which outputs a row leaves alone.

#include <string>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "presentation/StatusMapping.h"

namespace {

using hxtest::PresentationTest;
using hxtest::T;

// The tray text each protection row starts from. A row that expects this value back shows that the
// mapping left its tray output alone.
const std::string kCallerTray = "caller's tray";

// One table row: three inputs, then the expected outputs. Rows are filled by position and most
// fields are strings, so swapping two of them still compiles and only shows up as a failed
// expectation.
struct ProtectionCase {
    // Also becomes the suffix of the generated test's name, so it may hold only letters, digits
    // and underscores and must be unique within its instantiation.
    const char* name;
    const char* agentStatus;
    const char* protection;
    bool logging;
    std::string statusLine;
    std::string secondStatus;
    std::string trayText;
    std::string protectionText;
    std::string encryptionKey;
    std::string loggingText;
    UIState state;
    const char* logged;  // the one error logged, or null
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProtectionCase. A failing row is then reported by its name.
void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }

// The rig's fixture supplies the test base, so only the parameter interface is added here;
// TestWithParam would bring in a second test base.
class ProtectionMappingTest : public PresentationTest, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(ProtectionMappingTest, SetsTheRowsOutputsAndKeepsTheRest) {
    const ProtectionCase& c = GetParam();
    ASSERT_EQ(Init(), PluginResult::Ok);
    StatusSnapshot status;
    status.AgentStatus = c.agentStatus;
    status.strV4ProtectionStatus = c.protection;
    status.strV6ProtectionStatus = "encrypted";  // never looked at
    status.bLoggingEnabled = c.logging;

    // The placeholders make an untouched output visible. Rows such as behindVA expect an empty
    // second status, which the mapping must write itself, because "x" would otherwise remain.
    std::string statusLine = "x", secondStatus = "x", trayText = kCallerTray, protectionText = "x", encryptionKey = "x",
                loggingText = "x";
    // No row expects UIStateNone, so every row requires the mapping to set a state.
    UIState state = UIStateNone;
    // The state is passed between the tray text and the protection text, unlike in ProtectionCase,
    // where it comes after all the strings.
    hxpresentation::ProtectionStatusMapping(HostTexts(), status, statusLine, secondStatus, trayText, state,
                                            protectionText, encryptionKey, loggingText);

    EXPECT_EQ(statusLine, c.statusLine);
    EXPECT_EQ(secondStatus, c.secondStatus);
    EXPECT_EQ(trayText, c.trayText);
    EXPECT_EQ(protectionText, c.protectionText);
    EXPECT_EQ(encryptionKey, c.encryptionKey);
    EXPECT_EQ(loggingText, c.loggingText);
    EXPECT_EQ(state, c.state);
    // The first count ties the error to its message and function; the total then rules out any
    // additional error. Rows with null must log none at all.
    if (c.logged != nullptr) {
        EXPECT_EQ(CountErrors(c.logged, "CKestrixPresentationPlugin::ProtectionStatusMapping"), 1u);
        EXPECT_EQ(ErrorCount(), 1u);
    } else {
        EXPECT_EQ(ErrorCount(), 0u);
    }
}

// Presets: 501, 498, protection/encryption/logging 33, Attention, tray kept.
ProtectionCase Presets(const char* name, const char* agent, const char* protection, bool logging,
                       const std::string& loggingText, const char* logged) {
    // The logging text is a parameter because the preset 33 does not always survive: an unknown
    // agent status still ends with 360 or 80 according to the logging flag, while a missing status
    // keeps 33.
    return {name,        agent, protection, logging,     T(501),           T(498),
            kCallerTray, T(33), T(33),      loggingText, UIStateAttention, logged};
}

// Three host texts joined by single blanks. T runs here during static initialization, before any
// fixture exists, so it must not depend on one.
const std::string kTrayEncrypted = T(505) + " " + T(513) + " " + T(503);
const std::string kTrayProtected = T(505) + " " + T(513) + " " + T(508);

// Rows settled by the agent status whatever the protection says: kextApprovalRequired arrives with
// "encrypted" and still gives UIStateError. Logging on gives 360 and off gives 80, but
// agentUnavailable stays at 33 even with logging on. Matching is case-sensitive, so "OK" counts as
// unknown. An empty agent status and an empty protection log the same error.
INSTANTIATE_TEST_SUITE_P(
    AgentStatuses, ProtectionMappingTest,
    ::testing::Values(ProtectionCase{"noOrginfo", "noOrginfo", "open", true, T(501), T(517), T(33), T(33), T(33),
                                     T(360), UIStateError, nullptr},
                      ProtectionCase{"noDotNet4", "noDotNet4", "open", false, T(501), T(518), T(33), T(33), T(33),
                                     T(80), UIStateError, nullptr},
                      ProtectionCase{"kextApprovalRequired", "kextApprovalRequired", "encrypted", true, T(501), T(519),
                                     T(33), T(33), T(33), T(360), UIStateError, nullptr},
                      ProtectionCase{"agentUnavailableLoggingOn", "agentUnavailable", "encrypted", true, T(501), T(498),
                                     T(33), T(33), T(33), T(33), UIStateError, nullptr},
                      Presets("UpperCaseOk", "OK", "encrypted", true, T(360), "Unknown Agent Status."),
                      Presets("UnknownAgentStatusLoggingOff", "starting", "encrypted", false, T(80),
                              "Unknown Agent Status."),
                      Presets("EmptyAgentStatus", "", "encrypted", true, T(33), "Agent/Protection Status missing."),
                      Presets("OkWithoutProtection", "ok", "", true, T(33), "Agent/Protection Status missing.")),
    [](const ::testing::TestParamInfo<ProtectionCase>& info) { return info.param.name; });

// With the agent "ok", the protection keyword picks the row. "open" and "reserved" show 33 for
// logging although it is on. An unmatched keyword, here a capital letter or a trailing blank,
// falls back to the presets without logging, unlike an unknown agent status.
INSTANTIATE_TEST_SUITE_P(
    ProtectionStatuses, ProtectionMappingTest,
    ::testing::Values(ProtectionCase{"encrypted", "ok", "encrypted", true, T(499), T(503), kTrayEncrypted, T(505),
                                     T(507), T(360), UIStateGood, nullptr},
                      ProtectionCase{"protected", "ok", "protected", false, T(499), T(504), kTrayProtected, T(505),
                                     T(508), T(80), UIStateGood, nullptr},
                      ProtectionCase{"behindVA", "ok", "behindVA", true, T(500), "", T(512), T(505), T(508), T(360),
                                     UIStateGood, nullptr},
                      ProtectionCase{"protectedNetwork", "ok", "protectedNetwork", false, T(502), "", T(511), T(505),
                                     T(508), T(80), UIStateGood, nullptr},
                      ProtectionCase{"open", "ok", "open", true, T(501), "", T(506), T(506), T(508), T(33),
                                     UIStateAttention, nullptr},
                      ProtectionCase{"reserved", "ok", "reserved", true, T(496), T(497), T(33), T(33), T(33), T(33),
                                     UIStateTransition, nullptr},
                      ProtectionCase{"vpnTrustedNetwork", "ok", "vpnTrustedNetwork", true, T(514), "", T(516), T(516),
                                     T(516), T(360), UIStateTrusted, nullptr},
                      ProtectionCase{"kvtxTrustedNetwork", "ok", "kvtxTrustedNetwork", false, T(514), "", T(516),
                                     T(516), T(516), T(80), UIStateTrusted, nullptr},
                      ProtectionCase{"disabledDueToVpn", "ok", "disabledDueToVpn", true, T(515), "", T(516), T(516),
                                     T(516), T(360), UIStateTrusted, nullptr},
                      Presets("UnknownProtection", "ok", "Encrypted", true, T(360), nullptr),
                      Presets("ProtectionWithTrailingBlank", "ok", "open ", false, T(80), nullptr)),
    [](const ::testing::TestParamInfo<ProtectionCase>& info) { return info.param.name; });

// A text the host lacks becomes an empty string and does not abort the mapping.
TEST_F(PresentationTest, MissingHostTextsLeaveEmptyPartsOfTheTrayText) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    host.RemoveText(513);
    StatusSnapshot status;
    status.AgentStatus = "ok";
    status.strV4ProtectionStatus = "encrypted";
    std::string statusLine, secondStatus, trayText, protectionText, encryptionKey, loggingText;
    UIState state = UIStateNone;
    hxpresentation::ProtectionStatusMapping(HostTexts(), status, statusLine, secondStatus, trayText, state,
                                            protectionText, encryptionKey, loggingText);
    // Both separators stay when the middle text is empty: 505, blank, nothing, blank, 503, hence
    // two blanks in a row.
    EXPECT_EQ(trayText, T(505) + "  " + T(503));
}

// ---------------------------------------------------------------------------
// IP blocking, one family

struct BlockingCase {
    const char* name;
    const char* status;
    // Adds text 527 as a suffix, but only for notProtected and partial.
    bool connectionError;
    std::string text;
    bool logged;
};

void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.name; }

class BlockingMappingTest : public PresentationTest, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingMappingTest, GivesTheRowsTextAndSuffix) {
    const BlockingCase& c = GetParam();
    ASSERT_EQ(Init(), PluginResult::Ok);
    // Failing rows expect an empty text, so the mapping must clear what the caller passed in,
    // whereas the protection presets keep the caller's tray text.
    std::string text = "caller's";
    hxpresentation::IPBlockingStatusMapping(HostTexts(), c.status, c.connectionError, text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(CountErrors("IP Blocking status mapping failed.", "CKestrixPresentationPlugin::IPBlockingStatusMapping"),
              c.logged ? 1u : 0u);
    EXPECT_EQ(ErrorCount(), c.logged ? 1u : 0u);
}

// Each valid keyword runs with and without a connection error: partial goes from 530 to 530,
// blank, 527, while protected stays at 531. The last three rows fail with one logged error: an
// empty status, a different case, and a keyword that is valid only for the protection mapping.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockingMappingTest,
    ::testing::Values(BlockingCase{"NotProtected", "notProtected", false, T(528), false},
                      BlockingCase{"NotProtectedWithError", "notProtected", true, T(528) + " " + T(527), false},
                      BlockingCase{"InProgress", "inProgress", false, T(529), false},
                      BlockingCase{"InProgressWithError", "inProgress", true, T(529), false},
                      BlockingCase{"Partial", "partial", false, T(530), false},
                      BlockingCase{"PartialWithError", "partial", true, T(530) + " " + T(527), false},
                      BlockingCase{"Protected", "protected", false, T(531), false},
                      BlockingCase{"ProtectedWithError", "protected", true, T(531), false},
                      BlockingCase{"Empty", "", false, "", true},
                      BlockingCase{"OtherCase", "Protected", true, "", true},
                      BlockingCase{"ProtectionKeyword", "encrypted", false, "", true}),
    [](const ::testing::TestParamInfo<BlockingCase>& info) { return info.param.name; });

}  // namespace
