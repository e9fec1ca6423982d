#include "presentation/PresentationNotices.h"

#include <ctime>

#include "ipc/AgentWords.h"
#include "platform/Platform.h"
#include "xmlui/XmlNode.h"
#include "xmlui/XmlUICtrl.h"
#include "xmlui/XmlUINotice.h"

namespace hxpresentation {

namespace {

const char* const kLabelColor = "black";

const char* Flag(bool value) { return value ? "Enabled" : "Disabled"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Label attributes in the order the host reads them; a null value or colour
// leaves the label alone.
void SetLabel(XmlUINotice& notice, const char* id, const char* value, const char* tooltip, const char* color) {
    if (value == nullptr || color == nullptr) return;
    XmlUICtrl label = notice.GetControl(UIControlTypeLabel, id);
    label.SetAttribute("value", value);
    if (tooltip != nullptr) label.SetAttribute("tooltip", tooltip);
    label.SetAttribute("color", color);
    label.SetAttribute("hidden", TrueFalse(*value == '\0'));
    label.SetAttribute("disabled", "false");
}

// Every line shown is also kept in the host's message history, empty ones too.
void AddHistoryEntry(XmlUINotice& notice, const std::string& text) {
    notice.AddElement("log").SetAttribute("messagehistory", text.c_str());
}

void SetTrayState(XmlUINotice& notice, const std::string& value) {
    notice.GetControl(UIControlTypeTrayState, "tray_state_string").SetAttribute("value", value.c_str());
}

// False when the C runtime has no local calendar time for t (out of its range).
bool ToLocalTime(std::int64_t t, std::tm& local) { return hxplat::LocalTime(t, local); }

std::string FormatTime(const char* pattern, const std::tm& local) {
    char buffer[100] = {};
    const std::size_t written = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, written);
}

}  // namespace

// ---- over texts already fetched ----

std::string StatusNotice(UINoticeType type, const std::string& title, const std::string& status,
                         const std::string& secondStatus, const std::string& trayText, UIState state) {
    XmlUINotice notice(type, nullptr);
    SetLabel(notice, "simple_tile_label", (title + ":").c_str(), title.c_str(), kLabelColor);
    SetLabel(notice, "simple_status", status.c_str(), status.c_str(), kLabelColor);
    AddHistoryEntry(notice, status);
    SetLabel(notice, "simple_second_status", secondStatus.c_str(), secondStatus.c_str(), kLabelColor);
    AddHistoryEntry(notice, secondStatus);
    SetTrayState(notice, trayText);
    notice.GetContentNode().SetAttribute("state", UIStateName(state));
    return notice.ToString();
}

std::string QuitNotice() {
    XmlUINotice notice(UINoticeTypeQuit, nullptr);
    notice.GetContentNode().SetAttribute("exitcode", "0");
    return notice.ToString();
}

std::string ListNotice(UINoticeType type, bool preferences, const char* controlId, bool updateRows,
                       const char* groupId, const std::string& title, const std::vector<ListRow>& rows) {
    XmlUINotice notice(type, nullptr);
    if (preferences) notice.AddElement("preferences");
    XmlUICtrl list = notice.GetControl(UIControlTypeOutlineListBox, controlId);
    list.SetAttribute("updaterows", TrueFalse(updateRows));
    list.SetAttribute("num_columns", "2");
    XmlNode group = list.AddChild("listgroup");
    group.SetAttribute("id", groupId);
    group.AddChild("listrowcolumn").SetAttribute("label", title.c_str());
    for (const ListRow& r : rows) {
        XmlNode row = group.AddChild("listrow");
        row.SetAttribute("id", r.id);
        row.AddChild("listrowcolumn").SetAttribute("label", r.caption.c_str());
        row.AddChild("listrowcolumn").SetAttribute("label", r.value.c_str());
    }
    return notice.ToString();
}

std::string StatusLogNotice(const StatusSnapshot& status) {
    const std::string timeLastConnected = std::to_string(status.timeLastConnected);
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    XmlNode element = notice.AddElement("statusnotification");
    element.SetAttribute("AgentStatus", status.AgentStatus.c_str());
    element.SetAttribute("strV4ProtectionStatus", status.strV4ProtectionStatus.c_str());
    element.SetAttribute("strV6ProtectionStatus", status.strV6ProtectionStatus.c_str());
    element.SetAttribute("strV4IpBlockingStatus", status.strV4IpBlockingStatus.c_str());
    element.SetAttribute("bV4IpBlockingConnectionError", Flag(status.bV4IpBlockingConnectionError));
    element.SetAttribute("strV6IpBlockingStatus", status.strV6IpBlockingStatus.c_str());
    element.SetAttribute("bV6IpBlockingConnectionError", Flag(status.bV6IpBlockingConnectionError));
    element.SetAttribute("strClientName", status.strClientName.c_str());
    element.SetAttribute("strUserName", status.strUserName.c_str());
    element.SetAttribute("timeLastConnected", timeLastConnected.c_str());
    element.SetAttribute("bLoggingEnabled", Flag(status.bLoggingEnabled));
    return notice.ToString();
}

std::string StatisticsLogNotice(const StatisticsSnapshot& stats) {
    const CounterTexts values = CounterTextsOf(stats);
    static const char* const names[] = {
        "uiTcpRequestCountV4", "uiTcpResponseCountV4", "uiUdpRequestCountV4", "uiUdpResponseCountV4",
        "uiTcpRequestCountV6", "uiTcpResponseCountV6", "uiUdpRequestCountV6", "uiUdpResponseCountV6",
    };
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    XmlNode element = notice.AddElement("statisticsnotification");
    for (std::size_t i = 0; i < values.size(); ++i) element.SetAttribute(names[i], values[i].c_str());
    return notice.ToString();
}

std::string CommandLogNotice(const char* command) {
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    notice.AddElement("commandnotification").SetAttribute("command", command);
    return notice.ToString();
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

std::string TileNotice(const HostText& text, UINoticeType type, const std::string& status,
                       const std::string& secondStatus, const std::string& trayText, UIState state) {
    return StatusNotice(type, text(kDisplayNameId), status, secondStatus, trayText, state);
}

std::string InitialStatusNotice(const HostText& text) {
    const std::string status = text(496);
    const std::string secondStatus = text(497);
    const std::string trayText = text(496);
    return TileNotice(text, UINoticeTypeSetup, status, secondStatus, trayText, UIStateTransition);
}

std::string StartFailureNotice(const HostText& text) {
    const std::string status = text(501);
    const std::string secondStatus = text(498);
    const std::string trayText = text(kMissingTextId);
    return TileNotice(text, UINoticeTypeUpdate, status, secondStatus, trayText, UIStateAttention);
}

std::string OverviewListNotice(const HostText& text, UINoticeType type, const std::string& lastConnected,
                               const std::string& statusText, bool updateRows) {
    std::string title = text(kDisplayNameId);
    if (!statusText.empty() && statusText != text(kMissingTextId)) title += " (" + statusText + ")";
    return ListNotice(type, false, "overview_stat_outlinelistbox", updateRows, "stat_group_kestrix", title,
                      {{"stat_id_last_connected", text(523), lastConnected}});
}

std::string ConnectionInfoListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                     const std::string& protectionText, const std::string& clientName,
                                     const std::string& userName, const std::string& lastConnected,
                                     const std::string& ipv4BlockingText, const std::string& /*ipv6BlockingText*/,
                                     const std::string& encryptionKey, const std::string& loggingText) {
    const std::string title = text(442);
    // A braced list is evaluated in order: each row asks for its texts in turn.
    const std::vector<ListRow> rows = {
        {"stat_id_protection_status", text(534), protectionText},
        {"stat_id_client_name", text(521), clientName == hxipc::kUnknownClient ? text(kMissingTextId) : clientName},
        {"stat_id_user_name", text(522), userName == hxipc::kUnknownUser ? text(kMissingTextId) : userName},
        {"stat_id_last_connected", text(523), lastConnected},
        {"stat_id_ipV4_blocking", text(525), ipv4BlockingText},
        {"stat_id_dns_encryption", text(532), text(encryptionKey == text(507) ? 509 : 510)},
        {"stat_id_logging", text(533), loggingText},
    };
    return ListNotice(type, true, "stat_outlinelistbox", updateRows, "stat_group_connection_info", title, rows);
}

std::string Ipv4StatisticsListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                     const CounterTexts& counters) {
    const std::string title = text(535);
    const std::vector<ListRow> rows = {
        {"stat_id_IPV4_tcp_request_count", text(537), counters[0]},
        {"stat_id_IPV4_tcp_response_count", text(538), counters[1]},
        {"stat_id_IPV4_udp_request_count", text(539), counters[2]},
        {"stat_id_IPV4_udp_response_count", text(540), counters[3]},
    };
    return ListNotice(type, true, "stat_outlinelistbox", updateRows, "stat_group_ipv4_info", title, rows);
}

