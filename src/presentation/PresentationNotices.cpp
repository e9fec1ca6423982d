#include "presentation/PresentationNotices.h"

#include <ctime>

#include "ipc/AgentWords.h"
#include "platform/Platform.h"
#include "xmlui/XmlNode.h"
#include "xmlui/XmlUICtrl.h"
#include "xmlui/XmlUINotice.h"

namespace hxpresentation {

using hxxml::Of;

namespace {

XmlConstant Flag(bool value) { return value ? Of(kEnabled) : Of(kDisabled); }
XmlConstant TrueFalse(bool value) { return value ? Of(kTrue) : Of(kFalse); }

// Label attributes in the order the host reads them; the value is the parts
// joined, the tooltip is given whole.
void SetLabel(XmlUINotice& notice, XmlConstant id, std::initializer_list<std::string_view> value,
              const std::string& tooltip) {
    XmlUICtrl label = notice.GetControl(UIControlTypeLabel, id);
    bool empty = true;
    for (const std::string_view& part : value) empty = empty && part.empty();
    label.SetAttributeJoined(Of(kValueAttribute), value);
    label.SetAttribute(Of(kTooltipAttribute), tooltip);
    label.SetAttribute(Of(kColorAttribute), Of(kLabelColor));
    label.SetAttribute(Of(kHiddenAttribute), TrueFalse(empty));
    label.SetAttribute(Of(kDisabledAttribute), Of(kFalse));
}

// Every line shown is also kept in the host's message history, empty ones too.
void AddHistoryEntry(XmlUINotice& notice, const std::string& text) {
    notice.AddElement(Of(kHistoryElement)).SetAttribute(Of(kHistoryAttribute), text);
}

void SetTrayState(XmlUINotice& notice, const std::string& value) {
    notice.GetControl(UIControlTypeTrayState, Of(kTrayStateId)).SetAttribute(Of(kValueAttribute), value);
}

// False when the C runtime has no local calendar time for t (out of its range).
bool ToLocalTime(std::int64_t t, std::tm& local) { return hxplat::LocalTime(t, local); }

// The result takes its length from strftime's count, not from a search for the terminator.
// strftime answers 0 when the text and its terminator do not fit in the 100 bytes, so an overlong
// result becomes an empty string, not a cut one.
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
    // The answer is a reference to one of the two arguments, so both `value` and `missing` must
    // outlive its use. The host is asked for the text only when the agent's word matches exactly.
    if (value != unknown) return value;
    missing = text(kMissingTextId);
    return missing;
}

}  // namespace

// ---- over texts already fetched ----

PrintedNotice StatusNotice(UINoticeType type, const std::string& title, const std::string& status,
                           const std::string& secondStatus, const std::string& trayText, UIState state) {
    XmlUINotice notice(type, nullptr);
    SetLabel(notice, Of(kTileLabelId), {title, kTitleSuffix}, title);
    SetLabel(notice, Of(kStatusLabelId), {status}, status);
    AddHistoryEntry(notice, status);
    SetLabel(notice, Of(kSecondStatusLabelId), {secondStatus}, secondStatus);
    AddHistoryEntry(notice, secondStatus);
    SetTrayState(notice, trayText);
    notice.GetContentNode().SetAttribute(Of(kStateAttribute), XmlConstant::Static(UIStateName(state)));
    return std::move(notice).Print();
}

PrintedNotice QuitNotice() {
    XmlUINotice notice(UINoticeTypeQuit, nullptr);
    notice.GetContentNode().SetAttribute(Of(kExitCodeAttribute), Of(kExitCode));
    return std::move(notice).Print();
}

PrintedNotice ListNotice(UINoticeType type, bool preferences, XmlConstant controlId, bool updateRows,
                         XmlConstant groupId, std::initializer_list<std::string_view> title, const ListRow* rows,
                         std::size_t rowCount) {
    XmlUINotice notice(type, nullptr);
    if (preferences) notice.AddElement(Of(kPreferencesElement));
    XmlUICtrl list = notice.GetControl(UIControlTypeOutlineListBox, controlId);
    list.SetAttribute(Of(kUpdateRowsAttribute), TrueFalse(updateRows));
    list.SetAttribute(Of(kNumColumnsAttribute), Of(kNumColumns));
    XmlNode group = list.AddChild(Of(kListGroupElement));
    group.SetAttribute(Of(kIdAttribute), groupId);
    group.AddChild(Of(kListRowColumnElement)).SetAttributeJoined(Of(kColumnLabelAttribute), title);
    for (std::size_t i = 0; i < rowCount; ++i) {
        const ListRow& r = rows[i];
        XmlNode row = group.AddChild(Of(kListRowElement));
        row.SetAttribute(Of(kIdAttribute), r.id);
        row.AddChild(Of(kListRowColumnElement)).SetAttribute(Of(kColumnLabelAttribute), r.caption);
        row.AddChild(Of(kListRowColumnElement)).SetAttribute(Of(kColumnLabelAttribute), r.value);
    }
    return std::move(notice).Print();
}

