// The interface table, the module's log reference and the entry points that
// serve them (CreatePlugin is the factory's).
#include "api/HostCallbackScope.h"
#include "api/KestrixApiInterface.h"
#include "log/AppLog.h"
#include "log/BoundaryGuard.h"
#include "plugin/ModuleExports.h"
#include "presentation/KestrixPresentationPlugin.h"

namespace hxplugin {
const PluginInterfaceInfo s_availableInterfaces[kInterfaceCount] = {
    {kPresentationInterface, 0},
    {kApiInterface, 0},
};
}  // namespace hxplugin

CAppLog* s_pModuleLog = nullptr;

namespace {

void DisposeFromCallback(Plugin* plugin) {
    if (auto* api = dynamic_cast<CKestrixApiInterface*>(plugin)) {
        // Made for deletion from inside its own callbacks: what its thread still
        // runs is left to that thread, and its job touches nothing of the
        // object once the callback has returned.
        hxplugin::DeletePlugin(api);
        plugin = nullptr;
    } else if (auto* presentation = dynamic_cast<CKestrixPresentationPlugin*>(plugin)) {
        presentation->DisposeFromCallback();
    }
    hxplugin::HostCallbackScope::Defer(plugin, s_pModuleLog);
    s_pModuleLog = nullptr;
}

}  // namespace

extern "C" {

PluginInterfaceList GetAvailableInterfaces() {
    const PluginInterfaceList table{hxplugin::s_availableInterfaces, hxplugin::kInterfaceCount};
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "GetAvailableInterfaces", table, [&] { return table; });
}

bool DisposePlugin(Plugin* plugin) {
    // The object is gone whatever happens after its deletion; the answer is
    // always true.
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "DisposePlugin", false, [&] {
        // Called from inside one of our own calls into the host: all that the
        // host may count on happens now (nothing more reaches it, the agent
        // connection is given up), the memory and the log go once that call
        // has returned.
        if (hxplugin::HostCallbackScope::InScope()) {
            DisposeFromCallback(plugin);
            return true;
        }
        hxplugin::DeletePlugin(plugin);
        if (s_pModuleLog != nullptr) {
            CAppLog::releaseInstance(s_pModuleLog);
            s_pModuleLog = nullptr;
        }
        return true;
    });
    return true;
}

}  // extern "C"
