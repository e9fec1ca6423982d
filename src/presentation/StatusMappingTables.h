// The status mapping as data: for every agent keyword, which host text (by id)
// each output of the mapping shows, one row per keyword. StatusMapping.cpp
// applies the rows; nothing else lives here.
#pragma once

#include "ipc/AgentWords.h"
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
inline constexpr StatusRow kAgentStatusRows[] = {
    {"noOrginfo", 501, 517, {{33}}, 33, 33, kKeep, UIStateError},
    {"noDotNet4", 501, 518, {{33}}, 33, 33, kKeep, UIStateError},
    {"kextApprovalRequired", 501, 519, {{33}}, 33, 33, kKeep, UIStateError},
    {hxipc::kAgentUnavailable, 501, 498, {{33}}, 33, 33, 33, UIStateError},
};

// Keyed by the IPv4 protection status when the agent status is "ok".
inline constexpr StatusRow kProtectionRows[] = {
    {"encrypted", 499, 503, {{505, 513, 503}}, 505, 507, kKeep, UIStateGood},
    {"protected", 499, 504, {{505, 513, 508}}, 505, 508, kKeep, UIStateGood},
    {"behindVA", 500, kEmpty, {{512}}, 505, 508, kKeep, UIStateGood},
    {"protectedNetwork", 502, kEmpty, {{511}}, 505, 508, kKeep, UIStateGood},
    {"open", 501, kEmpty, {{506}}, 506, 508, 33, UIStateAttention},
    {"reserved", 496, 497, {{33}}, 33, 33, 33, UIStateTransition},
    {"vpnTrustedNetwork", 514, kEmpty, {{516}}, 516, 516, kKeep, UIStateTrusted},
    {"kvtxTrustedNetwork", 514, kEmpty, {{516}}, 516, 516, kKeep, UIStateTrusted},
    {"disabledDueToVpn", 515, kEmpty, {{516}}, 516, 516, kKeep, UIStateTrusted},
};

// What every output holds before a row applies; the tray text has no preset.
inline constexpr StatusRow kPresetRow = {nullptr, 501, 498, {{kKeep}}, 33, 33, 33, UIStateAttention};
// The logging row once the agent's state is known: logging on, logging off.
constexpr int kLoggingOnId = 360;
constexpr int kLoggingOffId = 80;

struct BlockingRow {
    const char* keyword;
    int text;
    bool errorSuffix;  // a connection error appends kBlockingErrorSuffixId
};

// One address family's IP-blocking status.
inline constexpr BlockingRow kBlockingRows[] = {
    {"notProtected", 528, true},
    {"inProgress", 529, false},
    {"partial", 530, true},
    {"protected", 531, false},
};
constexpr int kBlockingErrorSuffixId = 527;

}  // namespace hxpresentation
