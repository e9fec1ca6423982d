#include "plugin/Plugin.h"

#include "log/AppLog.h"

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
    return PluginInterfaceList{hxplugin::s_availableInterfaces, hxplugin::kInterfaceCount};
}

bool DisposePlugin(Plugin* plugin) {
    delete plugin;
    if (s_pModuleLog != nullptr) {
        CAppLog::releaseInstance(s_pModuleLog);
        s_pModuleLog = nullptr;
    }
    return true;
}

}  // extern "C"
