// hxagent: plays the local agent's side of the loopback link to the module. It
// listens on 127.0.0.1 and runs a scenario step by step, printing each step.
// The module never writes to the agent, so the agent only writes, and reads
// only to notice that the module has gone.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Scenario.h"

namespace {

using Clock = std::chrono::steady_clock;
using hxagent::Millis;

constexpr std::uint16_t kAgentPort = 62722;

const char* const kUsage = R"(Usage: hxagent [options] [SCENARIO]

Plays the DNS-protection agent for the module: listens on 127.0.0.1, accepts the
module's connection and runs SCENARIO, printing each step as it is performed.

  SCENARIO        a scenario file, "-" for standard input, or "demo" for the
                  built-in walk-through (the default)
  --check         only parse and check the scenario, print its steps, exit
  --print-demo    print the built-in demo scenario and exit
  --port N        listen on port N instead of 62722; 0 picks a free port (for
                  tests of the tool itself: the module always uses 62722)
  --help          this text

Exit status: 0 when the scenario ran to its end, 1 when a step failed at run
time (no connection in time, the module went away), 2 for a bad command line or
a bad scenario (nothing is sent then).

)";

class Agent {
public:
    explicit Agent(std::uint16_t port) : m_port(port), m_start(Clock::now()) {}
    ~Agent() {
        CloseConnection();
        CloseListener();
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    bool Listen(std::string& error) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0) return Fail(error, "socket");
        const int one = 1;
        // The module reconnects within seconds; a port still in TIME_WAIT must not stop us.
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0) {
            const int e = errno;
            CloseListener();
            error = "cannot listen on 127.0.0.1:" + std::to_string(m_port) + ": " + std::strerror(e);
            return false;
        }
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        return true;
    }

    std::uint16_t Port() const { return m_port; }

    // Runs one step; false with a message when it cannot be done.
    bool Run(const hxagent::Step& step, std::string& result) {
        switch (step.kind) {
            case hxagent::StepKind::Accept: return Accept(step.duration, result);
            case hxagent::StepKind::Close:
                CloseConnection();
                result = "connection closed";
                return true;
            case hxagent::StepKind::Unlisten:
                CloseListener();
                result = "not listening: connects are refused";
                return true;
            case hxagent::StepKind::Listen:
                if (!Listen(result)) return false;
                result = "listening again";
                return true;
            case hxagent::StepKind::Pause: Pause(step.duration); return true;
            case hxagent::StepKind::WaitClose: return WaitClose(step.duration, result);
            case hxagent::StepKind::Send: return Send(step, result);
        }
        return false;
    }

    void Print(const hxagent::Step& step, const std::string& note) const {
        const double t = std::chrono::duration<double>(Clock::now() - m_start).count();
        std::printf("[%7.2fs] line %d: %s", t, step.line, step.source.c_str());
        if (!note.empty()) std::printf("  -> %s", note.c_str());
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    static bool Fail(std::string& error, const char* what) {
        error = std::string(what) + ": " + std::strerror(errno);
        return false;
    }

    static int RemainingMs(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

    bool Accept(Millis wait, std::string& result) {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            pollfd p{m_listen, POLLIN, 0};
            const int n = ::poll(&p, 1, RemainingMs(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Fail(result, "poll");
            if (n == 0) {
                result = "no connection from the module within " + std::to_string(wait.count()) + "ms";
                return false;
            }
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            m_conn = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (m_conn < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
            if (m_conn < 0) return Fail(result, "accept");
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            result = std::string("connected (module at ") + ip + ":" + std::to_string(ntohs(peer.sin_port)) + ")";
            return true;
        }
    }

    // Reads whatever the module sends (it should send nothing); true when the
    // module has closed its side.
    bool PeerClosed() {
        char sink[256];
        for (;;) {
            const ssize_t n = ::recv(m_conn, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }

    void Pause(Millis wait) {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            const int left = RemainingMs(deadline);
            if (left == 0) return;
            if (m_conn < 0) {
                ::poll(nullptr, 0, left);
                continue;
            }
            pollfd p{m_conn, POLLIN, 0};
            if (::poll(&p, 1, left) > 0 && PeerClosed()) {
                std::printf("           (the module closed the connection)\n");
                std::fflush(stdout);
                CloseConnection();
            }
        }
    }

    bool WaitClose(Millis wait, std::string& result) {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            if (m_conn < 0) {
                result = "the module had closed the connection already";
                return true;
            }
            pollfd p{m_conn, POLLIN, 0};
            const int n = ::poll(&p, 1, RemainingMs(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n > 0 && PeerClosed()) {
                CloseConnection();
                result = "the module closed the connection";
                return true;
            }
            if (n == 0 && RemainingMs(deadline) == 0) {
                result = "the module kept the connection open for " + std::to_string(wait.count()) + "ms";
                return false;
            }
        }
    }

    bool WriteAll(const std::string& bytes, std::string& error) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("send failed: ") + std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool Send(const hxagent::Step& step, std::string& result) {
        if (m_conn < 0) {
            result = "the module is not connected (it closed the connection)";
            return false;
        }
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        const std::string bytes = hxagent::WireBytes(step, now);
        std::size_t offset = 0;
        std::string pieces;
        for (std::size_t size : step.split) {
            if (!WriteAll(bytes.substr(offset, size), result)) return false;
            offset += size;
            pieces += std::to_string(size) + "+";
            Pause(hxagent::kSplitGap);
            if (m_conn < 0) {
                result = "the module closed the connection in the middle of a split send";
                return false;
            }
        }
        if (!WriteAll(bytes.substr(offset), result)) return false;
        std::ostringstream note;
        note << bytes.size() << " bytes";
        if (!step.split.empty()) note << " in pieces " << pieces << (bytes.size() - offset);
        if (step.insertNow) note << ": " << hxagent::PayloadText(step, now);
        result = note.str();
        return true;
    }

    void CloseConnection() {
        if (m_conn >= 0) ::close(m_conn);
        m_conn = -1;
    }
    void CloseListener() {
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
    }

    std::uint16_t m_port;
    Clock::time_point m_start;
    int m_listen = -1;
    int m_conn = -1;
};

bool ReadScenario(const std::string& name, std::string& text, std::string& label) {
    if (name == "demo") {
        text = hxagent::kDemoScenario;
        label = "demo";
        return true;
    }
    label = name == "-" ? "<stdin>" : name;
    std::ostringstream buffer;
    if (name == "-") {
        buffer << std::cin.rdbuf();
    } else {
        std::ifstream file(name, std::ios::binary);
        if (!file) return false;
        buffer << file.rdbuf();
    }
    text = buffer.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioName = "demo";
    bool checkOnly = false;
    bool scenarioGiven = false;
    long port = kAgentPort;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << hxagent::kLanguageHelp;
            return 0;
        }
        if (arg == "--print-demo") {
            std::cout << hxagent::kDemoScenario;
            return 0;
        }
        if (arg == "--check") {
            checkOnly = true;
        } else if (arg == "--port") {
            char* end = nullptr;
            port = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : -1;
            if (end == nullptr || *end != '\0' || port < 0 || port > 65535) {
                std::cerr << "hxagent: --port takes a number from 0 to 65535\n";
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "hxagent: unknown option '" << arg << "' (see --help)\n";
            return 2;
        } else if (scenarioGiven) {
            std::cerr << "hxagent: only one scenario may be given (see --help)\n";
            return 2;
        } else {
            scenarioName = arg;
            scenarioGiven = true;
        }
    }

    std::string text, label;
    if (!ReadScenario(scenarioName, text, label)) {
        std::cerr << "hxagent: cannot read scenario '" << scenarioName << "': " << std::strerror(errno) << "\n";
        return 2;
    }
    hxagent::Scenario scenario;
    std::vector<hxagent::ParseError> errors;
    if (!hxagent::ParseScenario(text, scenario, errors)) {
        for (const hxagent::ParseError& e : errors) std::cerr << label << ":" << e.line << ": " << e.message << "\n";
        std::cerr << "hxagent: " << errors.size() << " bad line(s); nothing was sent\n";
        return 2;
    }
    if (checkOnly) {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        for (const hxagent::Step& step : scenario.steps) {
            std::cout << "line " << step.line << ": " << step.source;
            if (step.kind == hxagent::StepKind::Send) {
                std::cout << "  -> " << hxagent::WireBytes(step, now).size() << " bytes";
                if (!step.raw) std::cout << ", type '" << step.frameType << "': " << hxagent::PayloadText(step, now);
            }
            std::cout << "\n";
        }
        std::cout << label << ": " << scenario.steps.size() << " steps, all good\n";
        return 0;
    }

    Agent agent(static_cast<std::uint16_t>(port));
    std::string error;
    if (!agent.Listen(error)) {
        std::cerr << "hxagent: " << error << "\n";
        return 2;
    }
    std::printf("hxagent: listening on 127.0.0.1:%u, scenario %s, %zu steps\n", agent.Port(), label.c_str(),
                scenario.steps.size());
    std::fflush(stdout);
    for (const hxagent::Step& step : scenario.steps) {
        // A pause is announced when it begins; every other step when it is done,
        // with what came of it.
        if (step.kind == hxagent::StepKind::Pause) agent.Print(step, "");
        std::string note;
        if (!agent.Run(step, note)) {
            agent.Print(step, "FAILED");
            std::cerr << "hxagent: " << label << ":" << step.line << ": " << note << "\n";
            return 1;
        }
        if (step.kind != hxagent::StepKind::Pause) agent.Print(step, note);
    }
    std::printf("hxagent: scenario done\n");
    return 0;
}
