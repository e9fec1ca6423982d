#include "presentation/KestrixPresentationPlugin.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include <boost/date_time/c_time.hpp>

#include "api/KestrixApiInterface.h"
#include "log/AppLog.h"
#include "plugin/BoundaryGuard.h"
#include "xmlui/XmlNode.h"
#include "xmlui/XmlUICtrl.h"
#include "xmlui/XmlUINotice.h"

// Where the agent's updates go:
//
//   agent frame -> CApiIpcMgr -> CKestrixApiInterface job (service thread)
//     -> OnApiStatus / OnApiStatistics / OnApiCommand
//        -> "apilog" notice, mapping, tile/tray/list notices -> host
//
// Every text the user sees is the host's, fetched by id each time it is needed.

namespace {

const char* const kLabelColor = "black";
const char* const kAgentUnavailable = "agentUnavailable";
const char* const kNoAgentStatusYet = "none";
const char* const kExitForUpdate = "NotifyExitForUpdate";

// What a slot answers when an exception stopped it.
constexpr int kSlotFailed = PluginResult::OperationFailed;
constexpr int kNotSupported = PluginResult::NotSupported;

const char* Flag(bool value) { return value ? "Enabled" : "Disabled"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// The bounds-checked copy of the buffer protocol: all or nothing.
bool CopyText(char* buffer, std::uint32_t capacity, const std::string& text) {
    if (buffer == nullptr || text.size() + 1 > capacity) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

int AnswerWithText(const std::string& text, char* buffer, std::uint32_t* length) {
    if (length == nullptr) return PluginResult::NullArgument;
    const std::uint32_t needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer != nullptr && *length >= needed) {
        return CopyText(buffer, *length, text) ? PluginResult::Ok : PluginResult::OperationFailed;
    }
    *length = needed;
    return PluginResult::BufferTooSmall;
}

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

XmlNode BeginList(XmlUINotice& notice, const char* controlId, bool updateRows, const char* groupId,
                  const std::string& title) {
    XmlUICtrl list = notice.GetControl(UIControlTypeOutlineListBox, controlId);
    list.SetAttribute("updaterows", TrueFalse(updateRows));
    list.SetAttribute("num_columns", "2");
    XmlNode group = list.AddChild("listgroup");
    group.SetAttribute("id", groupId);
    group.AddChild("listrowcolumn").SetAttribute("label", title.c_str());
    return group;
}

void AddRow(XmlNode& group, const char* rowId, const std::string& caption, const std::string& value) {
    XmlNode row = group.AddChild("listrow");
    row.SetAttribute("id", rowId);
    row.AddChild("listrowcolumn").SetAttribute("label", caption.c_str());
    row.AddChild("listrowcolumn").SetAttribute("label", value.c_str());
}

// False when the C runtime has no local calendar time for t (out of its range).
bool ToLocalTime(std::int64_t t, std::tm& local) {
    const std::time_t asTimeT = static_cast<std::time_t>(t);
    if (static_cast<std::int64_t>(asTimeT) != t) return false;
    try {
        boost::date_time::c_time::localtime(&asTimeT, &local);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string FormatTime(const char* pattern, const std::tm& local) {
    char buffer[100] = {};
    const std::size_t written = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, written);
}

// The mapping tables. An id names the host's text; kKeep leaves the caller's
// output as it was, kEmpty sets "". A tray text of several ids joins them with
// single blanks.
constexpr int kKeep = 0;
constexpr int kEmpty = -1;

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

const StatusRow kAgentStatusRows[] = {
    {"noOrginfo", 501, 517, {{33}}, 33, 33, kKeep, UIStateError},
    {"noDotNet4", 501, 518, {{33}}, 33, 33, kKeep, UIStateError},
    {"kextApprovalRequired", 501, 519, {{33}}, 33, 33, kKeep, UIStateError},
    {"agentUnavailable", 501, 498, {{33}}, 33, 33, 33, UIStateError},
};

const StatusRow kProtectionRows[] = {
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

template <std::size_t N>
const StatusRow* FindRow(const StatusRow (&rows)[N], const std::string& keyword) {
    for (const StatusRow& row : rows) {
        if (keyword == row.keyword) return &row;
    }
    return nullptr;
}

struct BlockingRow {
    const char* keyword;
    int text;
    bool errorSuffix;
};

const BlockingRow kBlockingRows[] = {
    {"notProtected", 528, true},
    {"inProgress", 529, false},
    {"partial", 530, true},
    {"protected", 531, false},
};
constexpr int kBlockingErrorSuffixId = 527;

}  // namespace

CKestrixPresentationPlugin::CKestrixPresentationPlugin()
    : m_bInitialized(false),
      m_bStarted(false),
      m_pHost(nullptr),
      m_pStrings(nullptr),
      m_moduleHandle(-1),
      m_pApi(nullptr),
      m_lastAgentStatus() {}

CKestrixPresentationPlugin::~CKestrixPresentationPlugin() {
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::~CKestrixPresentationPlugin", false, [&] {
        if (m_bStarted) DoStop();
        return true;
    });
    // Before any member goes: a handler that outlived Stop's wait still uses them.
    DeleteApi();
}

// ---- the host's slots: each catches at its edge ----

bool CKestrixPresentationPlugin::IsInterfaceSupported(const char* interfaceName, std::uint32_t /*version*/) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::IsInterfaceSupported", false, [&] {
        return interfaceName != nullptr && std::strcmp(interfaceName, hxplugin::kPresentationInterface) == 0;
    });
}

