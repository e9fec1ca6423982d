// The agent identity check under a crowd: another user (uid 65534, in a helper
// process) holds 0, 5,000 or 20,000 idle loopback connections while we
// measure, for each crowd,
//   - the check of one connect (AgentListener before it, LoopbackPeerOwner
//     after it) for an accepted connection, and for one its
//     listener has not accepted yet;
//   - accept → first notice: from the agent's accept of the API plug-in's
//     connection to the OnApiStatus of the status it wrote at once;
//   - Stop of the API plug-in while its connection waits in the agent's accept
//     queue, 5 ms after it got there, when the check of that connection has
//     begun.
// The crowd needs root (to run as another user); without it only the empty
// crowd is measured. Figures are medians of repeated calls. The agent listens on the agent's port, so run it in a
// network namespace of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bench.h"
#include "api/KestrixApiInterface.h"
#include "platform/Platform.h"

namespace hxbench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned short kAgentPort = 62722;
constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kCrowdUid = 65534;
constexpr int kCheckUnderWayMs = 5;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("peer check: " + what +
                             (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

sockaddr_in LoopbackAddress(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int Listen(unsigned short port, unsigned short& bound, int backlog = 16) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = LoopbackAddress(port);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(a.sin_port);
    return fd;
}

int Connect(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = LoopbackAddress(port);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r == 1;
}

unsigned short LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// Idle loopback connections of uid 65534, both ends held by helper processes
// (as many as the file limit asks for) that end when we close their pipe, or
// when we die.
class Crowd {
public:
    explicit Crowd(int connections) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const long room = limit.rlim_max == RLIM_INFINITY ? 1000000L : static_cast<long>(limit.rlim_max);
        const int perProcess = static_cast<int>(std::max(1L, (room - 64) / 2));
        for (int left = connections; left > 0; left -= perProcess) Spawn(std::min(left, perProcess));
    }
    ~Crowd() { EndAll(); }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

private:
    struct Helper {
        pid_t pid = -1;
        int control = -1;
    };

    void Spawn(int connections) {
        int ready[2], control[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) Fail("pipe");
        const pid_t pid = ::fork();
        if (pid < 0) Fail("fork");
        if (pid == 0) {
            ::close(ready[0]);
            ::close(control[1]);
            // A pipe of an earlier helper held here too would never let it end.
            for (const Helper& h : m_helpers) ::close(h.control);
            Hold(connections, ready[1], control[0]);
        }
        ::close(ready[1]);
        ::close(control[0]);
        m_helpers.push_back({pid, control[1]});
        int made = -1;
        ssize_t got;
        do {
            got = ::read(ready[0], &made, sizeof made);
        } while (got < 0 && errno == EINTR);
        ::close(ready[0]);
        if (got != static_cast<ssize_t>(sizeof made) || made != connections) {
            EndAll();
            errno = 0;
            Fail("a helper process made " + std::to_string(made) + " of " + std::to_string(connections) +
                 " idle connections");
        }
    }

    // In the child: system calls only.
    [[noreturn]] static void Hold(int connections, int ready, int control) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        int made = 0;
        unsigned short port = 0;
        int listener = -1;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0 && ::setgroups(0, nullptr) == 0 &&
            ::setresgid(kCrowdUid, kCrowdUid, kCrowdUid) == 0 && ::setresuid(kCrowdUid, kCrowdUid, kCrowdUid) == 0 &&
            (listener = Listen(0, port, 64)) >= 0) {
            for (; made < connections; ++made) {
                const int client = Connect(port);
                if (client < 0) break;
                const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (server < 0) break;
            }
        }
        ssize_t ignored = ::write(ready, &made, sizeof made);
        (void)ignored;
        char byte;
        while (::read(control, &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    void EndAll() {
        for (Helper& h : m_helpers) {
            if (h.control >= 0) ::close(h.control);
            h.control = -1;
        }
        for (Helper& h : m_helpers) {
            int status = 0;
            while (h.pid > 0 && ::waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
            }
            h.pid = -1;
        }
        m_helpers.clear();
    }

    std::vector<Helper> m_helpers;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Calls of the check on one connection, until `budget` is spent (at least
// `least`, at most `most` calls); the median in microseconds.
double CheckCost(int client, unsigned short listening, int least, int most, Clock::duration budget,
                 std::string& verdict) {
    std::vector<double> us;
    const Clock::time_point until = Clock::now() + budget;
    for (int i = 0; i < most && (i < least || Clock::now() < until); ++i) {
        const Clock::time_point start = Clock::now();
        // All a connect costs: the listener learnt before it, and the check after.
        const hxplat::ListenerFacts learnt = hxplat::AgentListener(kLoopback, listening);
        const hxplat::TcpPeerOwner owner =
            hxplat::LoopbackPeerOwner(learnt, kLoopback, LocalPort(client), kLoopback, listening);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        verdict = owner.verdict == hxplat::TcpPeerOwner::Verdict::Trusted ? "trusted" : "refused: " + owner.description;
    }
    return Median(us);
}

std::string StatusFrame(const std::string& client) {
    const std::string payload = R"({"ClientName":")" + client + R"(","AgentStatus":"ok"})";
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
    std::string frame;
    for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
    return frame + 'A' + payload;
}

// The arrival time of the first status naming `wanted`.
class ArrivalCB : public IKestrixApiCB {
public:
    void Expect(const std::string& wanted) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = wanted;
        m_arrived = false;
    }
    bool OnApiStatus(const StatusSnapshot* status) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_arrived || status->strClientName != m_wanted) return true;
        m_arrived = true;
        m_at = now;
        m_changed.notify_all();
        return true;
    }
    bool OnApiStatistics(const StatisticsSnapshot*) override { return true; }
    bool OnApiCommand(const char*) override { return true; }
    bool Wait(std::chrono::milliseconds timeout, Clock::time_point& at) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return m_arrived; })) return false;
        at = m_at;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_wanted;
    bool m_arrived = false;
    Clock::time_point m_at;
};

