#include "plugin/Plugin.h"

#include "log/AppLog.h"
#include "plugin/BoundaryGuard.h"

// Plugin carries no data: copying copies nothing.
Plugin::Plugin() = default;
Plugin::Plugin(const Plugin&) {}
Plugin::~Plugin() = default;
Plugin& Plugin::operator=(const Plugin&) { return *this; }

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
        delete plugin;
        if (s_pModuleLog != nullptr) {
            CAppLog::releaseInstance(s_pModuleLog);
            s_pModuleLog = nullptr;
        }
        return true;
    });
    return true;
}

}  // extern "C"
