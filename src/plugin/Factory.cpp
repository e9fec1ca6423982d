#include <cstring>

#include "log/AppLog.h"
#include "plugin/Plugin.h"

// Interim: the plug-in objects are not part of the module yet, so no name makes
// an object. The log reference is taken as it will be.
extern "C" Plugin* CreatePlugin(const char* interfaceName) {
    if (interfaceName == nullptr) return nullptr;
    if (std::strcmp(interfaceName, hxplugin::kPresentationInterface) != 0 &&
        std::strcmp(interfaceName, hxplugin::kApiInterface) != 0) {
        return nullptr;
    }
    // No exception may reach the host: a log that cannot be made is no log.
    try {
        CAppLog::createSingletonInstance(s_pModuleLog);
    } catch (...) {
        s_pModuleLog = nullptr;
    }
    return nullptr;
}
