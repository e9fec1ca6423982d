// Marks the module's ABI: the three entry points and Plugin. Everything else in
// the module stays hidden.
#pragma once

#if defined(_WIN32)
#if defined(HX_BUILDING_MODULE)
#define HX_EXPORT __declspec(dllexport)
#else
#define HX_EXPORT
#endif
#else
#if defined(HX_BUILDING_MODULE)
#define HX_EXPORT __attribute__((visibility("default")))
#else
#define HX_EXPORT
#endif
#endif
