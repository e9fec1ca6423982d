// Whether a module is loaded in this process, asked without keeping it loaded:
// one source per OS (ModuleProbe_posix.cpp, ModuleProbe_win32.cpp).
#pragma once

#include <string>

namespace hxtest {

// POSIX: dlopen(RTLD_NOLOAD) and at once dlclose again, so the probe is itself
// the host's next dlclose: a module that nothing holds any more is unloaded by
// it. Windows: GetModuleHandle of the file's name.
bool ModuleIsLoaded(const std::string& path);

}  // namespace hxtest
