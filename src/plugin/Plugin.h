// The base of every plug-in object and the interface table the host reads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "plugin/Export.h"

class HX_EXPORT_CLASS Plugin {
public:
    Plugin();
    Plugin(const Plugin& other);
    // Slot 0: whether this object serves that interface name and version.
    virtual bool IsInterfaceSupported(const char* interfaceName, std::uint32_t version) = 0;
    // Slot 1: the object's own teardown; DisposePlugin deletes through it.
    virtual ~Plugin();
    Plugin& operator=(const Plugin& other);
};

struct PluginInterfaceInfo {
    const char* name;
    std::uint32_t version;
};

// Returned by value: on the 32-bit target the table address and the count travel
// together in one 64-bit return value.
struct PluginInterfaceList {
    const PluginInterfaceInfo* entries;
    std::uint32_t count;
};
// Only a trivial 8-byte record is returned in EDX:EAX by both GCC and MSVC.
static_assert(sizeof(void*) != 4 || sizeof(PluginInterfaceList) == 8,
              "GetAvailableInterfaces' record must be 8 bytes on the 32-bit target");
static_assert(std::is_trivially_copyable<PluginInterfaceList>::value &&
                  std::is_standard_layout<PluginInterfaceList>::value,
              "GetAvailableInterfaces' record must be a plain record");

namespace hxplugin {
constexpr const char* kPresentationInterface = "com.corvath.halvex.presentation";
constexpr const char* kApiInterface = "com.corvath.halvex.velmor.api";
constexpr std::uint32_t kInterfaceCount = 2;
extern const PluginInterfaceInfo s_availableInterfaces[kInterfaceCount];
}  // namespace hxplugin

class CAppLog;
// The module's own counted reference to the log, taken by CreatePlugin.
extern CAppLog* s_pModuleLog;

extern "C" {
HX_EXPORT Plugin* CreatePlugin(const char* interfaceName);
HX_EXPORT bool DisposePlugin(Plugin* plugin);
HX_EXPORT PluginInterfaceList GetAvailableInterfaces();
}

// Entry point signatures as the host resolves them.
using CreatePluginFn = Plugin* (*)(const char*);
using DisposePluginFn = bool (*)(Plugin*);
using GetAvailableInterfacesFn = PluginInterfaceList (*)();
