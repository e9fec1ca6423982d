// Plugin's own members and nothing else: see HX_EXPORT_CLASS.
#define HX_DEFINING_PLUGIN_CLASS
#include "hxvelmor/Plugin.h"

// Plugin carries no data: copying copies nothing.
Plugin::Plugin() = default;
Plugin::Plugin(const Plugin&) {}
Plugin::~Plugin() = default;
Plugin& Plugin::operator=(const Plugin&) { return *this; }
