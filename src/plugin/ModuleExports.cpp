// The interface table, the module's log reference and the entry points that
// serve them (CreatePlugin is the factory's).
#include "log/AppLog.h"
#include "plugin/Plugin.h"

namespace hxplugin {
const PluginInterfaceInfo s_availableInterfaces[kInterfaceCount] = {
    {kPresentationInterface, 0},
    {kApiInterface, 0},
};
}  // namespace hxplugin

CAppLog* s_pModuleLog = nullptr;

extern "C" {

PluginInterfaceList GetAvailableInterfaces() {
    return PluginInterfaceList{hxplugin::s_availableInterfaces, hxplugin::kInterfaceCount};
}

bool DisposePlugin(Plugin* plugin) {
    delete plugin;  // destructors do not throw
    if (s_pModuleLog != nullptr) {
        // No exception may reach the host. Should the log's mutex fail, the
        // reference stays held and the next disposal gives it back.
        try {
            CAppLog::releaseInstance(s_pModuleLog);
            s_pModuleLog = nullptr;
        } catch (...) {
        }
    }
    return true;
}

}  // extern "C"
