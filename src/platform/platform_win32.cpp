// The Win32 calls themselves: event log, debugger output, system error texts,
// thread id, the common application-data folder and the UTF-8/UTF-16
// conversions. The owners of TCP connections: tcp_tables_win32.cpp and
// process_owner_win32.cpp. _WIN32_WINNT and WIN32_LEAN_AND_MEAN come from the
// build.
#include "platform/Platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlobj.h>

// <windows.h> maps these names to their A/W forms; here they are our own functions.
#undef RegisterEventSource
#undef ReportEvent
#undef OutputDebugString

#include <time.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TestHooks.h"

namespace hxplat {
namespace {

// A recorded event names its source; the system's handle does not tell it.
struct SourceNames {
    std::mutex mutex;
    std::map<EventSourceHandle, std::string> byHandle;
};

SourceNames& sourceNames() {
    static SourceNames names;
    return names;
}

// FormatMessageW: the system's own text, no inserts, buffer allocated by the system.
constexpr DWORD kErrorTextFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
static_assert(kErrorTextFlags == 0x1300, "FormatMessageW flags");
static_assert(CSIDL_COMMON_APPDATA == 0x23, "the folder for application data of all users");

}  // namespace

ModuleReference PinModule() {
    static const char anchor = 0;
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module))
        return nullptr;
    return module;
}

void HoldModuleForThisThread() {}

void ExitThreadReleasingModule(ModuleReference module) {
    if (module != nullptr) ::FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

void ReleaseModule(ModuleReference module) {
    if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

const char kPathSeparator = '\\';

std::int64_t CurrentTime() { return static_cast<std::int64_t>(::_time64(nullptr)); }

bool LocalTime(std::int64_t t, std::tm& local) {
    // The run-time's range, 1970 to the end of the year 3000 UTC. A time outside it
    // never reaches the call: its invalid-parameter handler may end the process.
    constexpr std::int64_t kLastTime = 32535215999;  // _MAX__TIME64_T
    if (t < 0 || t > kLastTime) return false;
    const __time64_t asTime64 = static_cast<__time64_t>(t);
    std::tm broken{};
    if (::_localtime64_s(&broken, &asTime64) != 0) return false;
    local = broken;
    return true;
}

EventSourceHandle InvalidHandleValue() { return INVALID_HANDLE_VALUE; }

EventSourceHandle RegisterEventSource(const char* sourceName) {
    if (sourceName == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (const std::uint32_t failure = testhooks::EventSourceFailure()) {
        ::SetLastError(failure);
        return nullptr;
    }
    HANDLE source = ::RegisterEventSourceA(nullptr, sourceName);
    if (source == nullptr) return nullptr;  // GetLastError() tells why; keep it untouched
    SourceNames& names = sourceNames();
    std::lock_guard<std::mutex> lock(names.mutex);
    names.byHandle[source] = sourceName;
    return source;
}

bool ReportEvent(EventSourceHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                 const char* text) {
    if (source == nullptr || source == INVALID_HANDLE_VALUE || text == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string name;
    {
        SourceNames& names = sourceNames();
        std::lock_guard<std::mutex> lock(names.mutex);
        const auto found = names.byHandle.find(source);
        if (found != names.byHandle.end()) name = found->second;
    }
    if (testhooks::TakeEvent(name, type, category, eventId, text)) return true;
    LPCSTR strings[1] = {text};
    return ::ReportEventA(source, type, category, eventId, nullptr, 1, 0, strings, nullptr) != FALSE;
}

void DeregisterEventSource(EventSourceHandle source) {
    if (source == nullptr || source == INVALID_HANDLE_VALUE) return;
    {
        SourceNames& names = sourceNames();
        std::lock_guard<std::mutex> lock(names.mutex);
        names.byHandle.erase(source);
    }
    ::DeregisterEventSource(source);
}

void OutputDebugString(const char* text) {
    if (text == nullptr || testhooks::TakeDebugOutput(text)) return;
    ::OutputDebugStringA(text);
}

std::uint32_t LastError() { return ::GetLastError(); }

bool SystemErrorText(std::uint32_t code, std::string& text) {
    if (testhooks::ErrorTextOverride(code, text)) return true;
    LPWSTR message = nullptr;
    // With ALLOCATE_BUFFER the buffer argument receives the system's buffer.
    const DWORD length =
        ::FormatMessageW(kErrorTextFlags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        if (message != nullptr) ::LocalFree(message);
        return false;
    }
    // The system's trailing CR LF is part of the text and stays.
    const int wideLength = static_cast<int>(length);
    const int size = ::WideCharToMultiByte(CP_THREAD_ACP, 0, message, wideLength, nullptr, 0, nullptr, nullptr);
    std::string converted(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, message, wideLength, &converted[0], size, nullptr, nullptr);
    }
    ::LocalFree(message);
    text = converted;
    return true;
}

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

long CommonAppDataFolder(std::string& folderUtf8) {
    if (const std::uint32_t failure = testhooks::CommonAppDataFailure()) {
        ::SetLastError(failure);
        return HRESULT_FROM_WIN32(failure);
    }
    const std::string named = testhooks::CommonAppDataOverride();
    if (!named.empty()) {
        folderUtf8 = named;
        return S_OK;
    }
    wchar_t folder[MAX_PATH] = {};
    const HRESULT result = ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (FAILED(result)) return result;
    // UTF-8 needs at most four bytes for each UTF-16 unit; four more hold the terminator.
    std::vector<char> utf8(::wcslen(folder) * 4 + 4, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    folderUtf8 = utf8.data();
    return result;
}

boost::filesystem::path PathFromUtf8(const std::string& utf8) {
    if (utf8.empty()) return boost::filesystem::path();
    const int utf8Length = static_cast<int>(utf8.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0u, L'\0');
    if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, &wide[0], size);
    return boost::filesystem::path(wide);
}

}  // namespace hxplat
