// The status mapping as data: for every agent keyword, which host text (named in
// hxvelmor/NoticeVocabulary.h) each output of the mapping shows, one row per
// keyword. StatusMapping.cpp applies the rows; nothing else lives here.
#pragma once

#include "ipc/AgentWords.h"
#include "presentation/PresentationNotices.h"
#include "xmlui/UIVocabulary.h"

namespace hxpresentation {

// In an output column: kKeep leaves the caller's output as it was, kEmpty sets "".
// Any other number names the host's text with that id.
constexpr int kKeep = 0;
constexpr int kEmpty = -1;

// A tray text of several ids joins their texts with single blanks.
struct TrayTextIds {
    int ids[3];
};

struct StatusRow {
    const char* keyword;
    int statusLine;
    int secondStatus;
    TrayTextIds trayText;
    int protectionText;
    int encryptionKey;
    int loggingText;
    UIState state;
};

// Keyed by the agent status when it is not "ok".
// Kept as written: clang-format would give each field of a row a line of its own.
// clang-format off
inline constexpr StatusRow kAgentStatusRows[] = {
    {"noOrginfo", kNotProtectedTextId, kNoOrgInfoTextId, {{kMissingTextId}}, kMissingTextId, kMissingTextId, kKeep,
     UIStateError},
    {"noDotNet4", kNotProtectedTextId, kNoDotNet4TextId, {{kMissingTextId}}, kMissingTextId, kMissingTextId, kKeep,
     UIStateError},
    {"kextApprovalRequired", kNotProtectedTextId, kApproveExtensionTextId, {{kMissingTextId}}, kMissingTextId,
     kMissingTextId, kKeep, UIStateError},
    {hxipc::kAgentUnavailable, kNotProtectedTextId, kAgentNotAvailableTextId, {{kMissingTextId}}, kMissingTextId,
     kMissingTextId, kMissingTextId, UIStateError},
};
// clang-format on

// Keyed by the IPv4 protection status when the agent status is "ok".
// Kept as written: clang-format would give each field of a row a line of its own.
// clang-format off
inline constexpr StatusRow kProtectionRows[] = {
    {"encrypted", kProtectedStatusTextId, kEncryptedDnsTextId,
     {{kProtectedTextId, kTraySeparatorTextId, kEncryptedDnsTextId}}, kProtectedTextId, kEncryptedKeyTextId, kKeep,
     UIStateGood},
    {"protected", kProtectedStatusTextId, kFilteredDnsTextId,
     {{kProtectedTextId, kTraySeparatorTextId, kStandardDnsTextId}}, kProtectedTextId, kStandardDnsTextId, kKeep,
     UIStateGood},
    {"behindVA", kProtectedByApplianceTextId, kEmpty, {{kProtectedByApplianceTrayTextId}}, kProtectedTextId,
     kStandardDnsTextId, kKeep, UIStateGood},
    {"protectedNetwork", kProtectedByNetworkStatusTextId, kEmpty, {{kProtectedByNetworkTextId}}, kProtectedTextId,
     kStandardDnsTextId, kKeep, UIStateGood},
    {"open", kNotProtectedTextId, kEmpty, {{kUnprotectedTextId}}, kUnprotectedTextId, kStandardDnsTextId,
     kMissingTextId, UIStateAttention},
    {"reserved", kStartingStatusTextId, kWaitingForAgentTextId, {{kMissingTextId}}, kMissingTextId, kMissingTextId,
     kMissingTextId, UIStateTransition},
    {"vpnTrustedNetwork", kTrustedNetworkStatusTextId, kEmpty, {{kTrustedNetworkTextId}}, kTrustedNetworkTextId,
     kTrustedNetworkTextId, kKeep, UIStateTrusted},
    {"kvtxTrustedNetwork", kTrustedNetworkStatusTextId, kEmpty, {{kTrustedNetworkTextId}}, kTrustedNetworkTextId,
     kTrustedNetworkTextId, kKeep, UIStateTrusted},
    {"disabledDueToVpn", kPausedForVpnTextId, kEmpty, {{kTrustedNetworkTextId}}, kTrustedNetworkTextId,
     kTrustedNetworkTextId, kKeep, UIStateTrusted},
};
// clang-format on

// What every output holds before a row applies; the tray text has no preset.
// clang-format off
inline constexpr StatusRow kPresetRow = {nullptr, kNotProtectedTextId, kAgentNotAvailableTextId, {{kKeep}},
                                         kMissingTextId, kMissingTextId, kMissingTextId, UIStateAttention};
// clang-format on

struct BlockingRow {
    const char* keyword;
    int text;
    bool errorSuffix;  // a connection error appends kBlockingErrorSuffixId
};

// One address family's IP-blocking status.
inline constexpr BlockingRow kBlockingRows[] = {
    {"notProtected", kBlockingNotProtectedTextId, true},
    {"inProgress", kBlockingInProgressTextId, false},
    {"partial", kBlockingPartialTextId, true},
    {"protected", kBlockingProtectedTextId, false},
};

}  // namespace hxpresentation
