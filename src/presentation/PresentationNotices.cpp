#include "presentation/PresentationNotices.h"

#include <ctime>

#include "ipc/AgentWords.h"
#include "platform/Platform.h"
#include "xmlui/XmlNode.h"
#include "xmlui/XmlUICtrl.h"
#include "xmlui/XmlUINotice.h"

namespace hxpresentation {

using namespace hxxml::literals;

namespace {

constexpr XmlConstant kLabelColor = "black"_xml;

XmlConstant Flag(bool value) { return value ? "Enabled"_xml : "Disabled"_xml; }
XmlConstant TrueFalse(bool value) { return value ? "true"_xml : "false"_xml; }

// Label attributes in the order the host reads them; the value is the parts
// joined, the tooltip is given whole.
void SetLabel(XmlUINotice& notice, XmlConstant id, std::initializer_list<std::string_view> value,
              const std::string& tooltip) {
    XmlUICtrl label = notice.GetControl(UIControlTypeLabel, id);
    bool empty = true;
    for (const std::string_view& part : value) empty = empty && part.empty();
    label.SetAttributeJoined("value"_xml, value);
    label.SetAttribute("tooltip"_xml, tooltip);
    label.SetAttribute("color"_xml, kLabelColor);
    label.SetAttribute("hidden"_xml, TrueFalse(empty));
    label.SetAttribute("disabled"_xml, "false"_xml);
}

// Every line shown is also kept in the host's message history, empty ones too.
void AddHistoryEntry(XmlUINotice& notice, const std::string& text) {
    notice.AddElement("log"_xml).SetAttribute("messagehistory"_xml, text);
}

void SetTrayState(XmlUINotice& notice, const std::string& value) {
    notice.GetControl(UIControlTypeTrayState, "tray_state_string"_xml).SetAttribute("value"_xml, value);
}

// False when the C runtime has no local calendar time for t (out of its range).
bool ToLocalTime(std::int64_t t, std::tm& local) { return hxplat::LocalTime(t, local); }

std::string FormatTime(const char* pattern, const std::tm& local) {
    char buffer[100] = {};
    const std::size_t written = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, written);
}

template <std::size_t N>
PrintedNotice ListNoticeOf(UINoticeType type, bool preferences, XmlConstant controlId, bool updateRows,
                           XmlConstant groupId, std::initializer_list<std::string_view> title,
                           const ListRow (&rows)[N]) {
    return ListNotice(type, preferences, controlId, updateRows, groupId, title, rows, N);
}

// `value`, or text 33 (fetched now, into `missing`) when it is the agent's word for unknown.
const std::string& ValueOrMissing(const std::string& value, const char* unknown, const HostText& text,
                                  std::string& missing) {
    if (value != unknown) return value;
    missing = text(kMissingTextId);
    return missing;
}

}  // namespace

// ---- over texts already fetched ----

PrintedNotice StatusNotice(UINoticeType type, const std::string& title, const std::string& status,
                           const std::string& secondStatus, const std::string& trayText, UIState state) {
    XmlUINotice notice(type, nullptr);
    SetLabel(notice, "simple_tile_label"_xml, {title, ":"}, title);
    SetLabel(notice, "simple_status"_xml, {status}, status);
    AddHistoryEntry(notice, status);
    SetLabel(notice, "simple_second_status"_xml, {secondStatus}, secondStatus);
    AddHistoryEntry(notice, secondStatus);
    SetTrayState(notice, trayText);
    notice.GetContentNode().SetAttribute("state"_xml, XmlConstant::Static(UIStateName(state)));
    return std::move(notice).Print();
}

PrintedNotice QuitNotice() {
    XmlUINotice notice(UINoticeTypeQuit, nullptr);
    notice.GetContentNode().SetAttribute("exitcode"_xml, "0"_xml);
    return std::move(notice).Print();
}

PrintedNotice ListNotice(UINoticeType type, bool preferences, XmlConstant controlId, bool updateRows,
                         XmlConstant groupId, std::initializer_list<std::string_view> title, const ListRow* rows,
                         std::size_t rowCount) {
    XmlUINotice notice(type, nullptr);
    if (preferences) notice.AddElement("preferences"_xml);
    XmlUICtrl list = notice.GetControl(UIControlTypeOutlineListBox, controlId);
    list.SetAttribute("updaterows"_xml, TrueFalse(updateRows));
    list.SetAttribute("num_columns"_xml, "2"_xml);
    XmlNode group = list.AddChild("listgroup"_xml);
    group.SetAttribute("id"_xml, groupId);
    group.AddChild("listrowcolumn"_xml).SetAttributeJoined("label"_xml, title);
    for (std::size_t i = 0; i < rowCount; ++i) {
        const ListRow& r = rows[i];
        XmlNode row = group.AddChild("listrow"_xml);
        row.SetAttribute("id"_xml, r.id);
        row.AddChild("listrowcolumn"_xml).SetAttribute("label"_xml, r.caption);
        row.AddChild("listrowcolumn"_xml).SetAttribute("label"_xml, r.value);
    }
    return std::move(notice).Print();
}

