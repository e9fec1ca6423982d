#include <cstring>

#include "api/KestrixApiInterface.h"
#include "log/AppLog.h"
#include "log/BoundaryGuard.h"
#include "plugin/ModuleExports.h"
#include "presentation/KestrixPresentationPlugin.h"

namespace {

Plugin* MakePlugin(const char* interfaceName) {
    if (interfaceName == nullptr) return nullptr;
    const bool presentation = std::strcmp(interfaceName, hxplugin::kPresentationInterface) == 0;
    const bool api = !presentation && std::strcmp(interfaceName, hxplugin::kApiInterface) == 0;
    // An unknown name leaves no trace, not even a log.
    if (!presentation && !api) return nullptr;

    // Only the call that makes the log gives the module its reference; the
    // result does not decide whether an object is made.
    CAppLog::createSingletonInstance(s_pModuleLog);

    if (presentation) return new CKestrixPresentationPlugin();

    bool ok = false;
    Plugin* plugin = new CKestrixApiInterface(ok);
    if (ok) return plugin;
    HX_LOG_PLAIN(LOG_ERROR, "CKestrixApiInterface failed");
    hxplugin::DeletePlugin(plugin);
    return nullptr;
}

}  // namespace

extern "C" Plugin* CreatePlugin(const char* interfaceName) {
    return hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CreatePlugin", static_cast<Plugin*>(nullptr),
                                     [&] { return MakePlugin(interfaceName); });
}
