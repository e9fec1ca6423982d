// The notices the presentation plug-in sends, as free functions that return the
// printed notice. The first group works on texts already fetched; the second
// fetches each host text at its use through a HostText (the host's string table
// in the plug-in, anything in a test) and hands the texts to the first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ipc/ApiSnapshots.h"
#include "xmlui/UIVocabulary.h"

namespace hxpresentation {

// The host's text for an id, asked for again at every use.
using HostText = std::function<std::string(int id)>;
// The eight counters of a statistics update as decimal texts, in record order.
using CounterTexts = std::array<std::string, 8>;

constexpr int kMissingTextId = 33;  // a value that is missing or not yet reported
constexpr int kDisplayNameId = 495;

// ---- over texts already fetched ----

// The home tile, the message history and the tray.
std::string StatusNotice(UINoticeType type, const std::string& title, const std::string& status,
                         const std::string& secondStatus, const std::string& trayText, UIState state);
std::string QuitNotice();

struct ListRow {
    const char* id;
    std::string caption;
    std::string value;
};

// One outlinelistbox with one group: its title column, then the rows in order.
// `preferences` puts an empty "preferences" element before the list.
std::string ListNotice(UINoticeType type, bool preferences, const char* controlId, bool updateRows,
                       const char* groupId, const std::string& title, const std::vector<ListRow>& rows);

// "apilog" records of what arrived from the agent.
std::string StatusLogNotice(const StatusSnapshot& status);
std::string StatisticsLogNotice(const StatisticsSnapshot& stats);
std::string CommandLogNotice(const char* command);

CounterTexts CounterTextsOf(const StatisticsSnapshot& stats);

// ---- fetching the host's texts ----

std::string TileNotice(const HostText& text, UINoticeType type, const std::string& status,
                       const std::string& secondStatus, const std::string& trayText, UIState state);
std::string InitialStatusNotice(const HostText& text);
std::string StartFailureNotice(const HostText& text);

std::string OverviewListNotice(const HostText& text, UINoticeType type, const std::string& lastConnected,
                               const std::string& statusText, bool updateRows);
// `ipv6BlockingText` is taken and not shown.
std::string ConnectionInfoListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                     const std::string& protectionText, const std::string& clientName,
                                     const std::string& userName, const std::string& lastConnected,
                                     const std::string& ipv4BlockingText, const std::string& ipv6BlockingText,
                                     const std::string& encryptionKey, const std::string& loggingText);
// Only the four IPv4 counters are shown.
std::string Ipv4StatisticsListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                     const CounterTexts& counters);

// The three lists as Start shows them before the agent reports, in sending order.
std::string EmptyOverviewList(const HostText& text);
std::string EmptyConnectionInfoList(const HostText& text);
std::string EmptyIpv4StatisticsList(const HostText& text);

// The last connection, `t` in seconds since 1970 (UTC), as local time; text 33
// for none (0 or less) or a time the C runtime cannot convert.
std::string FormatLastConnected(const HostText& text, std::int64_t t);
bool IsToday(std::int64_t t);

}  // namespace hxpresentation
