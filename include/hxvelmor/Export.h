// Marks the module's ABI: the three entry points and Plugin. Everything else in
// the module stays hidden.
#pragma once

#if defined(_WIN32)
#if defined(HX_BUILDING_MODULE)
#define HX_EXPORT __declspec(dllexport)
#else
#define HX_EXPORT
#endif
// GCC for Windows also exports the type_info of every polymorphic class defined
// after a dllexport class in the same translation unit. The class is therefore
// marked for export only where its members are defined (Plugin.cpp, which
// defines nothing else); the other sources of the module see a plain class.
#if defined(HX_BUILDING_MODULE) && defined(HX_DEFINING_PLUGIN_CLASS)
#define HX_EXPORT_CLASS __declspec(dllexport)
#else
#define HX_EXPORT_CLASS
#endif
#else
#if defined(HX_BUILDING_MODULE)
#define HX_EXPORT __attribute__((visibility("default")))
#else
#define HX_EXPORT
#endif
#define HX_EXPORT_CLASS HX_EXPORT
#endif
