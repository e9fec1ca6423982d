#include "presentation/KestrixPresentationPlugin.h"

#include <cstring>
#include <utility>
#include <vector>

#include "api/CallbackGate.h"
#include "api/KestrixApiInterface.h"
#include "ipc/AgentWords.h"
#include "log/AppLog.h"
#include "log/BoundaryGuard.h"
#include "presentation/StatusMapping.h"
#include "xmlui/XmlUINotice.h"

// Where the agent's updates go:
//
//   agent frame -> CApiIpcMgr -> CKestrixApiInterface job (service thread)
//     -> OnApiStatus / OnApiStatistics / OnApiCommand
//        -> "apilog" notice, mapping, tile/tray/list notices -> host
//
// Every text the user sees is the host's, fetched by id each time it is needed.
// The notices are built in PresentationNotices.cpp, the mapping's rows are in
// StatusMappingTables.h; this file is the object: slots, start and stop, the
// host link and the update handlers.

using namespace hxpresentation;

namespace {

const char* const kNoAgentStatusYet = "none";

using hxplugin::CCallbackGate;

// The calls out of one agent update: a stretch of its job outside the object's
// code; null on the host's thread, where no job runs.
using UpdateCalls = CCallbackGate::Outside;

// Whether the agent update whose calls out these are has been cut off: Stop's
// second ran out (or the object went) and closed its gate. The handler must then
// return and touch nothing of the object, which may be gone already.
bool UpdateCutOff(const UpdateCalls* calls) { return calls != nullptr && calls->Closed(); }

// Makes one host call, inside an update only while the update is live.
template <typename Call>
bool CallHost(const UpdateCalls* calls, Call&& call) {
    if (calls == nullptr) {
        call();
        return true;
    }
    return calls->CallOut(std::forward<Call>(call));
}

// What a slot answers when an exception stopped it.
constexpr int kSlotFailed = PluginResult::OperationFailed;
constexpr int kNotSupported = PluginResult::NotSupported;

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

}  // namespace

// ---- the host link ----

namespace {

// The two-call string protocol; inside an agent update (`calls` are its own)
// each call goes out only while the update is live.
std::string LoadHostStringFor(const UpdateCalls* calls, IHostStrings* strings, int id) {
    if (strings == nullptr) return std::string();
    std::uint32_t length = 0;
    int answer = PluginResult::OperationFailed;
    if (!CallHost(calls, [&] { answer = strings->GetString(id, nullptr, &length); })) return std::string();
    if (answer != PluginResult::BufferTooSmall || length == 0) return std::string();
    // The zero-filled buffer is the result itself: one allocation, no copy.
    std::string text(length, '\0');
    if (!CallHost(calls, [&] { answer = strings->GetString(id, &text[0], &length); })) return std::string();
    if (answer != PluginResult::Ok) return std::string();
    // Up to the first zero, and never past the buffer even if the host left none.
    text.resize(strnlen(text.data(), text.size()));
    return text;
}

// The host's string table as the notice builders take it: the table itself,
// not the object, so that a text asked for in an update's stretch of calls
// reaches for nothing of an object that may be gone.
HostText TextsFor(IHostStrings* strings, const UpdateCalls* calls) {
    return [calls, strings](int id) { return LoadHostStringFor(calls, strings, id); };
}

}  // namespace

std::string hxpresentation::LoadHostString(IHostStrings* strings, int id) {
    return LoadHostStringFor(nullptr, strings, id);
}

std::string CKestrixPresentationPlugin::LoadHostString(int id) {
    return hxpresentation::LoadHostString(m_pStrings, id);
}

HostText CKestrixPresentationPlugin::HostTexts() { return TextsFor(m_pStrings, nullptr); }

namespace {

// Where notices go: taken from the object before any host call of an update,
// so that what follows a host call needs nothing of the object, which may be
// gone once the update has been cut off.
// `calls` are the update's (null on the host's thread).
struct HostLink {
    IPresentationHost* host;
    int moduleHandle;
    const UpdateCalls* calls;
};

// Builds one notice and hands it to the host; nothing is built without a host
// or once the update has been cut off. False when nothing was sent. The host
// reads the text where it was printed: the notice is held until it returns.
template <typename Build>
bool SendNoticeTo(const HostLink& link, Build&& build) {
    if (UpdateCutOff(link.calls) || link.host == nullptr) return false;
    const PrintedNotice text = build();
    return CallHost(link.calls, [&] { link.host->SendNotice(link.moduleHandle, text.c_str()); });
}

}  // namespace

template <typename Build>
bool CKestrixPresentationPlugin::SendNoticeToHost(Build&& build) {
    // The host's thread, in a slot: no update's gate.
    return SendNoticeTo(HostLink{m_pHost, m_moduleHandle, nullptr}, std::forward<Build>(build));
}

