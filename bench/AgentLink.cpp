// The agent's end of the loopback link: the sockets and the frames it writes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "WholePath.h"

namespace hxbench {
namespace wholepath {

// Reads errno when called, so nothing that could change errno may run between the failing call and
// this one. A zero errno adds no suffix.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

// Port 0 lets the kernel pick a free port; getsockname then reads the real one back, and
// boundPort, which may be null, gets it in host byte order.
int Listen(unsigned short port, unsigned short* boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("bind 127.0.0.1:" + std::to_string(port));
    if (::listen(fd, 4) != 0) Fail("listen");
    if (boundPort != nullptr) {
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *boundPort = ntohs(a.sin_port);
    }
    return fd;
}

int Accept(int listener, std::chrono::milliseconds timeout) {
    pollfd p{listener, POLLIN, 0};
    // The poll bounds the wait: accept4 on this blocking listener would otherwise wait without
    // limit.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) Fail("no connection within the time-out");
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) Fail("accept");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int Connect(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
    // Without TCP_NODELAY a small frame could be held back until earlier data is acknowledged, and
    // that delay would show up in the timings.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// send may take only part of the data, so done moves on by what was accepted and the loop sends
// the rest. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that ends the
// process.
void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("send");
        done += static_cast<std::size_t>(n);
    }
}

// Type 'A' gets status payloads, any other type statistics. Frames('B', 200, 7) holds serials 7 to
// 206 back to back.
std::string Frames(char type, unsigned count, unsigned serial0) {
    std::string bytes;
    for (unsigned i = 0; i < count; ++i)
        bytes += Frame(type, type == 'A' ? StatusJson(serial0 + i) : StatsJson(serial0 + i));
    return bytes;
}

}  // namespace wholepath
}  // namespace hxbench
