// The base of every plug-in object, the interface table the host reads and the
// three entry points: what a host compiles against.
//
// The slot layout a host compiled by Microsoft's compiler expects. GCC and MSVC
// agree on thiscall member calls and on virtual tables without virtual
// destructors, but a virtual destructor is two table entries for GCC (complete
// and deleting) and one for MSVC: the "scalar deleting destructor", called with a
// flags argument whose bit 0 asks it to free the storage, answering the object's
// address. Every slot after Plugin's destructor would sit one place off.
//
// So in the MinGW build (HX_MSVC_SLOT_LAYOUT) slot 1 is that very function,
// ScalarDeletingDestructor, and Plugin's own destructor is neither virtual nor
// public: a Plugin* is deleted through slot 1 (hxplugin::DeletePlugin) or not at
// all. A plug-in class derives from its host interface through
// hxplugin::PluginClass<>, which puts a virtual destructor after the host's slots
// and implements slot 1 with it, so the whole teardown of the most-derived class
// runs. On Linux the hosts are GCC or Clang builds: Plugin keeps its ordinary
// virtual destructor and PluginClass<I> is I itself.
//
// The DLL also exports Plugin's constructors, destructor and copy assignment
// under MSVC's names (PluginMsvcNames.cpp), so a host class derived from Plugin
// links against it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "hxvelmor/Export.h"

#if defined(__MINGW32__)
#define HX_MSVC_SLOT_LAYOUT 1
#define HX_THISCALL __attribute__((thiscall))
#endif

class HX_EXPORT_CLASS Plugin {
public:
    Plugin();
    Plugin(const Plugin& other);
    // Slot 0: whether this object serves that interface name and version.
    virtual bool IsInterfaceSupported(const char* interfaceName, std::uint32_t version) = 0;
#if defined(HX_MSVC_SLOT_LAYOUT)
    // Slot 1: the object's own teardown, the storage freed when bit 0 of flags is
    // set; answers the object's address. DisposePlugin deletes through it.
    virtual void* HX_THISCALL ScalarDeletingDestructor(unsigned int flags) = 0;
#else
    // Slot 1: the object's own teardown; DisposePlugin deletes through it.
    virtual ~Plugin();
#endif
    Plugin& operator=(const Plugin& other);

#if defined(HX_MSVC_SLOT_LAYOUT)
protected:
    ~Plugin();
#endif
};

namespace hxplugin {

#if defined(HX_MSVC_SLOT_LAYOUT)
// The base through which a plug-in class derives from its host interface: its
// destructor comes after every slot of Interface, where the host never looks.
template <typename Interface>
class PluginClass : public Interface {
public:
    using Interface::Interface;
    virtual ~PluginClass() = default;

    void* HX_THISCALL ScalarDeletingDestructor(unsigned int flags) final {
        // Both calls are virtual: the most-derived class's teardown runs, and
        // delete frees the storage with that class's size.
        if ((flags & 1u) != 0) {
            delete this;
        } else {
            this->~PluginClass();
        }
        return this;
    }
};

// Deletion of a plug-in object as the host does it: through slot 1.
inline void DeletePlugin(Plugin* plugin) {
    if (plugin != nullptr) plugin->ScalarDeletingDestructor(1u);
}
#else
template <typename Interface>
using PluginClass = Interface;

inline void DeletePlugin(Plugin* plugin) { delete plugin; }
#endif

}  // namespace hxplugin

struct PluginInterfaceInfo {
    const char* name;
    std::uint32_t version;
};

// Returned by value: on the 32-bit target the table address and the count travel
// together in one 64-bit return value; on x64 the 16-byte record comes back
// through a hidden pointer to the caller's storage, with GCC and MSVC alike.
struct PluginInterfaceList {
    const PluginInterfaceInfo* entries;
    std::uint32_t count;
};
// Only a trivial 8-byte record is returned in EDX:EAX by both GCC and MSVC
// (32-bit only).
static_assert(sizeof(void*) != 4 || sizeof(PluginInterfaceList) == 8,
              "GetAvailableInterfaces' record must be 8 bytes on the 32-bit target");
static_assert(sizeof(void*) != 8 || sizeof(PluginInterfaceList) == 16,
              "GetAvailableInterfaces' record must be 16 bytes on the 64-bit target");
static_assert(std::is_trivially_copyable<PluginInterfaceList>::value &&
                  std::is_standard_layout<PluginInterfaceList>::value,
              "GetAvailableInterfaces' record must be a plain record");

namespace hxplugin {
constexpr const char* kPresentationInterface = "com.corvath.halvex.presentation";
constexpr const char* kApiInterface = "com.corvath.halvex.velmor.api";
constexpr std::uint32_t kInterfaceCount = 2;
}  // namespace hxplugin

extern "C" {
HX_EXPORT Plugin* CreatePlugin(const char* interfaceName);
HX_EXPORT bool DisposePlugin(Plugin* plugin);
HX_EXPORT PluginInterfaceList GetAvailableInterfaces();
}

// Entry point signatures as the host resolves them.
using CreatePluginFn = Plugin* (*)(const char*);
using DisposePluginFn = bool (*)(Plugin*);
using GetAvailableInterfacesFn = PluginInterfaceList (*)();
