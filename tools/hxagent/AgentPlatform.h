// The operating-system services the agent simulator needs: a loopback TCP
// listener and connection, waits with deadlines that Ctrl-C and SIGTERM cut
// short, and the stop signal itself. One source per system:
// AgentPlatform_posix.cpp (signals) and AgentPlatform_win32.cpp (Winsock; the
// console's Ctrl-C and Ctrl-Break count as SIGINT and SIGTERM).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hxagent {

using Clock = std::chrono::steady_clock;

// From now on Ctrl-C and SIGTERM end every wait below with Wait::Stopped
// instead of ending the process, and a write to a closed pipe fails instead of
// ending it (SIGPIPE ignored).
void CatchStopSignals();
// The signal that asked us to stop, or 0.
int StopSignal();

enum class Wait { Ready, TimedOut, Stopped };

// Waits until the deadline, or until a stop signal.
Wait Sleep(Clock::time_point deadline);

// One socket; closed when the object goes.
class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Close();

    enum class Listened { Ok, Busy, Failed };
    // Listens on 127.0.0.1:port (0: a free port); `port` receives the port.
    Listened Listen(std::uint16_t& port, std::string& error);

    // Waits until the socket can be read (a listener: a connection is waiting).
    Wait WaitReadable(Clock::time_point deadline) const;

    // Takes one waiting connection; `peer` receives "address:port".
    // False with the reason, or with an empty reason when the attempt went away
    // before it was taken (try again).
    bool Accept(Socket& connection, std::string& peer, std::string& error) const;

    // Reads and drops whatever the peer sent; true when it has closed its side.
    bool PeerClosed() const;

    // Writes every byte; false with the reason.
    bool SendAll(const std::string& bytes, std::string& error) const;

private:
    // A descriptor, or a Winsock SOCKET (pointer-sized); -1 when closed.
    std::intptr_t m_fd = -1;
};

}  // namespace hxagent
