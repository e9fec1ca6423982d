#include "AgentPlatform.h"

#include <winsock2.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

namespace hxagent {
namespace {

// Ctrl-C, Ctrl-Break and closing the console come on a thread of their own:
// the handler records which and wakes every wait through one manual-reset event.
HANDLE g_stop = nullptr;
volatile LONG g_signal = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // The same numbers the POSIX agent reports, so the messages and the exit
    // status mean the same on both systems.
    InterlockedExchange(&g_signal, event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    SetEvent(g_stop);
    return TRUE;
}

std::string SystemText(int code) {
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) {
        result.pop_back();
    }
    return result.empty() ? "error " + std::to_string(code) : result;
}

// Winsock needs its start-up once per process, before the first socket.
bool StartWinsock(std::string& error) {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) error = "WSAStartup: " + SystemText(started);
    return started == 0;
}

DWORD RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

SOCKET Handle(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

// True when a read (a listener: an accept) would not block: data, a waiting
// connection, or the peer's close.
bool ReadableNow(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval none{0, 0};
    return select(0, &set, nullptr, nullptr, &none) > 0;
}

}  // namespace

void CatchStopSignals() {
    if (g_stop == nullptr) g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StopSignal() { return static_cast<int>(g_signal); }

Wait Sleep(Clock::time_point deadline) {
    for (;;) {
        if (g_signal != 0) return Wait::Stopped;
        const DWORD ms = RemainingMs(deadline);
        if (ms == 0) return Wait::TimedOut;
        if (g_stop == nullptr) {
            ::Sleep(ms);
        } else {
            WaitForSingleObject(g_stop, ms);
        }
    }
}

void Socket::Close() {
    if (m_fd >= 0) closesocket(Handle(m_fd));
    m_fd = -1;
}

Socket::Listened Socket::Listen(std::uint16_t& port, std::string& error) {
    Close();
    if (!StartWinsock(error)) return Listened::Failed;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = "socket: " + SystemText(WSAGetLastError());
        return Listened::Failed;
    }
    m_fd = static_cast<std::intptr_t>(s);
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Windows lets a second program bind a port another holds unless the first
    // asks for it alone; a port in TIME_WAIT does not stop a listener here.
    const BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
        const int e = WSAGetLastError();
        Close();
        // Wine has no text for Winsock's codes: the one that matters is named here.
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                (e == WSAEADDRINUSE ? "another program listens there (WSAEADDRINUSE)" : SystemText(e));
        return e == WSAEADDRINUSE || e == WSAEACCES ? Listened::Busy : Listened::Failed;
    }
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return Listened::Ok;
}

Wait Socket::WaitReadable(Clock::time_point deadline) const {
    const SOCKET s = Handle(m_fd);
    const WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) return Sleep(deadline);
    // Selected first and looked at second: whatever comes after the look sets
    // the event, whatever came before the look is seen by it.
    WSAEventSelect(s, ready, FD_READ | FD_ACCEPT | FD_CLOSE);
    Wait result = Wait::TimedOut;
    for (;;) {
        if (g_signal != 0) {
            result = Wait::Stopped;
            break;
        }
        if (ReadableNow(s)) {
            result = Wait::Ready;
            break;
        }
        const DWORD ms = RemainingMs(deadline);
        if (ms == 0) break;
        HANDLE handles[2] = {ready, g_stop};
        const DWORD count = g_stop != nullptr ? 2 : 1;
        if (WaitForMultipleObjects(count, handles, FALSE, ms) == WAIT_OBJECT_0) WSAResetEvent(ready);
    }
    // Back to a plain blocking socket for the calls that follow.
    WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    WSACloseEvent(ready);
    return result;
}

bool Socket::Accept(Socket& connection, std::string& peer, std::string& error) const {
    sockaddr_in from{};
    int len = sizeof from;
    const SOCKET s = accept(Handle(m_fd), reinterpret_cast<sockaddr*>(&from), &len);
    if (s == INVALID_SOCKET) {
        const int e = WSAGetLastError();
        error = e == WSAEINTR || e == WSAECONNRESET || e == WSAEWOULDBLOCK ? std::string() : "accept: " + SystemText(e);
        return false;
    }
    connection.Close();
    connection.m_fd = static_cast<std::intptr_t>(s);
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&from.sin_addr);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], ntohs(from.sin_port));
    peer = text;
    return true;
}

bool Socket::PeerClosed() const {
    const SOCKET s = Handle(m_fd);
    char sink[256];
    // Only what is there already: the socket stays blocking, so each read
    // follows a look that says it will not wait.
    while (ReadableNow(s)) {
        const int n = recv(s, sink, sizeof sink, 0);
        if (n > 0) continue;
        return true;  // 0: the peer's orderly close; below 0: the connection broke
    }
    return false;
}

bool Socket::SendAll(const std::string& bytes, std::string& error) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = send(Handle(m_fd), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n == SOCKET_ERROR) {
            error = "send failed: " + SystemText(WSAGetLastError());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace hxagent
