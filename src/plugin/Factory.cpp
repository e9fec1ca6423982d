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
    CAppLog::createSingletonInstance(s_pModuleLog);
    return nullptr;
}