// The host's texts are never kept: each value asks for its own.
std::string EmptyOverviewList(const HostText& text) {
    const std::string lastConnected = text(kMissingTextId);
    const std::string statusText = text(kMissingTextId);
    return OverviewListNotice(text, UINoticeTypeSetup, lastConnected, statusText, false);
}

std::string EmptyConnectionInfoList(const HostText& text) {
    std::string values[8];
    for (std::string& value : values) value = text(kMissingTextId);
    return ConnectionInfoListNotice(text, UINoticeTypeSetup, false, values[0], values[1], values[2], values[3],
                                    values[4], values[5], values[6], values[7]);
}

std::string EmptyIpv4StatisticsList(const HostText& text) {
    CounterTexts zeros;
    zeros.fill("0");
    return Ipv4StatisticsListNotice(text, UINoticeTypeSetup, false, zeros);
}

std::string FormatLastConnected(const HostText& text, std::int64_t t) {
    if (t <= 0) return text(kMissingTextId);
    std::tm local{};
    if (!ToLocalTime(t, local)) return text(kMissingTextId);
    if (IsToday(t)) return text(524) + FormatTime(" %I:%M:%S %p", local);
    return FormatTime("%x %I:%M:%S %p", local);
}

bool IsToday(std::int64_t t) {
    std::tm now{};
    std::tm then{};
    if (!ToLocalTime(hxplat::CurrentTime(), now) || !ToLocalTime(t, then)) return false;
    return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon && now.tm_mday == then.tm_mday;
}

}  // namespace hxpresentation
