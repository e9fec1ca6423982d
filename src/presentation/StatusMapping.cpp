/*
 * Turns the agent's status keywords into display texts by looking up a row in constant tables and
 * fetching the host texts that row names by id. ProtectionStatusMapping first writes presets to
 * its outputs, the tray text excepted, and then lets the matching row overwrite them, so an early
 * return still leaves usable values. IPBlockingStatusMapping works on its own table in the same
 * way. Neither keeps state between calls.
 */
#include "presentation/StatusMapping.h"

#include <cstddef>
#include <utility>

#include "log/AppLog.h"
#include "presentation/StatusMappingTables.h"

namespace hxpresentation {

namespace {

// Taking the array by reference lets N follow the table's size, so a new row needs no change here.
// The match is exact and case-sensitive.
template <std::size_t N>
const StatusRow* FindRow(const StatusRow (&rows)[N], const std::string& keyword) {
    for (const StatusRow& row : rows) {
        if (keyword == row.keyword) return &row;
    }
    return nullptr;
}

}  // namespace

void ProtectionStatusMapping(const HostText& text, const StatusSnapshot& status, std::string& statusLine,
                             std::string& secondStatus, std::string& trayText, UIState& state,
                             std::string& protectionText, std::string& encryptionKey, std::string& loggingText) {
    statusLine = text(kPresetRow.statusLine);
    secondStatus = text(kPresetRow.secondStatus);
    protectionText = text(kPresetRow.protectionText);
    encryptionKey = text(kPresetRow.encryptionKey);
    loggingText = text(kPresetRow.loggingText);
    state = kPresetRow.state;

    if (status.AgentStatus.empty() || status.strV4ProtectionStatus.empty()) {
        HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::ProtectionStatusMapping", "Agent/Protection Status missing.");
        return;
    }

    // Set before the row is chosen: a kKeep in the row's logging column keeps this text, while
    // "open" and "reserved" replace it with text 33.
    loggingText = text(status.bLoggingEnabled ? kLoggingOnId : kLoggingOffId);

    const StatusRow* row = nullptr;
    // The protection keyword counts only under an agent status of exactly "ok".
    if (status.AgentStatus != "ok") {
        row = FindRow(kAgentStatusRows, status.AgentStatus);
        if (row == nullptr) {
            HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::ProtectionStatusMapping", "Unknown Agent Status.");
            return;
        }
    } else {
        // An unknown protection keyword is not worth a record: the presets stand.
        row = FindRow(kProtectionRows, status.strV4ProtectionStatus);
        if (row == nullptr) return;
    }

    const auto apply = [&text](int id, std::string& output) {
        if (id == kEmpty) output.clear();
        else if (id != kKeep) output = text(id);
    };
    apply(row->statusLine, statusLine);
    apply(row->secondStatus, secondStatus);
    if (row->trayText.ids[0] != kKeep) {
        // Joined in place: no text of a blank and the next part is made.
        std::string tray = text(row->trayText.ids[0]);
        // Slots a row leaves out are 0, which is kKeep, and end the join: {33} gives one text,
        // {505, 513, 503} three texts with two blanks.
        for (std::size_t i = 1; i < 3 && row->trayText.ids[i] != kKeep; ++i) {
            tray += ' ';
            tray += text(row->trayText.ids[i]);
        }
        trayText = std::move(tray);
    }
    apply(row->protectionText, protectionText);
    apply(row->encryptionKey, encryptionKey);
    apply(row->loggingText, loggingText);
    state = row->state;
}

void IPBlockingStatusMapping(const HostText& text, const std::string& blockingStatus, bool connectionError,
                             std::string& blockingText) {
    blockingText.clear();
    for (const BlockingRow& row : kBlockingRows) {
        if (blockingStatus != row.keyword) continue;
        blockingText = text(row.text);
        // With a connection error "partial" gives text 530, a blank and text 527, while
        // "inProgress" stays text 529 alone.
        if (connectionError && row.errorSuffix) {
            blockingText += ' ';
            blockingText += text(kBlockingErrorSuffixId);
        }
        return;
    }
    HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::IPBlockingStatusMapping", "IP Blocking status mapping failed.");
}

}  // namespace hxpresentation
