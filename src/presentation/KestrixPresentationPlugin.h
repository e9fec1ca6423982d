// The presentation plug-in: draws the DNS-protection module's part of the host's
// GUI by sending the host notices, and turns every agent update that its own API
// plug-in object reports into tile, tray and list notices.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "api/KestrixApiCB.h"
#include "ipc/ApiSnapshots.h"
#include "hxvelmor/PresentationPlugin.h"
#include "presentation/PresentationNotices.h"
#include "xmlui/UIVocabulary.h"

class CKestrixApiInterface;

namespace hxpresentation {
// The host's text for an id through the two-call string protocol; "" when the
// host has none or there is no string table.
std::string LoadHostString(IHostStrings* strings, int id);
}  // namespace hxpresentation

class CKestrixPresentationPlugin : public hxplugin::PluginClass<IPresentationPlugin>, public IKestrixApiCB {
public:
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

    // DisposePlugin's part that cannot wait, when the host disposes of the object
    // from inside one of our calls into it: stopped as Stop does it (PluginStopped
    // included) and its API object gone, so that nothing more reaches the host
    // and a new object connects at once. Only the memory waits for the call chain
    // below the host to unwind.
    void DisposeFromCallback();

    // What the object's state is, for tests and diagnostics; no slot of the host's.
    bool IsInitialized() const { return m_bInitialized; }
    bool IsStarted() const { return m_bStarted; }
    bool HasApiObject() const { return m_pApi != nullptr; }
    const std::string& LastAgentStatus() const { return m_lastAgentStatus; }

private:
    int DoStart();
    void DoStop();
    void HandleStatus(const StatusSnapshot& status);
    void HandleStatistics(const StatisticsSnapshot& stats);

    std::string LoadHostString(int id);
    // The host's string table as the notice builders take it, on the host's thread.
    hxpresentation::HostText HostTexts();
    // Builds one notice and hands it to the host; without a host nothing is
    // built and nothing sent. False when there is no host.
    template <typename Build>
    bool SendNoticeToHost(Build&& build);

    // Deletes the API plug-in object. Its destructor waits for the service
    // thread only within the second that Stop began; a thread still inside a
    // host call after that is left to end on its own, and its handler touches
    // nothing of this object once the call returns.
    void DeleteApi();

    bool m_bInitialized;
    // Read on the service thread when the host disposes of the object there.
    std::atomic<bool> m_bStarted;
    IPresentationHost* m_pHost;
    IHostStrings* m_pStrings;
    int m_moduleHandle;
    CKestrixApiInterface* m_pApi;
    std::string m_lastAgentStatus;
};