int CKestrixPresentationPlugin::Init(void* hostContext, int moduleHandle, IPresentationHost* host,
                                     IHostStrings* strings) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::Init", kSlotFailed, [&] {
        if (m_bInitialized) return PluginResult::AlreadyInitialized;
        if (host == nullptr) return PluginResult::NullHost;
        if (hostContext == nullptr || strings == nullptr) return PluginResult::NullArgument;
        m_pHost = host;
        m_moduleHandle = moduleHandle;
        m_pStrings = strings;
        m_bInitialized = true;
        return PluginResult::Ok;
    });
}

int CKestrixPresentationPlugin::Start() {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::Start", kSlotFailed,
                                     [&] { return DoStart(); });
}

int CKestrixPresentationPlugin::Stop() {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::Stop", kSlotFailed, [&] {
        if (!m_bStarted) return PluginResult::OperationFailed;
        DoStop();
        return PluginResult::Ok;
    });
}

int CKestrixPresentationPlugin::Uninit() {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::Uninit", kSlotFailed, [&] {
        if (!m_bInitialized || m_bStarted) return PluginResult::OperationFailed;
        // The host link must outlive the service thread, which may still be
        // inside a handler if Stop's wait ran out. The object itself stays
        // until the next Start or the destructor.
        if (m_pApi != nullptr) m_pApi->WaitForServiceThread();
        m_pHost = nullptr;
        m_moduleHandle = -1;
        m_pStrings = nullptr;
        m_bInitialized = false;
        return PluginResult::Ok;
    });
}

bool CKestrixPresentationPlugin::IsAvailable() {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::IsAvailable", true,
                                     [] { return true; });
}

int CKestrixPresentationPlugin::GetName(char* buffer, std::uint32_t* length) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::GetName", kSlotFailed,
                                     [&] { return AnswerWithText(kModuleName, buffer, length); });
}

int CKestrixPresentationPlugin::GetDisplayName(char* buffer, std::uint32_t* length) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::GetDisplayName", kSlotFailed, [&] {
        // Refused before the host is asked for the text.
        if (length == nullptr) return static_cast<int>(PluginResult::NullArgument);
        return AnswerWithText(LoadHostString(kDisplayNameId), buffer, length);
    });
}

int CKestrixPresentationPlugin::OptionalOperation1(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::OptionalOperation1", kNotSupported,
                                     [] { return kNotSupported; });
}

