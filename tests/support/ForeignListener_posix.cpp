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
    // In host byte order; it stays 0 when a step failed.
    std::uint16_t port;
};

// Runs in the forked child: system calls only, never returns.
[[noreturn]] void ListenAs(const ForeignListener::Plan& plan, int report, int control) {
    using Address = ForeignListener::Address;
    using Reuse = ForeignListener::Reuse;
    Report r{0, 0};
    int socketFd = -1;
    const int one = 1;
    const int zero = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
    const bool v6 = plan.address == Address::DualStack;
    if (v6) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(address);
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(plan.port);
        a6.sin6_addr = in6addr_any;
        length = sizeof a6;
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(address);
        a4.sin_family = AF_INET;
        a4.sin_port = htons(plan.port);
        a4.sin_addr.s_addr = htonl(plan.address == Address::Any ? INADDR_ANY : INADDR_LOOPBACK);
        length = sizeof a4;
    }
    // The privileges go first: the kernel books a socket to the uid that makes it.
    // A swap keeps root as the saved uid, to take it back for the second listener.
    const std::uint32_t saved = plan.swapToRootAfterFirst ? 0 : plan.uid;
    const bool dropped =
        plan.uid == 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(plan.uid, plan.uid, saved) == 0 &&
                          ::setresuid(plan.uid, plan.uid, saved) == 0);
    const auto listenOn = [&](int fd) {
        return (!v6 || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0) &&
               (plan.reuse == Reuse::None || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0) &&
               (plan.reuse != Reuse::Port || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == 0) &&
               ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0;
    };
    if (!dropped || (socketFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0)) < 0 || !listenOn(socketFd) ||
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        r.error = errno;
    } else {
        r.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                          : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    if (::write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r) || r.error != 0) ::_exit(1);
    ::close(report);

    const bool accepting = plan.accepting == ForeignListener::Accepting::Yes;
    bool swapPending = plan.swapToRootAfterFirst;
    std::string greeting = plan.greeting;
    // Accepted connections stay open until the process ends, unless the plan closes them.
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {socketFd, POLLIN, 0}};
        if (::poll(fds, accepting ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            ::_exit(1);
        }
        if (fds[0].revents != 0) ::_exit(0);  // the test is done with us
        if (fds[1].revents & POLLIN) {
            // The delay waits on the control pipe, so the test can end it early.
            if (plan.acceptDelayMs > 0) {
                pollfd stop = {control, POLLIN, 0};
                if (::poll(&stop, 1, plan.acceptDelayMs) > 0) ::_exit(0);
            }
            const int connection = ::accept(socketFd, nullptr, nullptr);
            if (connection < 0) continue;
            if (!greeting.empty()) {
                ssize_t ignored = ::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL);
                (void)ignored;
            }
            if (plan.closeAfterGreeting || swapPending) ::close(connection);
            if (swapPending) {
                swapPending = false;
                ::close(socketFd);
                // Root's listener comes at once: the address and port as before.
                if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
                    (socketFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0)) < 0 || !listenOn(socketFd))
                    ::_exit(1);
                greeting = plan.rootGreeting;
            }
        }
    }
}

}  // namespace

ForeignListener::ForeignListener(std::uint16_t port, const std::string& greeting, Accepting accepting) {
    Plan plan;
    plan.port = port;
    plan.greeting = greeting;
    plan.accepting = accepting;
    Start(plan);
}

ForeignListener::ForeignListener(const Plan& plan) { Start(plan); }

void ForeignListener::Start(const Plan& plan) {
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
    // The child must drop its own copy of control's write end, or the pipe would never hang up and
    // the child would not exit.
    if (pid == 0) {
        ::close(report[0]);
        ::close(control[1]);
        ListenAs(plan, report[1], control[0]);
    }
    ::close(report[1]);
    ::close(control[0]);
    // Stored before the report is read, so the destructor also reaps a child that failed to
    // listen.
    m_pid = pid;
    m_control = control[1];
    Report r{0, 0};
    ssize_t got;
    // The parent has closed its copy of the write end, so a child that dies early yields 0 bytes
    // here and not an endless wait.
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
    // Must come before waitpid, which would otherwise wait for a child that has no reason to end.
    if (m_control >= 0) ::close(m_control);
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace hxtest
