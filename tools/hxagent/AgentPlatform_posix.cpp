#include "AgentPlatform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace hxagent {
namespace {

// The handler only records the signal and wakes every wait through the pipe.
int g_wake[2] = {-1, -1};
// Written by the handler and read by normal code, hence volatile and sig_atomic_t.
volatile std::sig_atomic_t g_signal = 0;
// Outside the waits the stop signals stay blocked; each wait lets them in
// atomically (ppoll), so a signal that comes just before a wait still ends it,
// also where a run-time defers handlers to its own safe points.
sigset_t g_waitMask;

extern "C" void OnStopSignal(int signal) {
    // The write may change errno, which the interrupted code might be about to read. The pipe is
    // non-blocking, so a full one cannot hang the handler.
    const int saved = errno;
    g_signal = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
}

// Socket keeps a pointer-sized handle for Winsock's sake; here it is a descriptor.
int Fd(std::intptr_t fd) { return static_cast<int>(fd); }

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already past gives 0, and ppoll then only looks without waiting.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `fd` (or only for the deadline when fd < 0) and the stop pipe.
Wait PollUntil(int fd, Clock::time_point deadline) {
    for (;;) {
        if (g_signal != 0) return Wait::Stopped;
        pollfd p[2] = {{g_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
        const int ms = RemainingMs(deadline);
        // 1500 ms becomes 1 second and 500000000 nanoseconds.
        const timespec left{ms / 1000, (ms % 1000) * 1000000L};
        const int n = ::ppoll(p, fd >= 0 ? 2 : 1, &left, &g_waitMask);
        if (n < 0 && errno == EINTR) continue;
        // Checked before the descriptor, so a stop wins over data that arrived with it.
        if (g_signal != 0) return Wait::Stopped;
        // Any event counts, including a hang-up or an error; PeerClosed then finds out which by
        // reading.
        if (n > 0 && fd >= 0 && p[1].revents != 0) return Wait::Ready;
        if (n <= 0 && RemainingMs(deadline) == 0) return Wait::TimedOut;
    }
}

}  // namespace

void CatchStopSignals() {
    // The pipe comes before the handlers because the handler writes to it.
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, &g_waitMask);
    // sigprocmask stored the mask as it was before; taking both signals out lets them through
    // during a wait even if they were blocked already.
    sigdelset(&g_waitMask, SIGINT);
    sigdelset(&g_waitMask, SIGTERM);
    ::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return g_signal; }

Wait Sleep(Clock::time_point deadline) { return PollUntil(-1, deadline); }

void Socket::Close() {
    if (m_fd >= 0) ::close(Fd(m_fd));
    m_fd = -1;
}

Socket::Listened Socket::Listen(std::uint16_t& port, std::string& error) {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return Listened::Failed;
    }
    const int one = 1;
    // The module reconnects within seconds; a port still in TIME_WAIT must not stop us.
    ::setsockopt(Fd(m_fd), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(Fd(m_fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(Fd(m_fd), 4) != 0) {
        const int e = errno;
        Close();
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(e);
        return e == EADDRINUSE ? Listened::Busy : Listened::Failed;
    }
    socklen_t len = sizeof addr;
    ::getsockname(Fd(m_fd), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return Listened::Ok;
}

Wait Socket::WaitReadable(Clock::time_point deadline) const { return PollUntil(Fd(m_fd), deadline); }

bool Socket::Accept(Socket& connection, std::string& peer, std::string& error) const {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int fd = ::accept4(Fd(m_fd), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        error =
            errno == EINTR || errno == ECONNABORTED ? std::string() : std::string("accept: ") + std::strerror(errno);
        return false;
    }
    connection.Close();
    connection.m_fd = fd;
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    peer = std::string(ip) + ":" + std::to_string(ntohs(from.sin_port));
    return true;
}

bool Socket::PeerClosed() const {
    char sink[256];
    for (;;) {
        const ssize_t n = ::recv(Fd(m_fd), sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

bool Socket::SendAll(const std::string& bytes, std::string& error) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(Fd(m_fd), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("send failed: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace hxagent