PrintedNotice StatusLogNotice(const StatusSnapshot& status) {
    const std::string timeLastConnected = std::to_string(status.timeLastConnected);
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    XmlNode element = notice.AddElement("statusnotification"_xml);
    element.SetAttribute("AgentStatus"_xml, status.AgentStatus);
    element.SetAttribute("strV4ProtectionStatus"_xml, status.strV4ProtectionStatus);
    element.SetAttribute("strV6ProtectionStatus"_xml, status.strV6ProtectionStatus);
    element.SetAttribute("strV4IpBlockingStatus"_xml, status.strV4IpBlockingStatus);
    element.SetAttribute("bV4IpBlockingConnectionError"_xml, Flag(status.bV4IpBlockingConnectionError));
    element.SetAttribute("strV6IpBlockingStatus"_xml, status.strV6IpBlockingStatus);
    element.SetAttribute("bV6IpBlockingConnectionError"_xml, Flag(status.bV6IpBlockingConnectionError));
    element.SetAttribute("strClientName"_xml, status.strClientName);
    element.SetAttribute("strUserName"_xml, status.strUserName);
    element.SetAttribute("timeLastConnected"_xml, timeLastConnected);
    element.SetAttribute("bLoggingEnabled"_xml, Flag(status.bLoggingEnabled));
    return std::move(notice).Print();
}

PrintedNotice StatisticsLogNotice(const StatisticsSnapshot& stats) {
    const CounterTexts values = CounterTextsOf(stats);
    static constexpr XmlConstant names[] = {
        "uiTcpRequestCountV4"_xml, "uiTcpResponseCountV4"_xml, "uiUdpRequestCountV4"_xml, "uiUdpResponseCountV4"_xml,
        "uiTcpRequestCountV6"_xml, "uiTcpResponseCountV6"_xml, "uiUdpRequestCountV6"_xml, "uiUdpResponseCountV6"_xml,
    };
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    XmlNode element = notice.AddElement("statisticsnotification"_xml);
    for (std::size_t i = 0; i < values.size(); ++i) element.SetAttribute(names[i], values[i]);
    return std::move(notice).Print();
}

PrintedNotice CommandLogNotice(const char* command) {
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    notice.AddElement("commandnotification"_xml).SetAttribute("command"_xml, command);
    return std::move(notice).Print();
}

CounterTexts CounterTextsOf(const StatisticsSnapshot& stats) {
    return {
        std::to_string(stats.uiTcpRequestCountV4), std::to_string(stats.uiTcpResponseCountV4),
        std::to_string(stats.uiUdpRequestCountV4), std::to_string(stats.uiUdpResponseCountV4),
        std::to_string(stats.uiTcpRequestCountV6), std::to_string(stats.uiTcpResponseCountV6),
        std::to_string(stats.uiUdpRequestCountV6), std::to_string(stats.uiUdpResponseCountV6),
    };
}

// ---- fetching the host's texts ----

PrintedNotice TileNotice(const HostText& text, UINoticeType type, const std::string& status,
                         const std::string& secondStatus, const std::string& trayText, UIState state) {
    return StatusNotice(type, text(kDisplayNameId), status, secondStatus, trayText, state);
}

PrintedNotice InitialStatusNotice(const HostText& text) {
    const std::string status = text(kStartingStatusTextId);
    const std::string secondStatus = text(kWaitingForAgentTextId);
    const std::string trayText = text(kStartingStatusTextId);
    return TileNotice(text, UINoticeTypeSetup, status, secondStatus, trayText, UIStateTransition);
}

PrintedNotice StartFailureNotice(const HostText& text) {
    const std::string status = text(kNotProtectedTextId);
    const std::string secondStatus = text(kAgentNotAvailableTextId);
    const std::string trayText = text(kMissingTextId);
    return TileNotice(text, UINoticeTypeUpdate, status, secondStatus, trayText, UIStateAttention);
}