// ---- construction ----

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
        // Nothing to wait for: Stop closed the road from the service thread, and
        // a handler still inside a host call touches none of this on its return.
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
                                     [&] { return AnswerWithText(XmlUINotice::kModuleName, buffer, length); });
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
    // it goes before the new one is made. Its thread, if it outlived Stop's
    // second, is left to end on its own and gets no further than its host call.
    DeleteApi();

    const HostText text = HostTexts();
    SendNoticeToHost([&] { return InitialStatusNotice(text); });
    SendNoticeToHost([&] { return EmptyOverviewList(text); });
    SendNoticeToHost([&] { return EmptyConnectionInfoList(text); });
    SendNoticeToHost([&] { return EmptyIpv4StatisticsList(text); });
    m_lastAgentStatus = kNoAgentStatusYet;
    // Started whatever becomes of the agent link, and before the service thread
    // exists, which reads it when the host disposes of the object there.
    m_bStarted = true;

    bool ok = false;
    m_pApi = new CKestrixApiInterface(ok);
    if (!ok) {
        HX_LOG(LOG_ERROR, "CKestrixPresentationPlugin::Start", "CKestrixApiInterface failed");
        DeleteApi();
    } else if (m_pApi->Start(this)) {
        return PluginResult::Ok;
    } else {
        HX_LOG_PLAIN(LOG_WARNING, "Failed to start Kestrix service Api");
    }

    // The agent link is down; the user sees it, the host is told all is well.
    SendNoticeToHost([&] { return StartFailureNotice(text); });
    return PluginResult::Ok;
}

void CKestrixPresentationPlugin::DoStop() {
    // The update in progress finishes within Stop's second (from inside one of
    // our host calls it is cut off at once), and the service thread ends or has
    // its host call cut before the host hears that the plug-in stopped: nothing
    // begins after PluginStopped.
    if (m_pApi != nullptr) m_pApi->Stop();
    m_bStarted = false;
    if (m_pHost != nullptr) m_pHost->PluginStopped(m_moduleHandle);
}

void CKestrixPresentationPlugin::DisposeFromCallback() {
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::DisposeFromCallback", false, [&] {
        if (m_bStarted) DoStop();
        return true;
    });
    // On its own service thread the API object leaves what its thread still
    // uses to that thread, and gives up the process's one manager slot.
    DeleteApi();
}

void CKestrixPresentationPlugin::DeleteApi() {
    delete m_pApi;
    m_pApi = nullptr;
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
    IPresentationHost* const host = m_pHost;
    const int moduleHandle = m_moduleHandle;
    // From here nothing of this object is touched.
    const UpdateCalls calls(CCallbackGate::Current());
    const HostLink link{host, moduleHandle, &calls};
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixPresentationPlugin::OnApiCommand", false, [&] {
        SendNoticeTo(link, [&] { return CommandLogNotice(command); });
        if (std::strcmp(command, hxipc::kNotifyExitForUpdate) == 0) SendNoticeTo(link, [] { return QuitNotice(); });
        return true;
    });
    return true;
}

// What an update needs of this object is read before its stretch of host calls;
// within it nothing of the object is touched, no member called, until the
// stretch is back in the object's code with the update live: the host may have
// stopped and disposed of the plug-in meanwhile.
void CKestrixPresentationPlugin::HandleStatus(const StatusSnapshot& status) {
    // While the agent stays unreachable every failed attempt reports again.
    if (m_lastAgentStatus == hxipc::kAgentUnavailable && status.AgentStatus == hxipc::kAgentUnavailable) return;

    IHostStrings* const strings = m_pStrings;
    IPresentationHost* const host = m_pHost;
    const int moduleHandle = m_moduleHandle;
    UpdateCalls calls(CCallbackGate::Current());
    const HostText text = TextsFor(strings, &calls);
    const HostLink link{host, moduleHandle, &calls};
    SendNoticeTo(link, [&] { return StatusLogNotice(status); });
    if (UpdateCutOff(&calls)) return;

    std::string statusLine = " ";
    std::string secondStatus = " ";
    std::string trayText = " ";
    std::string protectionText = " ";
    std::string encryptionKey = " ";
    std::string loggingText = " ";
    UIState state = UIStateNeutral;
    ProtectionStatusMapping(text, status, statusLine, secondStatus, trayText, state, protectionText, encryptionKey,
                            loggingText);
    SendNoticeTo(link, [&] { return TileNotice(text, UINoticeTypeUpdate, statusLine, secondStatus, trayText, state); });
    if (UpdateCutOff(&calls)) return;

    const std::string lastConnected = FormatLastConnected(text, status.timeLastConnected);
    SendNoticeTo(link, [&] { return OverviewListNotice(text, UINoticeTypeUpdate, lastConnected, trayText, true); });
    if (UpdateCutOff(&calls)) return;

    std::string ipv4;
    std::string ipv6;
    IPBlockingStatusMapping(text, status.strV4IpBlockingStatus, status.bV4IpBlockingConnectionError, ipv4);
    IPBlockingStatusMapping(text, status.strV6IpBlockingStatus, status.bV6IpBlockingConnectionError, ipv6);
    SendNoticeTo(link, [&] {
        return ConnectionInfoListNotice(text, UINoticeTypeUpdate, true, protectionText, status.strClientName,
                                        status.strUserName, lastConnected, ipv4, ipv6, encryptionKey, loggingText);
    });

    // Back in this object's code, and so waited for by Stop, while the update is live.
    if (!calls.Return()) return;
    m_lastAgentStatus = status.AgentStatus;
}

void CKestrixPresentationPlugin::HandleStatistics(const StatisticsSnapshot& stats) {
    IHostStrings* const strings = m_pStrings;
    IPresentationHost* const host = m_pHost;
    const int moduleHandle = m_moduleHandle;
    const UpdateCalls calls(CCallbackGate::Current());
    const HostText text = TextsFor(strings, &calls);
    const HostLink link{host, moduleHandle, &calls};
    SendNoticeTo(link, [&] { return StatisticsLogNotice(stats); });
    if (UpdateCutOff(&calls)) return;
    const CounterTexts counters = CounterTextsOf(stats);
    SendNoticeTo(link, [&] { return Ipv4StatisticsListNotice(text, UINoticeTypeUpdate, true, counters); });
}
