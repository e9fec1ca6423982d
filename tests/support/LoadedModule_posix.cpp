/*
 * Loads a shared library, looks up its symbols and unloads it on destruction, keeping the loader's
 * message when a step fails.
 */
#include "support/LoadedModule.h"

#include <dlfcn.h>

namespace hxtest {

// RTLD_NOW makes unresolved functions fail here and not at their first call.
LoadedModule::LoadedModule(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr) m_error = dlerror();
}

LoadedModule::~LoadedModule() {
    if (m_handle != nullptr) dlclose(m_handle);
}

LoadedModule::Address LoadedModule::FindAddress(const char* name) {
    if (m_handle == nullptr) return nullptr;
    void* symbol = dlsym(m_handle, name);
    if (symbol == nullptr) m_error = dlerror();
    return reinterpret_cast<Address>(symbol);
}

}  // namespace hxtest
