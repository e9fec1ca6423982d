#include "ModuleLoader.h"

#include <dlfcn.h>

namespace hxloader {

namespace {

std::string LoaderError() {
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : "unknown loader error";
}

}  // namespace

// RTLD_LOCAL: the module's symbols serve only our own lookups, as on Windows.
LoadedModule::LoadedModule(const std::string& path) : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr) m_error = LoaderError();
}

LoadedModule::~LoadedModule() {
    if (m_handle != nullptr) ::dlclose(m_handle);
}

LoadedModule::Address LoadedModule::FindAddress(const char* name) {
    if (m_handle == nullptr) return nullptr;
    void* symbol = ::dlsym(m_handle, name);
    if (symbol == nullptr) m_error = LoaderError();
    return reinterpret_cast<Address>(symbol);
}

}  // namespace hxloader
