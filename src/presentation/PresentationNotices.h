// The notices the presentation plug-in sends, as free functions that return the
// printed notice (in its document's print buffer, which the host reads; it
// converts to a string where a copy is wanted). The first group works on texts already fetched; the second
// fetches each host text at its use through a HostText (the host's string table
// in the plug-in, anything in a test) and hands the texts to the first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hxvelmor/NoticeVocabulary.h"
#include "ipc/ApiSnapshots.h"
#include "xmlui/XmlDoc.h"
#include "xmlui/UIVocabulary.h"
#include "xmlui/XmlConstant.h"

namespace hxpresentation {

using PrintedNotice = XmlDoc::Printed;

// The host's text for an id, asked for again at every use.
using HostText = std::function<std::string(int id)>;
// The eight counters of a statistics update as decimal texts, in record order.
using CounterTexts = std::array<std::string, 8>;

// The names, ids and fixed values of the notices, and the ids of the host's
// texts they show, are the host's vocabulary as much as ours: they live in the
// public header, where a host reads them too.
using namespace hxnotice;

// ---- over texts already fetched ----

// The home tile, the message history and the tray.
PrintedNotice StatusNotice(UINoticeType type, const std::string& title, const std::string& status,
                           const std::string& secondStatus, const std::string& trayText, UIState state);
PrintedNotice QuitNotice();

// A row refers to its texts: a list of rows is made where its texts live.
struct ListRow {
    XmlConstant id;
    const std::string& caption;
    const std::string& value;
};

// One outlinelistbox with one group: its title column (the parts joined),
// then the rows in order. `preferences` puts an empty kPreferencesElement
// before the list.
PrintedNotice ListNotice(UINoticeType type, bool preferences, XmlConstant controlId, bool updateRows,
                         XmlConstant groupId, std::initializer_list<std::string_view> title, const ListRow* rows,
                         std::size_t rowCount);

// "apilog" records of what arrived from the agent.
PrintedNotice StatusLogNotice(const StatusSnapshot& status);
PrintedNotice StatisticsLogNotice(const StatisticsSnapshot& stats);
PrintedNotice CommandLogNotice(const char* command);

CounterTexts CounterTextsOf(const StatisticsSnapshot& stats);

// ---- fetching the host's texts ----

PrintedNotice TileNotice(const HostText& text, UINoticeType type, const std::string& status,
                         const std::string& secondStatus, const std::string& trayText, UIState state);
PrintedNotice InitialStatusNotice(const HostText& text);
PrintedNotice StartFailureNotice(const HostText& text);

PrintedNotice OverviewListNotice(const HostText& text, UINoticeType type, const std::string& lastConnected,
                                 const std::string& statusText, bool updateRows);
// `ipv6BlockingText` is taken and not shown.
PrintedNotice ConnectionInfoListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                       const std::string& protectionText, const std::string& clientName,
                                       const std::string& userName, const std::string& lastConnected,
                                       const std::string& ipv4BlockingText, const std::string& ipv6BlockingText,
                                       const std::string& encryptionKey, const std::string& loggingText);
// Only the four IPv4 counters are shown.
PrintedNotice Ipv4StatisticsListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                       const CounterTexts& counters);

// The three lists as Start shows them before the agent reports, in sending order.
PrintedNotice EmptyOverviewList(const HostText& text);
PrintedNotice EmptyConnectionInfoList(const HostText& text);
PrintedNotice EmptyIpv4StatisticsList(const HostText& text);

// The last connection, `t` in seconds since 1970 (UTC), as local time; text 33
// for none (0 or less) or a time the C runtime cannot convert.
std::string FormatLastConnected(const HostText& text, std::int64_t t);
bool IsToday(std::int64_t t);

}  // namespace hxpresentation
