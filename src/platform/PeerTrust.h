// Who may be the agent: the one rule that judges the agent's end of our
// connection from what the system says of it. Each OS's files only ask their
// system (sock_diag on Linux; the TCP tables and the owning process on
// Windows) and hand the answers here; nothing here needs an OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hxplat {

// Who owns the agent's end of a loopback TCP connection.
struct TcpPeerOwner {
    enum class Verdict {
        Trusted,    // the system itself or this process's own user
        Untrusted,  // anyone else
        Unknown,    // the system names no owner for it
    };
    Verdict verdict = Verdict::Unknown;
    // The owner as found, for the log: "uid 0", "pid 1234, LocalSystem", or
    // why none could be named.
    std::string description;
};

// The user a socket or process belongs to, as far as trust goes.
enum class OwnerClass {
    System,     // root; LocalSystem
    OurUser,    // this process's own (effective) user
    OtherUser,  // any other user
    Unmapped,   // a user this user namespace cannot name
    Unknown,    // the system would not say
};

struct SocketOwner {
    OwnerClass kind = OwnerClass::Unknown;
    std::string name;  // "uid 0", "pid 812, LocalSystem"; for Unknown why it is not known
};

// What tells one listening socket from any other for as long as it lives: its
// inode on Linux; on Windows the process that holds it (pid and start time).
struct ListenerIdentity {
    std::uint64_t socket = 0;
    std::uint32_t process = 0;
    std::uint64_t processStart = 0;
};

bool operator==(const ListenerIdentity& a, const ListenerIdentity& b);
inline bool operator!=(const ListenerIdentity& a, const ListenerIdentity& b) { return !(a == b); }

// The listener that a connection to the agent's port reaches.
struct ListenerFacts {
    enum class Kind { Found, None, Failed };
    Kind kind = Kind::Failed;
    ListenerIdentity identity;
    SocketOwner owner;
    std::string local;    // the listener's end ("127.0.0.1:62722", "[::]:62722"); for None the end asked for
    std::string failure;  // Failed: why the system could not be asked
};

// The agent's end of our connection.
struct EndFacts {
    enum class Kind {
        Held,    // a process holds it: `owner`
        Unheld,  // no process does: not accepted yet, or closed by its owner (`closed`)
        Gone,    // the system lists no such socket: `failure` names what was looked for
        Failed,  // the system could not be asked: `failure`
    };
    Kind kind = Kind::Failed;
    SocketOwner owner;
    bool closed = false;
    std::string failure;
};

// The users trusted as the agent's.
bool IsTrusted(OwnerClass owner);

// The verdict on the agent's end. An end some process holds is its owner's.
// One no process holds came through a listener, and only one user can hold
// the listener of an address and port; but by now that need not be the
// listener the connection reached. So it is judged by the listener learnt
// before the connect (`atConnect`), and only while that same listener is the
// one on the port still (`listenerNow`, asked only then): the owner judged
// is that listener's, which did not change meanwhile (on Windows the user of
// the process is asked only then).
TcpPeerOwner JudgeAgentEnd(const EndFacts& end, const ListenerFacts& atConnect,
                           const std::function<ListenerFacts()>& listenerNow);

}  // namespace hxplat