PrintedNotice OverviewListNotice(const HostText& text, UINoticeType type, const std::string& lastConnected,
                                 const std::string& statusText, bool updateRows) {
    const std::string name = text(kDisplayNameId);
    const bool withStatus = !statusText.empty() && statusText != text(kMissingTextId);
    const ListRow rows[] = {{"stat_id_last_connected"_xml, text(kLastConnectedCaptionId), lastConnected}};
    const auto list = [&](std::initializer_list<std::string_view> title) {
        return ListNoticeOf(type, false, "overview_stat_outlinelistbox"_xml, updateRows, "stat_group_kestrix"_xml,
                            title, rows);
    };
    return withStatus ? list({name, " (", statusText, ")"}) : list({name});
}

PrintedNotice ConnectionInfoListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                       const std::string& protectionText, const std::string& clientName,
                                       const std::string& userName, const std::string& lastConnected,
                                       const std::string& ipv4BlockingText, const std::string& /*ipv6BlockingText*/,
                                       const std::string& encryptionKey, const std::string& loggingText) {
    const std::string title = text(kConnectionInfoTitleId);
    std::string missingClient;
    std::string missingUser;
    // An array's braced list is evaluated in order: each row asks for its texts
    // in turn, and the texts it asks for live as long as the array.
    const ListRow rows[] = {
        {"stat_id_protection_status"_xml, text(kProtectionStatusCaptionId), protectionText},
        {"stat_id_client_name"_xml, text(kClientNameCaptionId),
         ValueOrMissing(clientName, hxipc::kUnknownClient, text, missingClient)},
        {"stat_id_user_name"_xml, text(kUserNameCaptionId), ValueOrMissing(userName, hxipc::kUnknownUser, text, missingUser)},
        {"stat_id_last_connected"_xml, text(kLastConnectedCaptionId), lastConnected},
        {"stat_id_ipV4_blocking"_xml, text(kIpv4BlockingCaptionId), ipv4BlockingText},
        {"stat_id_dns_encryption"_xml, text(kDnsEncryptionCaptionId),
         text(encryptionKey == text(kEncryptedKeyTextId) ? kEncryptedTextId : kNotEncryptedTextId)},
        {"stat_id_logging"_xml, text(kLoggingCaptionId), loggingText},
    };
    return ListNoticeOf(type, true, "stat_outlinelistbox"_xml, updateRows, "stat_group_connection_info"_xml, {title},
                        rows);
}

PrintedNotice Ipv4StatisticsListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                       const CounterTexts& counters) {
    const std::string title = text(kIpv4StatisticsTitleId);
    const ListRow rows[] = {
        {"stat_id_IPV4_tcp_request_count"_xml, text(kTcpRequestsCaptionId), counters[0]},
        {"stat_id_IPV4_tcp_response_count"_xml, text(kTcpResponsesCaptionId), counters[1]},
        {"stat_id_IPV4_udp_request_count"_xml, text(kUdpRequestsCaptionId), counters[2]},
        {"stat_id_IPV4_udp_response_count"_xml, text(kUdpResponsesCaptionId), counters[3]},
    };
    return ListNoticeOf(type, true, "stat_outlinelistbox"_xml, updateRows, "stat_group_ipv4_info"_xml, {title},
                        rows);
}

// The host's texts are never kept: each value asks for its own.
PrintedNotice EmptyOverviewList(const HostText& text) {
    const std::string lastConnected = text(kMissingTextId);
    const std::string statusText = text(kMissingTextId);
    return OverviewListNotice(text, UINoticeTypeSetup, lastConnected, statusText, false);
}

PrintedNotice EmptyConnectionInfoList(const HostText& text) {
    std::string values[8];
    for (std::string& value : values) value = text(kMissingTextId);
    return ConnectionInfoListNotice(text, UINoticeTypeSetup, false, values[0], values[1], values[2], values[3],
                                    values[4], values[5], values[6], values[7]);
}

PrintedNotice EmptyIpv4StatisticsList(const HostText& text) {
    CounterTexts zeros;
    zeros.fill("0");
    return Ipv4StatisticsListNotice(text, UINoticeTypeSetup, false, zeros);
}

std::string FormatLastConnected(const HostText& text, std::int64_t t) {
    if (t <= 0) return text(kMissingTextId);
    std::tm local{};
    if (!ToLocalTime(t, local)) return text(kMissingTextId);
    if (IsToday(t)) return text(kTodayAtTextId) + FormatTime(" %I:%M:%S %p", local);
    return FormatTime("%x %I:%M:%S %p", local);
}

bool IsToday(std::int64_t t) {
    std::tm now{};
    std::tm then{};
    if (!ToLocalTime(hxplat::CurrentTime(), now) || !ToLocalTime(t, then)) return false;
    return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon && now.tm_mday == then.tm_mday;
}

}  // namespace hxpresentation
