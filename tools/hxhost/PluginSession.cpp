#include "PluginSession.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "ExitStatus.h"
#include "HostPlatform.h"
#include "JsonText.h"
#include "ModuleLoader.h"
#include "ModuleProfile.h"
#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"

namespace hxhost {
namespace {

using hxtools::JsonString;
using Clock = std::chrono::steady_clock;

constexpr int kModuleHandle = 1;

// GetName / GetDisplayName through the two-call buffer protocol.
template <typename Slot>
int ReadNameSlot(Slot slot, std::string& text) {
    // The first call passes no buffer and is expected to fail with BufferTooSmall, leaving the
    // needed length behind. Any other result, even Ok, goes straight back to the caller and leaves
    // text unchanged.
    std::uint32_t length = 0;
    int result = slot(nullptr, &length);
    if (result != BufferTooSmall) return result;
    // The extra zero byte ends the string even if the slot fills all the length it asked for: a
    // length of 5 gives a buffer of 6.
    std::vector<char> buffer(length + 1, '\0');
    result = slot(buffer.data(), &length);
    if (result == Ok) text = buffer.data();
    return result;
}

// The marker file that switches the module's verbose logging on, in a profile
// folder of our own so that no other process's logging changes.
bool PrepareVerboseProfile(std::string& root, std::string& error) {
    if (!MakePrivateProfileRoot(root, error)) return false;
    namespace fs = std::filesystem;
    const fs::path profile = fs::path(root) / kProfileVendorFolder / kProfileProductFolder / kProfileModuleFolder;
    std::error_code ec;
    fs::create_directories(profile, ec);
    std::ofstream marker(profile / kVerboseMarkerFile);
    if (ec || !marker) {
        error = "cannot create the verbose-logging marker in '" + profile.string() + "'";
        return false;
    }
    return true;
}

// Deletes the folder on every way out of the scope. An empty path, as in a run without verbose
// logging, deletes nothing, and a failed deletion is ignored.
class ScopedFolder {
public:
    ~ScopedFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Zero or a negative number means no practical limit, a deadline 365 days ahead; 2.5 means 2500 ms
// from the moment of the call.
Clock::time_point Deadline(double seconds) {
    if (seconds <= 0) return Clock::now() + std::chrono::hours(24 * 365);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Leaves the alternate screen before printing, since the message would otherwise vanish with it.
// The returned status lets callers end Run in a single statement.
int PluginSession::Fail(const std::string& message) {
    m_presenter.LeaveScreen();
    std::cerr << "hxhost: " << message << "\n";
    return hxtools::kExitFailed;
}

int PluginSession::Run() {
    ScopedFolder profileRoot;
    if (m_options.verbose) {
        std::string error;
        if (!PrepareVerboseProfile(profileRoot.path, error)) return Fail(error);
    }

    const std::string& path = m_options.module;
    hxloader::LoadedModule module(path);
    if (!module.IsLoaded()) return Fail("cannot load module '" + path + "': " + module.Error());
    auto getInterfaces = module.Find<GetAvailableInterfacesFn>("GetAvailableInterfaces");
    auto create = module.Find<CreatePluginFn>("CreatePlugin");
    auto dispose = module.Find<DisposePluginFn>("DisposePlugin");
    for (const auto& entry :
         {std::make_pair("GetAvailableInterfaces", getInterfaces != nullptr),
          std::make_pair("CreatePlugin", create != nullptr), std::make_pair("DisposePlugin", dispose != nullptr)}) {
        if (!entry.second) return Fail("'" + path + "' is not a plug-in module: it has no entry point " + entry.first);
    }

    const PluginInterfaceList list = getInterfaces();
    bool offered = false;
    std::string names, json;
    for (std::uint32_t i = 0; list.entries != nullptr && i < list.count; ++i) {
        const std::string name = list.entries[i].name != nullptr ? list.entries[i].name : "";
        offered = offered || name == hxplugin::kPresentationInterface;
        names += (i ? ", " : "") + name + " v" + std::to_string(list.entries[i].version);
        json += std::string(i ? "," : "") + "{\"name\":" + JsonString(name) +
                ",\"version\":" + std::to_string(list.entries[i].version) + "}";
    }
    m_presenter.Note("{\"event\":\"interfaces\",\"interfaces\":[" + json + "]}", "interfaces: " + names);
    if (!offered) return Fail("'" + path + "' offers no " + hxplugin::kPresentationInterface + " interface");

    Plugin* object = create(hxplugin::kPresentationInterface);
    if (object == nullptr) {
        return Fail(std::string("CreatePlugin(\"") + hxplugin::kPresentationInterface + "\") made no plug-in object");
    }
    auto* plugin = static_cast<IPresentationPlugin*>(object);

    const int init = plugin->Init(&m_link, kModuleHandle, &m_link, &m_link);
    m_link.SlotResult("Init", init);
    if (init != Ok) {
        dispose(object);
        return Fail("Init of the presentation plug-in failed: " + std::to_string(init) + " " + ResultName(init));
    }
    std::string name, displayName;
    m_link.SlotResult("GetName", ReadNameSlot([&](char* b, std::uint32_t* l) { return plugin->GetName(b, l); }, name),
                      name);
    m_link.SlotResult("GetDisplayName",
                      ReadNameSlot([&](char* b, std::uint32_t* l) { return plugin->GetDisplayName(b, l); },
                                   displayName),
                      displayName);
    m_presenter.SetDisplayName(displayName);

    const int start = plugin->Start();
    m_link.SlotResult("Start", start);
    if (start != Ok) {
        plugin->Uninit();
        dispose(object);
        return Fail("Start of the presentation plug-in failed: " + std::to_string(start) + " " + ResultName(start));
    }

    const Clock::time_point deadline = Deadline(m_options.seconds);
    std::string reason = "seconds";
    for (HostEvent event; m_events.WaitNext(deadline, event);) {
        const Presenter::Verdict verdict = m_presenter.Show(event);
        if (verdict == Presenter::Verdict::Quit) reason = "quit";
        if (verdict == Presenter::Verdict::Done) reason = "status";
        if (event.kind == EventKind::Signal) reason = "signal";
        if (m_presenter.OutputClosed()) reason = "output";
        if (reason != "seconds") break;
    }

    // Orderly shutdown, whatever ended the run; what the plug-in sends meanwhile
    // is still shown, and a second Ctrl-C does not cut it short.
    m_link.SlotResult("Stop", plugin->Stop());
    m_link.SlotResult("Uninit", plugin->Uninit());
    const bool disposed = dispose(object);
    m_link.SlotResult("DisposePlugin", disposed ? 0 : -1, disposed ? "true" : "false");
    bool stopped = false;
    for (HostEvent event; m_events.TryNext(event);) {
        stopped = stopped || event.kind == EventKind::PluginStopped;
        if (event.kind != EventKind::Signal) m_presenter.Show(event);
    }

    const std::set<int> missing = m_link.MissingIds();
    if (!missing.empty()) {
        std::string ids, idsJson;
        for (int id : missing) {
            ids += (ids.empty() ? "" : " ") + std::to_string(id);
            idsJson += (idsJson.empty() ? "" : ",") + std::to_string(id);
        }
        m_presenter.Note("{\"event\":\"missingStrings\",\"ids\":[" + idsJson + "]}",
                         "the string table has no text for: " + ids);
    }

    int status = hxtools::kExitOk;
    if (reason == "status") status = m_presenter.OnceStatus();
    if (reason == "seconds" && m_options.mode == Mode::Once) status = hxtools::kExitOnceOther;
    if (reason == "signal") status = hxtools::kExitSignal;
    if (reason == "output") status = hxtools::kExitOutputClosed;
    m_presenter.Note("{\"event\":\"end\",\"reason\":" + JsonString(reason) + ",\"status\":" + std::to_string(status) +
                         "}",
                     "ended: " + reason);
    m_presenter.Finish();
    if (!stopped) std::cerr << "hxhost: warning: the plug-in stopped without calling PluginStopped\n";
    if (reason == "seconds" && m_options.mode == Mode::Once) {
        std::cerr << "hxhost: no agent status within " << m_options.seconds << " seconds\n";
    }
    return status;
}

}  // namespace hxhost
