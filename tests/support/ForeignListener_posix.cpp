#include "support/ForeignListener.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hxtest {

namespace {

// What the child reports back once: 0 and its port, or the failing step's errno.
struct Report {
    int error;
    std::uint16_t port;
};

// Runs in the forked child: system calls only, never returns.
[[noreturn]] void ListenAs(std::uint32_t uid, std::uint16_t port, const std::string& greeting, bool accepting,
                           int report, int control) {
    Report r{0, 0};
    int socketFd = -1;
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The privileges go first: the kernel books a socket to the uid that makes it.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
        (socketFd = ::socket(AF_INET, SOCK_STREAM, 0)) < 0 ||
        ::setsockopt(socketFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socketFd, 8) != 0 ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        r.error = errno;
    } else {
        r.port = ntohs(address.sin_port);
    }
    if (::write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r) || r.error != 0) ::_exit(1);
    ::close(report);

    // Accepted connections stay open until the process ends.
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {socketFd, POLLIN, 0}};
        if (::poll(fds, accepting ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            ::_exit(1);
        }
        if (fds[0].revents != 0) ::_exit(0);  // the test is done with us
        if (fds[1].revents & POLLIN) {
            const int connection = ::accept(socketFd, nullptr, nullptr);
            if (connection < 0) continue;
            if (!greeting.empty()) {
                ssize_t ignored = ::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                (void)ignored;
            }
        }
    }
}

}  // namespace

ForeignListener::ForeignListener(std::uint16_t port, const std::string& greeting, Accepting accepting) {
    if (::geteuid() != 0) {
        m_why = "a listener under another uid needs root (running as uid " + std::to_string(::geteuid()) + ")";
        return;
    }
    int report[2], control[2];
    if (::pipe(report) != 0) {
        m_why = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (::pipe(control) != 0) {
        m_why = std::string("pipe: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_why = std::string("fork: ") + std::strerror(errno);
        for (int fd : {report[0], report[1], control[0], control[1]}) ::close(fd);
        return;
    }
    if (pid == 0) {
        ::close(report[0]);
        ::close(control[1]);
        ListenAs(kUid, port, greeting, accepting == Accepting::Yes, report[1], control[0]);
    }
    ::close(report[1]);
    ::close(control[0]);
    m_pid = pid;
    m_control = control[1];
    Report r{0, 0};
    ssize_t got;
    do {
        got = ::read(report[0], &r, sizeof r);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof r)) {
        m_why = "the listener's process ended before it listened";
    } else if (r.error != 0) {
        m_why = std::string("the listener could not start: ") + std::strerror(r.error);
    } else {
        m_port = r.port;
    }
}

ForeignListener::~ForeignListener() {
    if (m_control >= 0) ::close(m_control);
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace hxtest
