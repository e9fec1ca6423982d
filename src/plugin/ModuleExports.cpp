// The interface table, the module's log reference and the entry points that
// serve them (CreatePlugin is the factory's).
#include "log/AppLog.h"
#include "log/BoundaryGuard.h"
#include "api/HostCallbackScope.h"
#include "plugin/ModuleExports.h"

namespace hxplugin {
const PluginInterfaceInfo s_availableInterfaces[kInterfaceCount] = {
    {kPresentationInterface, 0},
    {kApiInterface, 0},
};
}  // namespace hxplugin

CAppLog* s_pModuleLog = nullptr;

extern "C" {

PluginInterfaceList GetAvailableInterfaces() {
    const PluginInterfaceList table{hxplugin::s_availableInterfaces, hxplugin::kInterfaceCount};
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "GetAvailableInterfaces", table, [&] { return table; });
}

bool DisposePlugin(Plugin* plugin) {
    // The object is gone whatever happens after its deletion; the answer is
    // always true.
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "DisposePlugin", false, [&] {
        // Called from inside one of our own calls into the host: the object and
        // the log go once that call has returned.
        if (hxplugin::HostCallbackScope::Defer(plugin, s_pModuleLog)) {
            s_pModuleLog = nullptr;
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
