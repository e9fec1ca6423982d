// POSIX stand-ins: syslog for the event log, standard error for the debugger
// output, errno texts for system messages, sock_diag netlink for socket owners.
#include "platform/Platform.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/SockDiag.h"
#include "platform/Recorder.h"

namespace hxplat {
namespace {

// syslog has one ident per process; a handle remembers its own source name so a
// record carries it even when two sources were registered.
struct EventSource {
    std::string name;
};

// The source syslog was last opened for: each record goes out under its own
// source's name, and a source that goes closes syslog only if it is still the
// one opened, so a log that ends while the next one writes takes nothing from
// it. openlog, syslog and closelog each take the C library's one syslog lock,
// which a stalled /dev/log holds: only the log's writer thread calls them, and
// registration makes no syslog call at all. Trivially destructible, both: the
// writer may still be here while the process ends.
std::mutex g_syslogMutex;
const EventSource* g_pOpenedSource = nullptr;

int SyslogPriority(std::uint16_t type) {
    switch (type) {
        case kEventTypeError: return LOG_ERR;
        case kEventTypeWarning: return LOG_WARNING;
        default: return LOG_INFO;
    }
}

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

// One question to the kernel on a socket of its own: the reply is queued while
// the request is being sent, so the read finds it at once; the time-out only
// bounds a kernel that would answer otherwise.
posix::DiagAnswer AskKernel(int family, const posix::SocketEnds& ends) {
    posix::DiagAnswer answer;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        answer.failure = std::string("sock_diag: ") + std::strerror(errno);
        return answer;
    }
    const timeval bound{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    constexpr std::uint32_t kSequence = 1;
    const std::vector<unsigned char> request = posix::DiagRequest(family, ends, kSequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) {
        answer.failure = std::string("sock_diag request: ") + (sent < 0 ? std::strerror(errno) : "cut short");
        ::close(fd);
        return answer;
    }
    alignas(nlmsghdr) unsigned char reply[kReplyRoom];
    ssize_t got;
    do {
        got = ::recv(fd, reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (got < 0) {
        answer.failure = std::string("sock_diag reply: ") + std::strerror(error);
        return answer;
    }
    return posix::ParseDiagReply(reply, static_cast<std::size_t>(got), kSequence);
}

// IPv4 first; an end of a dual-stack socket that the IPv4 question misses is
// asked for again with IPv4-mapped addresses.
posix::DiagAnswer AskBothFamilies(const posix::SocketEnds& ends) {
    posix::DiagAnswer answer = AskKernel(AF_INET, ends);
    if (answer.kind != posix::DiagAnswer::Kind::NoSuchSocket) return answer;
    return AskKernel(AF_INET6, ends);
}

bool Trusts(std::uint32_t uid, std::uint32_t ourUid) { return uid == 0 || uid == ourUid; }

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
        default:
            return false;
    }
}

TcpPeerOwner JudgePeer(const DiagAnswer& peer, const std::function<DiagAnswer()>& askListener, std::uint32_t ourUid,
                       const SocketEnds& ends) {
    TcpPeerOwner result;
    if (peer.kind == DiagAnswer::Kind::Failed) {
        result.description = peer.failure;
        return result;
    }
    // The kernel answers a connection it does not hold with the listener the
    // ends would reach: our connection's far end is then gone, and whoever
    // listens now need not be whoever it was.
    if (peer.kind == DiagAnswer::Kind::NoSuchSocket || peer.socket.state == kTcpListen) {
        result.description = "no socket " + EndpointText(ends.localAddress, ends.localPort) + " connected to " +
                             EndpointText(ends.remoteAddress, ends.remotePort);
        return result;
    }
    if (peer.socket.inode != 0) {
        std::uint32_t uid = peer.socket.uid;
        recorder::TcpPeerOwnerOverride(uid);
        result.description = "uid " + std::to_string(uid);
        result.verdict = Trusts(uid, ourUid) ? TcpPeerOwner::Verdict::Trusted : TcpPeerOwner::Verdict::Untrusted;
        return result;
    }
    // No process holds it: still in the accept queue of the listener that took
    // the connection, or left behind by its owner's close. Either way it came
    // through that listener, and only one user can hold the listener of an
    // address and port (a SO_REUSEPORT group has one uid).
    const char* why = IsClosingState(peer.socket.state) ? "a socket already closed by its owner"
                                                        : "a socket its owner has not accepted";
    const DiagAnswer listener = askListener();
    if (listener.kind == DiagAnswer::Kind::Failed) {
        result.description = std::string(why) + ", listener unknown: " + listener.failure;
        return result;
    }
    if (listener.kind != DiagAnswer::Kind::Found || listener.socket.state != kTcpListen ||
        listener.socket.inode == 0) {
        result.description =
            std::string(why) + ", and no listener on " + EndpointText(ends.localAddress, ends.localPort);
        return result;
    }
    std::uint32_t uid = listener.socket.uid;
    recorder::TcpListenerOwnerOverride(uid);
    result.description = "uid " + std::to_string(uid) + " (listener " + listener.socket.local + " of " + why + ")";
    result.verdict = Trusts(uid, ourUid) ? TcpPeerOwner::Verdict::Trusted : TcpPeerOwner::Verdict::Untrusted;
    return result;
}

}  // namespace posix

TcpPeerOwner LoopbackPeerOwner(std::uint32_t ourAddress, std::uint16_t ourPort, std::uint32_t agentAddress,
                               std::uint16_t agentPort) {
    const posix::SocketEnds ends{agentAddress, agentPort, ourAddress, ourPort};
    // Port 0 at our end: no connection has it, so the kernel names the listener.
    const posix::SocketEnds listenerEnds{agentAddress, agentPort, ourAddress, 0};
    return posix::JudgePeer(
        AskBothFamilies(ends), [&] { return AskBothFamilies(listenerEnds); },
        static_cast<std::uint32_t>(::geteuid()), ends);
}

namespace {

// Its destructor, module code, is what the C library counts for the module until
// the thread has run it on its way out.
struct ThreadModuleHold {
    bool held = false;
    ~ThreadModuleHold() { held = false; }
};
thread_local ThreadModuleHold t_moduleHold;

}  // namespace

void HoldModuleForThisThread() { t_moduleHold.held = true; }

ModuleReference PinModule() { return nullptr; }

void ExitThreadReleasingModule(ModuleReference) {}

void ReleaseModule(ModuleReference) {}

const char kPathSeparator = '/';

std::int64_t CurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool LocalTime(std::int64_t t, std::tm& local) {
    const std::time_t asTimeT = static_cast<std::time_t>(t);
    if (static_cast<std::int64_t>(asTimeT) != t) return false;
    std::tm broken{};
    if (localtime_r(&asTimeT, &broken) == nullptr) return false;
    local = broken;
    return true;
}

EventSourceHandle InvalidHandleValue() {
    return reinterpret_cast<EventSourceHandle>(static_cast<std::intptr_t>(-1));
}

EventSourceHandle RegisterEventSource(const char* sourceName) {
    if (sourceName == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (const std::uint32_t failure = recorder::EventSourceFailure()) {
        errno = static_cast<int>(failure);
        return nullptr;
    }
    // syslog is opened with the source's first record (ReportEvent).
    return new EventSource{sourceName};
}

bool ReportEvent(EventSourceHandle handle, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, const char* text) {
    if (handle == nullptr || handle == InvalidHandleValue() || text == nullptr) {
        errno = EINVAL;
        return false;
    }
    auto* source = static_cast<EventSource*>(handle);
    if (recorder::TakeEvent(source->name, type, category, eventId, text)) return true;
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    if (g_pOpenedSource != source) {
        // openlog keeps the pointer: the name stays with the handle until deregistration.
        openlog(source->name.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
        g_pOpenedSource = source;
    }
    syslog(SyslogPriority(type), "%s", text);
    return true;
}

void DeregisterEventSource(EventSourceHandle handle) {
    if (handle == nullptr || handle == InvalidHandleValue()) return;
    auto* source = static_cast<EventSource*>(handle);
    {
        std::lock_guard<std::mutex> lock(g_syslogMutex);
        if (g_pOpenedSource == source) {
            closelog();
            g_pOpenedSource = nullptr;
        }
    }
    delete source;
}

void OutputDebugString(const char* text) {
    if (text == nullptr || recorder::TakeDebugOutput(text)) return;
    // A debugger shows each record on its own; on a terminal the records would
    // run together without a line end. One write, so that threads do not interleave.
    std::string record = text;
    if (record.empty() || record.back() != '\n') record += '\n';
    std::fwrite(record.data(), 1, record.size(), stderr);
    std::fflush(stderr);
}

std::uint32_t LastError() { return static_cast<std::uint32_t>(errno); }

bool SystemErrorText(std::uint32_t code, std::string& text) {
    if (recorder::ErrorTextOverride(code, text)) return true;
    char buffer[512] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (message == nullptr || std::strncmp(message, "Unknown error", 13) == 0) {
        return false;
    }
    text = message;
    return true;
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

long CommonAppDataFolder(std::string& folderUtf8) {
    if (const std::uint32_t failure = recorder::CommonAppDataFailure()) {
        errno = static_cast<int>(failure);
        return -1;
    }
    const std::string named = recorder::CommonAppDataOverride();
    if (!named.empty()) {
        folderUtf8 = named;
        return 0;
    }
    const char* overridden = std::getenv("HX_COMMON_APPDATA");
    folderUtf8 = (overridden != nullptr && *overridden != '\0') ? overridden : "/var/lib";
    return 0;
}

boost::filesystem::path PathFromUtf8(const std::string& utf8) { return boost::filesystem::path(utf8); }

}  // namespace hxplat