int CKestrixPresentationPlugin::OptionalOperation2(std::uint32_t) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::OptionalOperation2", kNotSupported,
                                     [] { return kNotSupported; });
}

// ---- start and stop ----

int CKestrixPresentationPlugin::DoStart() {
    if (!m_bInitialized || m_bStarted) return PluginResult::OperationFailed;

    // The previous object holds the process's one agent connection manager, so
    // it goes before the new one is made; and since its thread may have outlived
    // Stop's wait, it goes before anything its handlers use is touched here.
    DeleteApi();

    ShowInitialStatus();
    ResetStatisticsLists();
    m_lastAgentStatus = kNoAgentStatusYet;

    bool ok = false;
    m_pApi = new CKestrixApiInterface(ok);
    if (!ok) {
        HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::Start", "CKestrixApiInterface failed");
        DeleteApi();
    } else if (m_pApi->Start(this)) {
        m_bStarted = true;
        return PluginResult::Ok;
    } else {
        HX_LOG_PLAIN(LOG_WARNING, "Failed to start Kestrix service Api");
    }

    // The agent link is down; the user sees it, the host is told all is well.
    ShowStartFailure(LoadHostString(501), LoadHostString(498));
    m_bStarted = true;
    return PluginResult::Ok;
}

void CKestrixPresentationPlugin::DoStop() {
    // The service thread ends (or has had its second) before the host hears
    // that the plug-in stopped.
    if (m_pApi != nullptr) m_pApi->Stop();
    m_bStarted = false;
    if (m_pHost != nullptr) m_pHost->PluginStopped(m_moduleHandle);
}

void CKestrixPresentationPlugin::DeleteApi() {
    delete m_pApi;
    m_pApi = nullptr;
}

