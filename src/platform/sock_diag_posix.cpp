// The owners of TCP sockets as the Linux kernel books them, asked by the
// sockets' exact ends over sock_diag netlink: one hash lookup in the kernel per
// question, whatever else the machine holds. What the answers mean for trust is
// PeerTrust.cpp's to decide.
#include "platform/Platform.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/TestHooks.h"
#include "platform/SockDiag.h"

namespace hxplat {
namespace {

// A reply to one exact request is one message, or an error; room for a few.
constexpr std::size_t kReplyRoom = 8192;

// The address as inet_ntop writes it, IPv6 in brackets, then the port.
std::string DiagEndText(int family, const std::uint32_t (&address)[4], std::uint16_t networkPort) {
    char text[INET6_ADDRSTRLEN] = {};
    const unsigned port = ntohs(networkPort);
    if (family == AF_INET6) {
        if (::inet_ntop(AF_INET6, address, text, sizeof text) == nullptr) return "[?]:" + std::to_string(port);
        return std::string("[") + text + "]:" + std::to_string(port);
    }
    if (::inet_ntop(AF_INET, address, text, sizeof text) == nullptr) return "?:" + std::to_string(port);
    return std::string(text) + ":" + std::to_string(port);
}

void FillAddress(int family, std::uint32_t address, std::uint32_t (&field)[4]) {
    field[0] = field[1] = field[2] = field[3] = 0;
    if (family == AF_INET6) {
        field[2] = htonl(0xFFFF);
        field[3] = htonl(address);
    } else {
        field[0] = htonl(address);
    }
}

// Questions to the kernel on a netlink socket of our own, one for all the
// questions of one look-up, each reply read before the next question: the
// reply is queued while the request is being sent, so the read finds it at
// once; the time-out only bounds a kernel that would answer otherwise.
class Kernel {
public:
    Kernel() = default;
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    ~Kernel() { Close(); }

    posix::DiagAnswer Ask(int family, const posix::SocketEnds& ends) {
        posix::DiagAnswer answer;
        if (m_fd < 0 && !Open(answer.failure)) return answer;
        const std::uint32_t sequence = ++m_sequence;
        const std::vector<unsigned char> request = posix::DiagRequest(family, ends, sequence);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        ssize_t sent;
        do {
            sent =
                ::sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        } while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(request.size())) {
            answer.failure = std::string("sock_diag request: ") + (sent < 0 ? std::strerror(errno) : "cut short");
            Close();
            return answer;
        }
        alignas(nlmsghdr) unsigned char reply[kReplyRoom];
        ssize_t got;
        do {
            got = ::recv(m_fd, reply, sizeof reply, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            answer.failure = std::string("sock_diag reply: ") + std::strerror(errno);
            // A late reply must not pass for the next question's.
            Close();
            return answer;
        }
        answer = posix::ParseDiagReply(reply, static_cast<std::size_t>(got), sequence);
        if (answer.kind == posix::DiagAnswer::Kind::Failed) Close();
        return answer;
    }

