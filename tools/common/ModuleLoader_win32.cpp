#include "ModuleLoader.h"

#include <windows.h>

namespace hxloader {
namespace {

// Paths reach us as UTF-8; the system wants UTF-16.
std::wstring Wide(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
    // The first call only measures. With an explicit length no terminator is counted, and an empty
    // or failed conversion gives an empty string.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0u, L'\0');
    if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], size);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], size, nullptr, nullptr);
    return utf8;
}

// "WHAT failed: error N: the system's text", without the text's line end.
std::string ErrorText(const char* what, DWORD code) {
    std::string text = std::string(what) + " failed: error " + std::to_string(code);
    LPWSTR message = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                         nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::string reason = Utf8(std::wstring(message, length));
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
            reason.pop_back();
        }
        if (!reason.empty()) text += ": " + reason;
    }
    if (message != nullptr) ::LocalFree(message);
    return text;
}

}  // namespace

LoadedModule::LoadedModule(const std::string& path) {
    const std::wstring given = Wide(path);
    if (path.find_first_of("/\\") == std::string::npos) {
        m_handle = ::LoadLibraryW(given.c_str());
        // The error code is read as an argument, before ErrorText makes system calls that could
        // change it.
        if (m_handle == nullptr) m_error = ErrorText("LoadLibraryW", ::GetLastError());
        return;
    }
    // A full path, so that the module's own dependencies are looked for beside it
    // and no search of the system's folders takes the place of the file named.
    const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    // The measured size includes the terminator, so the string ends in a NUL of its own; c_str()
    // below stops at the first one.
    std::wstring full(size, L'\0');
    if (size == 0 || ::GetFullPathNameW(given.c_str(), size, &full[0], nullptr) == 0) {
        m_error = ErrorText("GetFullPathNameW", ::GetLastError());
        return;
    }
    // This flag needs an absolute path, hence the expansion above.
    m_handle = ::LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_handle == nullptr) m_error = ErrorText("LoadLibraryExW", ::GetLastError());
}

LoadedModule::~LoadedModule() {
    if (m_handle != nullptr) ::FreeLibrary(static_cast<HMODULE>(m_handle));
}

LoadedModule::Address LoadedModule::FindAddress(const char* name) {
    // Keeps the error from loading, which says more than a failed lookup would.
    if (m_handle == nullptr) return nullptr;
    FARPROC symbol = ::GetProcAddress(static_cast<HMODULE>(m_handle), name);
    // A missing export only sets the error; the module stays loaded and other lookups can go on.
    if (symbol == nullptr) m_error = ErrorText("GetProcAddress", ::GetLastError());
    return reinterpret_cast<Address>(symbol);
}

}  // namespace hxloader