// Accept → first notice, `samples` times, each with an API plug-in of its own.
// Negative when a status never came (the agent was refused).
double AcceptToNotice(int samples) {
    unsigned short port = 0;
    const int listener = Listen(kAgentPort, port);
    if (listener < 0) Fail("listen on the agent's port");
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        ArrivalCB callback;
        const std::string name = "bench-" + std::to_string(i);
        callback.Expect(name);
        bool ok = false;
        CKestrixApiInterface api(ok);
        if (!ok || !api.Start(&callback)) Fail("the API plug-in did not start");
        if (!WaitReadable(listener, 12000)) Fail("no connection from the API plug-in");
        const Clock::time_point accepted = Clock::now();
        const int agent = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (agent < 0) Fail("accept");
        const std::string frame = StatusFrame(name);
        ssize_t sent = ::send(agent, frame.data(), frame.size(), MSG_NOSIGNAL);
        Clock::time_point arrived;
        const bool came = sent == static_cast<ssize_t>(frame.size()) && callback.Wait(std::chrono::seconds(5), arrived);
        api.Stop();
        ::close(agent);
        if (!came) {
            ::close(listener);
            return -1;
        }
        ms.push_back(Ms(arrived - accepted));
    }
    ::close(listener);
    return Median(ms);
}

// Stop while the API plug-in's connection sits in the accept queue of an agent
// that does not accept, kCheckUnderWayMs after it got there: when a check
// that waited for the accept would still be under way.
double StopDuringCheck(int samples, int& failures) {
    std::vector<double> ms;
    failures = 0;
    for (int i = 0; i < samples; ++i) {
        unsigned short port = 0;
        const int listener = Listen(kAgentPort, port);
        if (listener < 0) Fail("listen on the agent's port");
        ArrivalCB callback;
        bool ok = false;
        CKestrixApiInterface api(ok);
        if (!ok || !api.Start(&callback)) Fail("the API plug-in did not start");
        if (!WaitReadable(listener, 12000)) Fail("no connection from the API plug-in");
        // The service thread's connect handler, and with it the check, starts
        // once the connect completes; a Stop before that would measure none.
        ::poll(nullptr, 0, kCheckUnderWayMs);
        const Clock::time_point start = Clock::now();
        if (!api.Stop()) ++failures;
        ms.push_back(Ms(Clock::now() - start));
        ::close(listener);
    }
    return Median(ms);
}

}  // namespace

std::vector<Row> RunPeerCheck(bool quick) {
    std::vector<Row> rows;
    std::vector<int> crowds = quick ? std::vector<int>{0, 500} : std::vector<int>{0, 5000, 20000};
    if (::geteuid() != 0) {
        std::fprintf(stderr, "peer check: idle connections of another user need root; measuring none\n");
        crowds = {0};
    }
    const int samples = quick ? 3 : 15;
    for (const int n : crowds) {
        Crowd crowd(n);
        const std::string idle = std::to_string(n) + " idle connections of uid 65534";
        unsigned short port = 0;
        const int listener = Listen(0, port);
        if (listener < 0) Fail("listen");
        const int client = Connect(port);
        if (client < 0) Fail("connect");
        std::string verdict;
        const double queued = CheckCost(client, port, 3, 200, std::chrono::milliseconds(quick ? 100 : 500), verdict);
        rows.push_back({"identity check, connection not yet accepted (" + idle + "; " + verdict + ")", queued, "µs", "",
                        -1, "≤ 25 µs"});
        const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (server < 0) Fail("accept");
        const double held = CheckCost(client, port, 3, 2000, std::chrono::milliseconds(quick ? 100 : 500), verdict);
        rows.push_back(
            {"identity check, accepted connection (" + idle + "; " + verdict + ")", held, "µs", "", -1, "≤ 25 µs"});
        ::close(server);
        ::close(client);
        ::close(listener);
        const double notice = AcceptToNotice(samples);
        rows.push_back({"accept → first notice, median of " + std::to_string(samples) + " (" + idle +
                            (notice < 0 ? "; the agent was refused" : "") + ")",
                        notice < 0 ? 0 : notice, "ms", "", -1, ""});
        int failures = 0;
        const double stop = StopDuringCheck(quick ? 2 : 5, failures);
        rows.push_back({"Stop during a pending check, median of " + std::to_string(quick ? 2 : 5) + " (" + idle + "; " +
                            std::to_string(failures) + " stops past their second)",
                        stop, "ms", "", -1, ""});
    }
    return rows;
}

}  // namespace hxbench

#ifdef HX_PEER_CHECK_MAIN
// On its own: hx_bench_peer_check [--quick], the same rows as in hx_bench.
int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    try {
        for (const hxbench::Row& r : hxbench::RunPeerCheck(quick))
            std::printf("| %s | %.3f %s | %s |\n", r.name.c_str(), r.value, r.unit.c_str(), r.goal.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
#endif