    // IPv4 first; an end of a dual-stack socket that the IPv4 question misses
    // is asked for again with IPv4-mapped addresses.
    posix::DiagAnswer AskBothFamilies(const posix::SocketEnds& ends) {
        posix::DiagAnswer answer = Ask(AF_INET, ends);
        if (answer.kind != posix::DiagAnswer::Kind::NoSuchSocket) return answer;
        return Ask(AF_INET6, ends);
    }

private:
    bool Open(std::string& failure) {
        m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (m_fd < 0) {
            failure = std::string("sock_diag: ") + std::strerror(errno);
            return false;
        }
        const timeval bound{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        return true;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    std::uint32_t m_sequence = 0;
};

}  // namespace

namespace posix {

std::string EndpointText(std::uint32_t address, std::uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF, port);
    return text;
}

std::vector<unsigned char> DiagRequest(int family, const SocketEnds& ends, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No NLM_F_DUMP: the kernel looks the one socket up by its ends in its hash.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(ends.localPort);
    message.request.id.idiag_dport = htons(ends.remotePort);
    FillAddress(family, ends.localAddress, message.request.id.idiag_src);
    FillAddress(family, ends.remoteAddress, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&message);
    return std::vector<unsigned char>(bytes, bytes + sizeof message);
}

DiagAnswer ParseDiagReply(const unsigned char* data, std::size_t size, std::uint32_t sequence) {
    DiagAnswer answer;
    std::size_t offset = 0;
    // Walked by hand rather than with NLMSG_NEXT: every length is checked
    // against what arrived before anything is read behind it.
    while (size - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data + offset, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - offset) break;
        const unsigned char* body = data + offset + sizeof header;
        const std::size_t bodySize = header.nlmsg_len - sizeof header;
        offset += NLMSG_ALIGN(header.nlmsg_len) < size - offset ? NLMSG_ALIGN(header.nlmsg_len) : size - offset;
        if (header.nlmsg_seq != sequence) continue;
        if (header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr error;
            if (bodySize < sizeof error) break;
            std::memcpy(&error, body, sizeof error);
            if (error.error == 0) continue;  // an acknowledgement carries nothing
            if (error.error == -ENOENT) {
                answer.kind = DiagAnswer::Kind::NoSuchSocket;
                return answer;
            }
            answer.failure = std::string("sock_diag: ") + std::strerror(-error.error);
            return answer;
        }
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        inet_diag_msg message;
        if (bodySize < sizeof message) break;
        std::memcpy(&message, body, sizeof message);
        if (message.idiag_family != AF_INET && message.idiag_family != AF_INET6) break;
        answer.kind = DiagAnswer::Kind::Found;
        answer.socket.state = message.idiag_state;
        answer.socket.uid = message.idiag_uid;
        answer.socket.inode = message.idiag_inode;
        answer.socket.local = DiagEndText(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
        return answer;
    }
    answer.failure = "sock_diag: a reply the module cannot read";
    return answer;
}

bool IsClosingState(unsigned state) {
    switch (state) {
        case 4:   // FIN_WAIT1
        case 5:   // FIN_WAIT2
        case 6:   // TIME_WAIT
        case 7:   // CLOSE
        case 9:   // LAST_ACK
        case 11:  // CLOSING
            return true;
        default: return false;
    }
}

EndFacts EndFromDiag(const DiagAnswer& end, const std::function<DiagAnswer()>& askOurEnd,
                     const std::function<SocketOwner(std::uint32_t uid)>& nameUid, const SocketEnds& ends) {
    EndFacts facts;
    if (end.kind == DiagAnswer::Kind::Failed) {
        facts.failure = end.failure;
        return facts;
    }
    // The kernel answers a connection it does not hold with the listener the
    // ends would reach: our connection's far end is then gone.
    if (end.kind == DiagAnswer::Kind::NoSuchSocket || end.socket.state == kTcpListen) {
        const std::string missing = "no socket " + EndpointText(ends.localAddress, ends.localPort) + " connected to " +
                                    EndpointText(ends.remoteAddress, ends.remotePort);
        // A kernel without the TCP diagnostics handler answers every question
        // "no such socket" as well; our own end is there for certain.
        const SocketEnds ours{ends.remoteAddress, ends.remotePort, ends.localAddress, ends.localPort};
        if (end.kind == DiagAnswer::Kind::NoSuchSocket && askOurEnd().kind == DiagAnswer::Kind::NoSuchSocket) {
            facts.failure = "no TCP socket diagnostics in this kernel (sock_diag knows not even our own socket " +
                            EndpointText(ours.localAddress, ours.localPort) + "; is tcp_diag available?)";
            return facts;
        }
        facts.kind = EndFacts::Kind::Gone;
        facts.failure = missing;
        return facts;
    }
    if (end.socket.inode != 0) {
        std::uint32_t uid = end.socket.uid;
        testhooks::TcpPeerOwnerOverride(uid);
        facts.kind = EndFacts::Kind::Held;
        facts.owner = nameUid(uid);
        return facts;
    }
    // No process holds it: still in the accept queue of the listener that took
    // the connection, or left behind by its owner's close.
    facts.kind = EndFacts::Kind::Unheld;
    facts.closed = IsClosingState(end.socket.state);
    return facts;
}

ListenerFacts ListenerFromDiag(const DiagAnswer& listener, const std::function<SocketOwner(std::uint32_t uid)>& nameUid,
                               const SocketEnds& listenerEnds) {
    ListenerFacts facts;
    facts.local = EndpointText(listenerEnds.localAddress, listenerEnds.localPort);
    if (listener.kind == DiagAnswer::Kind::Failed) {
        facts.failure = listener.failure;
        return facts;
    }
    // A socket nobody holds (inode 0) is no listener anyone could accept on.
    if (listener.kind != DiagAnswer::Kind::Found || listener.socket.state != kTcpListen || listener.socket.inode == 0) {
        facts.kind = ListenerFacts::Kind::None;
        return facts;
    }
    std::uint32_t uid = listener.socket.uid;
    testhooks::TcpListenerOwnerOverride(uid);
    facts.kind = ListenerFacts::Kind::Found;
    facts.identity.socket = listener.socket.inode;
    facts.owner = nameUid(uid);
    facts.local = listener.socket.local;
    return facts;
}

SocketOwner NameUid(std::uint32_t uid, std::uint32_t ourUid, std::uint32_t overflowUid, bool overflowUidMapped) {
    SocketOwner owner;
    owner.name = "uid " + std::to_string(uid);
    if (uid == overflowUid && !overflowUidMapped) {
        owner.kind = OwnerClass::Unmapped;
        owner.name = "unmapped in this user namespace (shown as uid " + std::to_string(uid) + ")";
    } else if (uid == 0) {
        owner.kind = OwnerClass::System;
    } else if (uid == ourUid) {
        owner.kind = OwnerClass::OurUser;
    } else {
        owner.kind = OwnerClass::OtherUser;
    }
    return owner;
}

bool UidMapCovers(const std::string& uidMap, std::uint32_t uid) {
    std::istringstream lines(uidMap);
    std::uint64_t inside = 0, outside = 0, count = 0;
    bool any = false;
    while (lines >> inside >> outside >> count) {
        any = true;
        if (uid >= inside && uid - inside < count) return true;
    }
    // No map to read: a kernel without user namespaces, where every user is mapped.
    return !any;
}

}  // namespace posix

namespace {

// What this user namespace shows for a user it does not map, and whether that
// number is itself a user it maps: both fixed once the namespace is set up.
struct UidMapping {
    std::uint32_t overflowUid = 65534;
    bool overflowUidMapped = true;
};

const UidMapping& ThisNamespace() {
    static const UidMapping mapping = [] {
        UidMapping m;
        std::ifstream overflow("/proc/sys/kernel/overflowuid");
        overflow >> m.overflowUid;
        std::ifstream map("/proc/self/uid_map");
        const std::string text((std::istreambuf_iterator<char>(map)), std::istreambuf_iterator<char>());
        m.overflowUidMapped = posix::UidMapCovers(text, m.overflowUid);
        return m;
    }();
    return mapping;
}

SocketOwner NameUidHere(std::uint32_t uid) {
    const UidMapping& mapping = ThisNamespace();
    return posix::NameUid(uid, static_cast<std::uint32_t>(::geteuid()), mapping.overflowUid, mapping.overflowUidMapped);
}

// Port 0 at our end: no connection has it, so the kernel names the listener
// that a connection to the agent's end reaches.
posix::SocketEnds ListenerEnds(std::uint32_t agentAddress, std::uint16_t agentPort) {
    return posix::SocketEnds{agentAddress, agentPort, agentAddress, 0};
}

ListenerFacts AskListener(Kernel& kernel, std::uint32_t agentAddress, std::uint16_t agentPort) {
    const posix::SocketEnds ends = ListenerEnds(agentAddress, agentPort);
    return posix::ListenerFromDiag(kernel.AskBothFamilies(ends), NameUidHere, ends);
}

}  // namespace

ListenerFacts AgentListener(std::uint32_t agentAddress, std::uint16_t agentPort) {
    Kernel kernel;
    return AskListener(kernel, agentAddress, agentPort);
}

TcpPeerOwner LoopbackPeerOwner(const ListenerFacts& atConnect, std::uint32_t ourAddress, std::uint16_t ourPort,
                               std::uint32_t agentAddress, std::uint16_t agentPort) {
    const posix::SocketEnds ends{agentAddress, agentPort, ourAddress, ourPort};
    const posix::SocketEnds ours{ourAddress, ourPort, agentAddress, agentPort};
    Kernel kernel;
    const EndFacts end = posix::EndFromDiag(
        kernel.AskBothFamilies(ends), [&] { return kernel.Ask(AF_INET, ours); }, NameUidHere, ends);
    return JudgeAgentEnd(end, atConnect, [&] { return AskListener(kernel, agentAddress, agentPort); });
}

}  // namespace hxplat
