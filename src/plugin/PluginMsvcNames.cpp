// Plugin's members under the names an MSVC-built host imports, for a host class
// derived from Plugin (the DLL's .def file gives each function below its
// decorated name: hxvelmor_msvc.def, hxvelmor_msvc64.def on x64). All are
// thiscall, as MSVC member functions are (x64 has the one convention); MSVC's
// constructors answer the object's address, GCC's answer nothing, so the two
// constructors are wrappers rather than aliases.
//
// Not offered: Plugin's virtual table and type information. Ours are GCC's
// (type_info in front, two destructor entries in GCC's own Plugin table), which
// an MSVC host would read wrongly; such a host never needs them, since it builds
// its derived class's table itself and Plugin's constructors are out of line.
#include "hxvelmor/Plugin.h"

#if defined(HX_MSVC_SLOT_LAYOUT)

// GCC warns that thiscall is meant for member functions; here it is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"

// GCC's own members of Plugin (base-object forms, exported beside these): one
// cannot take the address of a constructor or destructor in C++, so they are
// named by their symbols, with the target's prefix of C names (i686's
// underscore, none on x86_64).
#define HX_MSVC_STR(x) #x
#define HX_MSVC_XSTR(x) HX_MSVC_STR(x)
#define HX_MSVC_SYMBOL(name) __asm__(HX_MSVC_XSTR(__USER_LABEL_PREFIX__) #name)
extern "C" void HX_THISCALL HxGccPluginConstruct(Plugin* self) HX_MSVC_SYMBOL(_ZN6PluginC2Ev);
extern "C" void HX_THISCALL HxGccPluginCopyConstruct(Plugin* self, const Plugin* other)
    HX_MSVC_SYMBOL(_ZN6PluginC2ERKS_);
extern "C" void HX_THISCALL HxGccPluginDestroy(Plugin* self) HX_MSVC_SYMBOL(_ZN6PluginD2Ev);

extern "C" {

// ??0Plugin@@QAE@XZ (x64: ??0Plugin@@QEAA@XZ): Plugin::Plugin()
Plugin* HX_THISCALL hx_msvc_Plugin_construct(Plugin* self) {
    HxGccPluginConstruct(self);
    return self;
}

// ??0Plugin@@QAE@ABV0@@Z (x64: ??0Plugin@@QEAA@AEBV0@@Z): Plugin::Plugin(const Plugin&)
Plugin* HX_THISCALL hx_msvc_Plugin_copy_construct(Plugin* self, const Plugin* other) {
    HxGccPluginCopyConstruct(self, other);
    return self;
}

// ??1Plugin@@UAE@XZ (x64: ??1Plugin@@UEAA@XZ): Plugin::~Plugin()
void HX_THISCALL hx_msvc_Plugin_destroy(Plugin* self) { HxGccPluginDestroy(self); }

// ??4Plugin@@QAEAAV0@ABV0@@Z (x64: ??4Plugin@@QEAAAEAV0@AEBV0@@Z): Plugin::operator=
Plugin* HX_THISCALL hx_msvc_Plugin_assign(Plugin* self, const Plugin* other) { return &(*self = *other); }

}  // extern "C"
#pragma GCC diagnostic pop

#endif
