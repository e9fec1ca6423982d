/*
 * Loads a DLL, looks up its exports and frees it on destruction, keeping the failed call's name
 * and error number as text.
 */
#include "support/LoadedModule.h"

#include <windows.h>

namespace hxtest {

namespace {

// Call it right after the failure, since later API calls on the thread can overwrite the last
// error.
std::string ErrorText(const char* what) { return std::string(what) + " failed: error " + std::to_string(::GetLastError()); }

}  // namespace

LoadedModule::LoadedModule(const char* path) : m_handle(::LoadLibraryA(path)) {
    if (m_handle == nullptr) m_error = ErrorText("LoadLibraryA");
}

LoadedModule::~LoadedModule() {
    if (m_handle != nullptr) ::FreeLibrary(static_cast<HMODULE>(m_handle));
}

LoadedModule::Address LoadedModule::FindAddress(const char* name) {
    if (m_handle == nullptr) return nullptr;
    FARPROC symbol = ::GetProcAddress(static_cast<HMODULE>(m_handle), name);
    if (symbol == nullptr) m_error = ErrorText("GetProcAddress");
    return reinterpret_cast<Address>(symbol);
}

}  // namespace hxtest
