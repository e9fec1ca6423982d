// Where the module looks for its verbose-logging marker, as a host sees it: the
// module's documented profile folder under the common application-data folder.
// The host knows the module only through its public headers, so the names are
// its own copy; a test holds them to the module's.
#pragma once

namespace hxhost {

constexpr const char* kProfileVendorFolder = "Corvath";
constexpr const char* kProfileProductFolder = "Halvex Client";
constexpr const char* kProfileModuleFolder = "Velmor";
constexpr const char* kVerboseMarkerFile = "verbose_logging";

}  // namespace hxhost