std::string CKestrixPresentationPlugin::LoadHostString(int id) {
    if (m_pStrings == nullptr) return std::string();
    std::uint32_t length = 0;
    if (m_pStrings->GetString(id, nullptr, &length) != PluginResult::BufferTooSmall || length == 0)
        return std::string();
    std::vector<char> buffer(length, '\0');
    if (m_pStrings->GetString(id, buffer.data(), &length) != PluginResult::Ok) return std::string();
    // Up to the first zero, and never past the buffer even if the host left none.
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

bool CKestrixPresentationPlugin::SendNoticeToHost(XmlUINotice& notice) {
    if (m_pHost == nullptr) return false;
    const std::string text = notice.ToString();
    m_pHost->SendNotice(m_moduleHandle, text.c_str());
    return true;
}

// ---- "apilog" notices: what arrived, before the UI is updated ----

void CKestrixPresentationPlugin::SendStatusLogNotice(const StatusSnapshot& status) {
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
    SendNoticeToHost(notice);
}

void CKestrixPresentationPlugin::SendStatisticsLogNotice(const StatisticsSnapshot& stats) {
    const std::pair<const char*, std::string> counters[] = {
        {"uiTcpRequestCountV4", std::to_string(stats.uiTcpRequestCountV4)},
        {"uiTcpResponseCountV4", std::to_string(stats.uiTcpResponseCountV4)},
        {"uiUdpRequestCountV4", std::to_string(stats.uiUdpRequestCountV4)},
        {"uiUdpResponseCountV4", std::to_string(stats.uiUdpResponseCountV4)},
        {"uiTcpRequestCountV6", std::to_string(stats.uiTcpRequestCountV6)},
        {"uiTcpResponseCountV6", std::to_string(stats.uiTcpResponseCountV6)},
        {"uiUdpRequestCountV6", std::to_string(stats.uiUdpRequestCountV6)},
        {"uiUdpResponseCountV6", std::to_string(stats.uiUdpResponseCountV6)},
    };
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    XmlNode element = notice.AddElement("statisticsnotification");
    for (const auto& counter : counters) element.SetAttribute(counter.first, counter.second.c_str());
    SendNoticeToHost(notice);
}

void CKestrixPresentationPlugin::SendCommandLogNotice(const char* command) {
    XmlUINotice notice(UINoticeTypeApilog, "apilog");
    notice.AddElement("commandnotification").SetAttribute("command", command);
    SendNoticeToHost(notice);
}

// ---- status mapping ----

void CKestrixPresentationPlugin::ProtectionStatusMapping(const StatusSnapshot& status, std::string& statusLine,
                                                         std::string& secondStatus, std::string& trayText,
                                                         UIState& state, std::string& protectionText,
                                                         std::string& encryptionKey, std::string& loggingText) {
    statusLine = LoadHostString(501);
    secondStatus = LoadHostString(498);
    protectionText = LoadHostString(kMissingTextId);
    encryptionKey = LoadHostString(kMissingTextId);
    loggingText = LoadHostString(kMissingTextId);
    state = UIStateAttention;

    if (status.AgentStatus.empty() || status.strV4ProtectionStatus.empty()) {
        HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::ProtectionStatusMapping", "Agent/Protection Status missing.");
        return;
    }

    loggingText = LoadHostString(status.bLoggingEnabled ? 360 : 80);

    const StatusRow* row = nullptr;
    if (status.AgentStatus != "ok") {
        row = FindRow(kAgentStatusRows, status.AgentStatus);
        if (row == nullptr) {
            HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::ProtectionStatusMapping", "Unknown Agent Status.");
            return;
        }
    } else {
        row = FindRow(kProtectionRows, status.strV4ProtectionStatus);
        if (row == nullptr) return;
    }

    const auto apply = [this](int id, std::string& output) {
        if (id == kEmpty) output.clear();
        else if (id != kKeep) output = LoadHostString(id);
    };
    apply(row->statusLine, statusLine);
    apply(row->secondStatus, secondStatus);
    if (row->trayText.ids[0] != kKeep) {
        std::string tray = LoadHostString(row->trayText.ids[0]);
        for (std::size_t i = 1; i < 3 && row->trayText.ids[i] != kKeep; ++i)
            tray += " " + LoadHostString(row->trayText.ids[i]);
        trayText = tray;
    }
    apply(row->protectionText, protectionText);
    apply(row->encryptionKey, encryptionKey);
    apply(row->loggingText, loggingText);
    state = row->state;
}

void CKestrixPresentationPlugin::IPBlockingStatusMapping(const std::string& blockingStatus, bool connectionError,
                                                         std::string& text) {
    text.clear();
    for (const BlockingRow& row : kBlockingRows) {
        if (blockingStatus != row.keyword) continue;
        text = LoadHostString(row.text);
        if (connectionError && row.errorSuffix) text += " " + LoadHostString(kBlockingErrorSuffixId);
        return;
    }
    HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::IPBlockingStatusMapping", "IP Blocking status mapping failed.");
}

// ---- home tile, tray and message history ----

void CKestrixPresentationPlugin::ShowStatus(UINoticeType type, const std::string& status,
                                            const std::string& secondStatus, const std::string& trayText,
                                            UIState state) {
    XmlUINotice notice(type, nullptr);
    const std::string title = LoadHostString(kDisplayNameId);
    SetLabel(notice, "simple_tile_label", (title + ":").c_str(), title.c_str(), kLabelColor);
    SetLabel(notice, "simple_status", status.c_str(), status.c_str(), kLabelColor);
    AddHistoryEntry(notice, status);
    SetLabel(notice, "simple_second_status", secondStatus.c_str(), secondStatus.c_str(), kLabelColor);
    AddHistoryEntry(notice, secondStatus);
    SetTrayState(notice, trayText);
    notice.GetContentNode().SetAttribute("state", UIStateName(state));
    SendNoticeToHost(notice);
}

void CKestrixPresentationPlugin::ShowInitialStatus() {
    ShowStatus(UINoticeTypeSetup, LoadHostString(496), LoadHostString(497), LoadHostString(496), UIStateTransition);
}

void CKestrixPresentationPlugin::ShowStartFailure(const std::string& status, const std::string& secondStatus) {
    ShowStatus(UINoticeTypeUpdate, status, secondStatus, LoadHostString(kMissingTextId), UIStateAttention);
}

void CKestrixPresentationPlugin::SendQuitNotice() {
    XmlUINotice notice(UINoticeTypeQuit, nullptr);
    notice.GetContentNode().SetAttribute("exitcode", "0");
    SendNoticeToHost(notice);
}

// ---- statistics lists ----

void CKestrixPresentationPlugin::ShowOverviewList(UINoticeType type, const std::string& lastConnected,
                                                  const std::string& statusText, bool updateRows) {
    XmlUINotice notice(type, nullptr);
    std::string title = LoadHostString(kDisplayNameId);
    if (!statusText.empty() && statusText != LoadHostString(kMissingTextId)) title += " (" + statusText + ")";
    XmlNode group = BeginList(notice, "overview_stat_outlinelistbox", updateRows, "stat_group_kestrix", title);
    AddRow(group, "stat_id_last_connected", LoadHostString(523), lastConnected);
    SendNoticeToHost(notice);
}

void CKestrixPresentationPlugin::ShowConnectionInfoList(UINoticeType type, bool updateRows,
                                                        const std::string& protectionText,
                                                        const std::string& clientName, const std::string& userName,
                                                        const std::string& lastConnected,
                                                        const std::string& ipv4BlockingText,
                                                        const std::string& /*ipv6BlockingText*/,
                                                        const std::string& encryptionKey,
                                                        const std::string& loggingText) {
    XmlUINotice notice(type, nullptr);
    notice.AddElement("preferences");
    XmlNode group =
        BeginList(notice, "stat_outlinelistbox", updateRows, "stat_group_connection_info", LoadHostString(442));
    AddRow(group, "stat_id_protection_status", LoadHostString(534), protectionText);
    AddRow(group, "stat_id_client_name", LoadHostString(521),
           clientName == "UnknownClient" ? LoadHostString(kMissingTextId) : clientName);
    AddRow(group, "stat_id_user_name", LoadHostString(522),
           userName == "UnknownUser" ? LoadHostString(kMissingTextId) : userName);
    AddRow(group, "stat_id_last_connected", LoadHostString(523), lastConnected);
    AddRow(group, "stat_id_ipV4_blocking", LoadHostString(525), ipv4BlockingText);
    AddRow(group, "stat_id_dns_encryption", LoadHostString(532),
           LoadHostString(encryptionKey == LoadHostString(507) ? 509 : 510));
    AddRow(group, "stat_id_logging", LoadHostString(533), loggingText);
    SendNoticeToHost(notice);
}

void CKestrixPresentationPlugin::ShowIpv4StatisticsList(UINoticeType type, bool updateRows,
                                                        const CounterTexts& counters) {
    XmlUINotice notice(type, nullptr);
    notice.AddElement("preferences");
    XmlNode group = BeginList(notice, "stat_outlinelistbox", updateRows, "stat_group_ipv4_info", LoadHostString(535));
    AddRow(group, "stat_id_IPV4_tcp_request_count", LoadHostString(537), counters[0]);
    AddRow(group, "stat_id_IPV4_tcp_response_count", LoadHostString(538), counters[1]);
    AddRow(group, "stat_id_IPV4_udp_request_count", LoadHostString(539), counters[2]);
    AddRow(group, "stat_id_IPV4_udp_response_count", LoadHostString(540), counters[3]);
    SendNoticeToHost(notice);
}

void CKestrixPresentationPlugin::ResetStatisticsLists() {
    // The host's texts are never kept: each value asks for its own.
    const auto missing = [this] { return LoadHostString(kMissingTextId); };
    ShowOverviewList(UINoticeTypeSetup, missing(), missing(), false);
    ShowConnectionInfoList(UINoticeTypeSetup, false, missing(), missing(), missing(), missing(), missing(), missing(),
                           missing(), missing());
    CounterTexts zeros;
    zeros.fill("0");
    ShowIpv4StatisticsList(UINoticeTypeSetup, false, zeros);
}

std::string CKestrixPresentationPlugin::FormatLastConnected(std::int64_t timeLastConnected) {
    if (timeLastConnected <= 0) return LoadHostString(kMissingTextId);
    std::tm local{};
    if (!ToLocalTime(timeLastConnected, local)) return LoadHostString(kMissingTextId);
    if (IsToday(timeLastConnected)) return LoadHostString(524) + FormatTime(" %I:%M:%S %p", local);
    return FormatTime("%x %I:%M:%S %p", local);
}

bool CKestrixPresentationPlugin::IsToday(std::int64_t time) {
    std::tm now{};
    std::tm then{};
    if (!ToLocalTime(static_cast<std::int64_t>(std::time(nullptr)), now) || !ToLocalTime(time, then)) return false;
    return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon && now.tm_mday == then.tm_mday;
}

// ---- agent updates (service thread) ----
//
// An exception stops the handling of this one update, not the service thread:
// the agent link stays up for the next one.

bool CKestrixPresentationPlugin::OnApiStatus(const StatusSnapshot* status) {
    if (status == nullptr) return true;
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::OnApiStatus", false, [&] {
        HandleStatus(*status);
        return true;
    });
    return true;
}

