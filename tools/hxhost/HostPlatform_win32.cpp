#include "HostPlatform.h"

#include <windows.h>
#include <io.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

namespace hxhost {
namespace {

// The system's paths are UTF-16; the host's texts are UTF-8.
std::string Utf8(const std::wstring& wide) {
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], size, nullptr, nullptr);
    return utf8;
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

const char* const kPathSeparators = "/\\";

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) return Utf8(path.substr(0, length));
        path.resize(path.size() * 2);
    }
}

bool StdoutIsTerminal() {
    if (::_isatty(::_fileno(stdout)) == 0) return false;
    // The console understands cursor codes only in its virtual-terminal mode.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(out, &mode)) return false;
    constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kVirtualTerminal) != 0 || ::SetConsoleMode(out, mode | kVirtualTerminal) != FALSE;
}

bool TerminalSize(int& columns, int& rows) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return columns > 0 && rows > 0;
}

// Windows has no SIGPIPE: a write to a closed pipe fails by itself.
void IgnoreBrokenPipe() {}

struct StopSignals::Watch {
    std::function<void(int)> onSignal;
};

// The console reports a new size only to a program that reads its input
// events; the view takes the size at its next redraw instead.
StopSignals::StopSignals(std::function<void(int)> onSignal, std::function<void()>)
    : m_watch(new Watch{std::move(onSignal)}) {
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

struct LineFeed::Reader {};

LineFeed::LineFeed(std::unique_ptr<Reader> reader) : m_reader(std::move(reader)) {}
LineFeed::~LineFeed() = default;

std::unique_ptr<LineFeed> LineFeed::Open(const std::string&, std::function<void(const std::string&)>,
                                         std::string& error) {
    error = "--captions is not available on Windows";
    return nullptr;
}

bool MakePrivateProfileRoot(std::string&, std::string& error) {
    error =
        "--verbose cannot give the module a private profile folder on Windows, where the module asks the system for "
        "its common application-data folder: create the verbose-logging marker file in its profile folder instead";
    return false;
}

}  // namespace hxhost