PrintedNotice StatusLogNotice(const StatusSnapshot& status) {
    const std::string timeLastConnected = std::to_string(status.timeLastConnected);
    XmlUINotice notice(UINoticeTypeApilog, kApilogTag);
    XmlNode element = notice.AddElement(Of(kStatusNotificationElement));
    element.SetAttribute(Of(kAgentStatusAttribute), status.AgentStatus);
    element.SetAttribute(Of(kV4ProtectionStatusAttribute), status.strV4ProtectionStatus);
    element.SetAttribute(Of(kV6ProtectionStatusAttribute), status.strV6ProtectionStatus);
    element.SetAttribute(Of(kV4IpBlockingStatusAttribute), status.strV4IpBlockingStatus);
    element.SetAttribute(Of(kV4IpBlockingConnectionErrorAttribute), Flag(status.bV4IpBlockingConnectionError));
    element.SetAttribute(Of(kV6IpBlockingStatusAttribute), status.strV6IpBlockingStatus);
    element.SetAttribute(Of(kV6IpBlockingConnectionErrorAttribute), Flag(status.bV6IpBlockingConnectionError));
    element.SetAttribute(Of(kClientNameAttribute), status.strClientName);
    element.SetAttribute(Of(kUserNameAttribute), status.strUserName);
    element.SetAttribute(Of(kTimeLastConnectedAttribute), timeLastConnected);
    element.SetAttribute(Of(kLoggingEnabledAttribute), Flag(status.bLoggingEnabled));
    return std::move(notice).Print();
}

PrintedNotice StatisticsLogNotice(const StatisticsSnapshot& stats) {
    const CounterTexts values = CounterTextsOf(stats);
    static constexpr XmlConstant names[] = {
        Of(kTcpRequestCountV4Attribute),  Of(kTcpResponseCountV4Attribute), Of(kUdpRequestCountV4Attribute),
        Of(kUdpResponseCountV4Attribute), Of(kTcpRequestCountV6Attribute),  Of(kTcpResponseCountV6Attribute),
        Of(kUdpRequestCountV6Attribute),  Of(kUdpResponseCountV6Attribute),
    };
    XmlUINotice notice(UINoticeTypeApilog, kApilogTag);
    XmlNode element = notice.AddElement(Of(kStatisticsNotificationElement));
    for (std::size_t i = 0; i < values.size(); ++i) element.SetAttribute(names[i], values[i]);
    return std::move(notice).Print();
}

PrintedNotice CommandLogNotice(const char* command) {
    XmlUINotice notice(UINoticeTypeApilog, kApilogTag);
    notice.AddElement(Of(kCommandNotificationElement)).SetAttribute(Of(kCommandAttribute), command);
    return std::move(notice).Print();
}

CounterTexts CounterTextsOf(const StatisticsSnapshot& stats) {
    // The order is a contract: indexes 0 to 3 are IPv4 and 4 to 7 IPv6, each as TCP requests, TCP
    // responses, UDP requests, UDP responses. Ipv4StatisticsListNotice picks its rows by these
    // indexes.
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
    const ListRow rows[] = {{Of(kLastConnectedRowId), text(kLastConnectedCaptionId), lastConnected}};
    const auto list = [&](std::initializer_list<std::string_view> title) {
        return ListNoticeOf(type, false, Of(kOverviewListId), updateRows, Of(kOverviewGroupId), title, rows);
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
        {Of(kProtectionStatusRowId), text(kProtectionStatusCaptionId), protectionText},
        {Of(kClientNameRowId), text(kClientNameCaptionId),
         ValueOrMissing(clientName, hxipc::kUnknownClient, text, missingClient)},
        {Of(kUserNameRowId), text(kUserNameCaptionId),
         ValueOrMissing(userName, hxipc::kUnknownUser, text, missingUser)},
        {Of(kLastConnectedRowId), text(kLastConnectedCaptionId), lastConnected},
        {Of(kIpv4BlockingRowId), text(kIpv4BlockingCaptionId), ipv4BlockingText},
        {Of(kDnsEncryptionRowId), text(kDnsEncryptionCaptionId),
         text(encryptionKey == text(kEncryptedKeyTextId) ? kEncryptedTextId : kNotEncryptedTextId)},
        {Of(kLoggingRowId), text(kLoggingCaptionId), loggingText},
    };
    return ListNoticeOf(type, true, Of(kStatisticsListId), updateRows, Of(kConnectionInfoGroupId), {title}, rows);
}

PrintedNotice Ipv4StatisticsListNotice(const HostText& text, UINoticeType type, bool updateRows,
                                       const CounterTexts& counters) {
    const std::string title = text(kIpv4StatisticsTitleId);
    const ListRow rows[] = {
        {Of(kTcpRequestsRowId), text(kTcpRequestsCaptionId), counters[0]},
        {Of(kTcpResponsesRowId), text(kTcpResponsesCaptionId), counters[1]},
        {Of(kUdpRequestsRowId), text(kUdpRequestsCaptionId), counters[2]},
        {Of(kUdpResponsesRowId), text(kUdpResponsesCaptionId), counters[3]},
    };
    return ListNoticeOf(type, true, Of(kStatisticsListId), updateRows, Of(kIpv4GroupId), {title}, rows);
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
    // Zero and negative times mean there is no connection to show. A time the C runtime cannot
    // convert ends in the same missing text.
    if (t <= 0) return text(kMissingTextId);
    std::tm local{};
    if (!ToLocalTime(t, local)) return text(kMissingTextId);
    // A connection today at 15:04:05 reads as the host's text followed by " 03:04:05 PM"; the
    // pattern's leading space separates the two. Any other day gets the locale's date instead.
    if (IsToday(t)) return text(kTodayAtTextId) + FormatTime(" %I:%M:%S %p", local);
    return FormatTime("%x %I:%M:%S %p", local);
}

bool IsToday(std::int64_t t) {
    std::tm now{};
    std::tm then{};
    // If either time cannot be converted the answer is false, and FormatLastConnected falls back
    // to the full date.
    if (!ToLocalTime(hxplat::CurrentTime(), now) || !ToLocalTime(t, then)) return false;
    // Compares local calendar dates, not elapsed time: at 00:01, a connection made at 23:59 is two
    // minutes old but not today. Year and month are needed too, or the same day number in another
    // month would match.
    return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon && now.tm_mday == then.tm_mday;
}

}  // namespace hxpresentation