bool CKestrixPresentationPlugin::OnApiStatistics(const StatisticsSnapshot* stats) {
    if (stats == nullptr) return true;
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::OnApiStatistics", false, [&] {
        HandleStatistics(*stats);
        return true;
    });
    return true;
}

bool CKestrixPresentationPlugin::OnApiCommand(const char* command) {
    if (command == nullptr) return true;
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::OnApiCommand", false, [&] {
        SendCommandLogNotice(command);
        if (std::strcmp(command, kExitForUpdate) == 0) SendQuitNotice();
        return true;
    });
    return true;
}

void CKestrixPresentationPlugin::HandleStatus(const StatusSnapshot& status) {
    // While the agent stays unreachable every failed attempt reports again.
    if (m_lastAgentStatus == kAgentUnavailable && status.AgentStatus == kAgentUnavailable) return;

    SendStatusLogNotice(status);

    std::string statusLine = " ";
    std::string secondStatus = " ";
    std::string trayText = " ";
    std::string protectionText = " ";
    std::string encryptionKey = " ";
    std::string loggingText = " ";
    UIState state = UIStateNeutral;
    ProtectionStatusMapping(status, statusLine, secondStatus, trayText, state, protectionText, encryptionKey,
                            loggingText);
    ShowStatus(UINoticeTypeUpdate, statusLine, secondStatus, trayText, state);

    const std::string lastConnected = FormatLastConnected(status.timeLastConnected);
    ShowOverviewList(UINoticeTypeUpdate, lastConnected, trayText, true);

    std::string ipv4;
    std::string ipv6;
    IPBlockingStatusMapping(status.strV4IpBlockingStatus, status.bV4IpBlockingConnectionError, ipv4);
    IPBlockingStatusMapping(status.strV6IpBlockingStatus, status.bV6IpBlockingConnectionError, ipv6);
    ShowConnectionInfoList(UINoticeTypeUpdate, true, protectionText, status.strClientName, status.strUserName,
                           lastConnected, ipv4, ipv6, encryptionKey, loggingText);

    m_lastAgentStatus = status.AgentStatus;
}

void CKestrixPresentationPlugin::HandleStatistics(const StatisticsSnapshot& stats) {
    SendStatisticsLogNotice(stats);
    const CounterTexts counters = {
        std::to_string(stats.uiTcpRequestCountV4), std::to_string(stats.uiTcpResponseCountV4),
        std::to_string(stats.uiUdpRequestCountV4), std::to_string(stats.uiUdpResponseCountV4),
        std::to_string(stats.uiTcpRequestCountV6), std::to_string(stats.uiTcpResponseCountV6),
        std::to_string(stats.uiUdpRequestCountV6), std::to_string(stats.uiUdpResponseCountV6),
    };
    ShowIpv4StatisticsList(UINoticeTypeUpdate, true, counters);
}
