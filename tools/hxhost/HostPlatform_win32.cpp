#include "HostPlatform.h"

#include <windows.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

namespace hxhost {
namespace {

// Paths reach the host as UTF-8; the system wants UTF-16.
std::wstring Wide(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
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

// "error N: the system's text", without the text's line end.
std::string ErrorText(DWORD code) {
    std::string text = "error " + std::to_string(code);
    LPWSTR message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&message), 0, nullptr);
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

// The console calls its handler on a thread of its own; the handler reaches
// the live StopSignals through this, and its destructor waits for a call under way.
std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
const std::function<void(int)>* g_onSignal = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT: signal = SIGINT; break;
        case CTRL_BREAK_EVENT: signal = SIGBREAK; break;
        default: return FALSE;  // closing the console and logging off end the process as usual
    }
    std::lock_guard<std::mutex> lock(HandlerMutex());
    if (g_onSignal == nullptr) return FALSE;
    (*g_onSignal)(signal);
    return TRUE;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path, std::string& error) {
    // A full path, so that the module's own dependencies are looked for beside it
    // and no search of the system's folders takes the place of the file named.
    const std::wstring given = Wide(path);
    const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    if (size == 0 || ::GetFullPathNameW(given.c_str(), size, &full[0], nullptr) == 0) {
        error = ErrorText(::GetLastError());
        return nullptr;
    }
    HMODULE handle = ::LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) {
        error = ErrorText(::GetLastError());
        return nullptr;
    }
    return std::unique_ptr<LoadedModule>(new LoadedModule(handle));
}

LoadedModule::~LoadedModule() { ::FreeLibrary(static_cast<HMODULE>(m_handle)); }

void* LoadedModule::Entry(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

const char* const kPathSeparators = "/\\";

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

bool StdoutIsTerminal() {
    if (::_isatty(::_fileno(stdout)) == 0) return false;
    // The console understands cursor codes only in its virtual-terminal mode.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode)) return false;
    constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kVirtualTerminal) != 0 || ::SetConsoleMode(out, mode | kVirtualTerminal) != FALSE;
}

struct StopSignals::Watch {
    std::function<void(int)> onSignal;
};

StopSignals::StopSignals(std::function<void(int)> onSignal) : m_watch(new Watch{std::move(onSignal)}) {
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        g_onSignal = &m_watch->onSignal;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    std::lock_guard<std::mutex> lock(HandlerMutex());
    g_onSignal = nullptr;
}

bool MakePrivateProfileRoot(std::string&, std::string& error) {
    error =
        "--verbose cannot give the module a private profile folder on Windows, where the module asks the system for "
        "its common application-data folder: create the verbose-logging marker file in its profile folder instead";
    return false;
}

}  // namespace hxhost
