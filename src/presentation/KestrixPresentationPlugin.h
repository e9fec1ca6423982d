// The presentation plug-in: draws the DNS-protection module's part of the host's
// GUI by sending the host notices, and turns every agent update that its own API
// plug-in object reports into tile, tray and list notices.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "api/KestrixApiCB.h"
#include "ipc/ApiSnapshots.h"
#include "plugin/PresentationPlugin.h"
#include "xmlui/UIVocabulary.h"

class CKestrixApiInterface;
class XmlUINotice;

class CKestrixPresentationPlugin : public IPresentationPlugin, public IKestrixApiCB {
public:
    static constexpr const char* kModuleName = "com.corvath.halvex.presentation.velmor";
    static constexpr int kDisplayNameId = 495;
    static constexpr int kMissingTextId = 33;

    // Cannot fail: nothing is made before Start.
    CKestrixPresentationPlugin();
    ~CKestrixPresentationPlugin() override;
    CKestrixPresentationPlugin(const CKestrixPresentationPlugin&) = delete;
    CKestrixPresentationPlugin& operator=(const CKestrixPresentationPlugin&) = delete;

    // Plugin and IPresentationPlugin slots, in table order.
    bool IsInterfaceSupported(const char* interfaceName, std::uint32_t version) override;
    int Init(void* hostContext, int moduleHandle, IPresentationHost* host, IHostStrings* strings) override;
    int Start() override;
    int Stop() override;
    int Uninit() override;
    bool IsAvailable() override;
    int GetName(char* buffer, std::uint32_t* length) override;
    int GetDisplayName(char* buffer, std::uint32_t* length) override;
    int OptionalOperation1(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) override;
    int OptionalOperation2(std::uint32_t a) override;

    // IKestrixApiCB: called on the API plug-in's service thread, one at a time.
    bool OnApiStatus(const StatusSnapshot* status) override;
    bool OnApiStatistics(const StatisticsSnapshot* stats) override;
    bool OnApiCommand(const char* command) override;

private:
    // Tests drive the mappings and notice builders directly through this.
    friend struct PresentationPluginProbe;

    using CounterTexts = std::array<std::string, 8>;

    int StartService();
    void StopService();
    void HandleStatus(const StatusSnapshot& status);
    void HandleStatistics(const StatisticsSnapshot& stats);

    std::string LoadHostString(int id);
    bool SendNoticeToHost(XmlUINotice& notice);

    void SendStatusLogNotice(const StatusSnapshot& status);
    void SendStatisticsLogNotice(const StatisticsSnapshot& stats);
    void SendCommandLogNotice(const char* command);

    void ProtectionStatusMapping(const StatusSnapshot& status, std::string& statusLine, std::string& secondStatus,
                                 std::string& trayText, UIState& state, std::string& protectionText,
                                 std::string& encryptionKey, std::string& loggingText);
    void IPBlockingStatusMapping(const std::string& blockingStatus, bool connectionError, std::string& text);

    void ShowStatus(UINoticeType type, const std::string& status, const std::string& secondStatus,
                    const std::string& trayText, UIState state);
    void ShowInitialStatus();
    void ShowStartFailure(const std::string& status, const std::string& secondStatus);
    void SendQuitNotice();

    void ShowOverviewList(UINoticeType type, const std::string& lastConnected, const std::string& statusText,
                          bool updateRows);
    void ShowConnectionInfoList(UINoticeType type, bool updateRows, const std::string& protectionText,
                                const std::string& clientName, const std::string& userName,
                                const std::string& lastConnected, const std::string& ipv4BlockingText,
                                const std::string& ipv6BlockingText, const std::string& encryptionKey,
                                const std::string& loggingText);
    void ShowIpv4StatisticsList(UINoticeType type, bool updateRows, const CounterTexts& counters);
    void ResetStatisticsLists();
    std::string FormatLastConnected(std::int64_t timeLastConnected);
    bool IsToday(std::int64_t time);

    // Deletes the API plug-in object; its destructor waits until the service
    // thread has ended, so no handler outlives this call.
    void DeleteApi();

    bool m_bInitialized;
    bool m_bStarted;
    IPresentationHost* m_pHost;
    IHostStrings* m_pStrings;
    int m_moduleHandle;
    CKestrixApiInterface* m_pApi;
    std::string m_lastAgentStatus;
};
