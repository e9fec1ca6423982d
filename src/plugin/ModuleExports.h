// What the entry points keep inside the module: the interface table behind
// GetAvailableInterfaces and the module's own reference to the log.
#pragma once

#include "hxvelmor/Plugin.h"

namespace hxplugin {
extern const PluginInterfaceInfo s_availableInterfaces[kInterfaceCount];
}  // namespace hxplugin

class CAppLog;
// The module's own counted reference to the log, taken by CreatePlugin.
extern CAppLog* s_pModuleLog;
