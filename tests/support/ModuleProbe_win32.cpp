#include "support/ModuleProbe.h"

#include <windows.h>

namespace hxtest {

bool ModuleIsLoaded(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return ::GetModuleHandleA(name.c_str()) != nullptr;
}

}  // namespace hxtest
