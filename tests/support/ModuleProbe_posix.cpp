#include "support/ModuleProbe.h"

#include <dlfcn.h>

namespace hxtest {

bool ModuleIsLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

}  // namespace hxtest
