// The owner of one TCP socket, asked of the kernel by the socket's exact ends
// (sock_diag netlink), turned into the facts that the rule (PeerTrust.h)
// judges. The request and the answer are kept apart from the asking so that
// tests can hand answers of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace hxplat {
namespace posix {

constexpr unsigned kTcpEstablished = 1;
constexpr unsigned kTcpListen = 10;

// The two ends of the socket asked for, IPv4, host order. A remote port of 0
// names no connection: the kernel then answers with the listener that a
// connection to the local end would reach.
struct SocketEnds {
    std::uint32_t localAddress = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddress = 0;
    std::uint16_t remotePort = 0;
};

// One socket as the kernel describes it.
struct DiagSocket {
    unsigned state = 0;  // the kernel's TCP state number
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;  // 0 while no process holds it: not accepted, or closed by its owner
    std::string local;        // its local end as text: "127.0.0.1:62722", "[::]:62722"
};

struct DiagAnswer {
    enum class Kind { Found, NoSuchSocket, Failed };
    Kind kind = Kind::Failed;
    DiagSocket socket;
    std::string failure;  // why the kernel could not be asked, for Failed
};

// The netlink message asking for the socket with these ends: family AF_INET
// with IPv4 addresses, or AF_INET6 with IPv4-mapped ones (a dual-stack socket).
std::vector<unsigned char> DiagRequest(int family, const SocketEnds& ends, std::uint32_t sequence);

// Reads the kernel's reply to the request numbered `sequence`: the socket, the
// kernel's "no such socket" (ENOENT), or Failed for any other error or a reply
// that is cut short, malformed or answers another request.
DiagAnswer ParseDiagReply(const unsigned char* data, std::size_t size, std::uint32_t sequence);

// The states of a socket that its owner has closed.
bool IsClosingState(unsigned state);

// The agent's end of our connection from the kernel's answer for it. No such
// socket, or the listener the kernel answers with instead, means the
// connection's far end is gone, unless the kernel does not even know our own
// end (`askOurEnd`, asked only then): then it has no TCP socket diagnostics.
EndFacts EndFromDiag(const DiagAnswer& end, const std::function<DiagAnswer()>& askOurEnd,
                     const std::function<SocketOwner(std::uint32_t uid)>& nameUid, const SocketEnds& ends);

// The listener from the kernel's answer for the listener question (our port 0).
ListenerFacts ListenerFromDiag(const DiagAnswer& listener, const std::function<SocketOwner(std::uint32_t uid)>& nameUid,
                               const SocketEnds& listenerEnds);

// The owner of a socket booked to `uid` as this user namespace shows it: a
// user the namespace does not map is shown as the overflow uid.
SocketOwner NameUid(std::uint32_t uid, std::uint32_t ourUid, std::uint32_t overflowUid, bool overflowUidMapped);

// Whether a /proc/<pid>/uid_map text ("inside outside count" lines) maps `uid`;
// an empty one (no user namespaces) maps every user.
bool UidMapCovers(const std::string& uidMap, std::uint32_t uid);

std::string EndpointText(std::uint32_t address, std::uint16_t port);

}  // namespace posix
}  // namespace hxplat
