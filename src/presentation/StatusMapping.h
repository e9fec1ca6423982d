// The mapping of the agent's keywords to what the GUI shows, applying the rows of
// StatusMappingTables.h; every text is the host's, fetched through `text`.
#pragma once

#include <string>

#include "ipc/ApiSnapshots.h"
#include "presentation/PresentationNotices.h"
#include "xmlui/UIVocabulary.h"

namespace hxpresentation {

// Reads AgentStatus, strV4ProtectionStatus and bLoggingEnabled. Sets every output
// but `trayText`, which keeps the caller's value unless a row names one.
void ProtectionStatusMapping(const HostText& text, const StatusSnapshot& status, std::string& statusLine,
                             std::string& secondStatus, std::string& trayText, UIState& state,
                             std::string& protectionText, std::string& encryptionKey, std::string& loggingText);

// One address family's IP-blocking status; "" for a keyword without row.
void IPBlockingStatusMapping(const HostText& text, const std::string& blockingStatus, bool connectionError,
                             std::string& blockingText);

}  // namespace hxpresentation
