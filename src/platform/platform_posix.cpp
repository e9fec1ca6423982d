// POSIX stand-ins: syslog for the event log, standard error for the debugger
// output, errno texts for system messages, /proc/net/tcp for socket owners.
#include "platform/Platform.h"

#include <arpa/inet.h>
#include <syslog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ProcNetTcp.h"
#include "platform/Recorder.h"

namespace hxplat {
namespace {

// syslog has one ident per process; a handle remembers its own source name so a
// record carries it even when two sources were registered.
struct EventSource {
    std::string name;
};

int SyslogPriority(std::uint16_t type) {
    switch (type) {
        case kEventTypeError: return LOG_ERR;
        case kEventTypeWarning: return LOG_WARNING;
        default: return LOG_INFO;
    }
}

constexpr unsigned kTcpListenState = 0x0A;

// "0100007F:F502": the address is the network-order word printed as the host
// reads it, the port is printed in host order.
bool ParseEndpoint(const std::string& text, std::uint32_t& address, std::uint16_t& port) {
    if (text.size() != 13 || text[8] != ':') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 8 && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    address = ntohl(static_cast<std::uint32_t>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16)));
    port = static_cast<std::uint16_t>(std::strtoul(text.substr(9).c_str(), nullptr, 16));
    return true;
}

std::string EndpointText(std::uint32_t address, std::uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF, port);
    return text;
}

}  // namespace

namespace posix {

bool FindTcpRow(const std::string& table, std::uint32_t localAddress, std::uint16_t localPort,
                std::uint32_t remoteAddress, std::uint16_t remotePort, TcpRow& row) {
    std::istringstream lines(table);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0, timeout = 0, inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode))
            continue;  // the heading, or a line cut short
        std::uint32_t rowLocalAddress = 0, rowRemoteAddress = 0;
        std::uint16_t rowLocalPort = 0, rowRemotePort = 0;
        if (!ParseEndpoint(local, rowLocalAddress, rowLocalPort) ||
            !ParseEndpoint(remote, rowRemoteAddress, rowRemotePort))
            continue;
        if (rowLocalAddress != localAddress || rowLocalPort != localPort || rowRemoteAddress != remoteAddress ||
            rowRemotePort != remotePort)
            continue;
        const unsigned rowState = static_cast<unsigned>(std::strtoul(state.c_str(), nullptr, 16));
        if (rowState == kTcpListenState) continue;
        found = true;
        row.state = rowState;
        row.uid = static_cast<std::uint32_t>(uid);
        row.inode = inode;
        if (inode != 0) break;
    }
    return found;
}

bool IsClosingState(unsigned state) {
    switch (state) {
        case 0x04:  // FIN_WAIT1
        case 0x05:  // FIN_WAIT2
        case 0x06:  // TIME_WAIT
        case 0x07:  // CLOSE
        case 0x09:  // LAST_ACK
        case 0x0B:  // CLOSING
            return true;
        default:
            return false;
    }
}

}  // namespace posix

TcpPeerOwner LoopbackPeerOwner(std::uint32_t ourAddress, std::uint16_t ourPort, std::uint32_t agentAddress,
                               std::uint16_t agentPort) {
    // Our connect can complete before the agent has accepted; until it does,
    // the kernel may show uid 0 for anyone's socket. A prompt agent accepts
    // within a few milliseconds, so the table is looked at again for a while.
    constexpr int kLooks = 20;
    constexpr auto kPause = std::chrono::milliseconds(5);
    TcpPeerOwner result;
    posix::TcpRow row;
    for (int look = 1;; ++look) {
        std::ifstream file("/proc/net/tcp");
        if (!file.is_open()) {
            result.description = std::string("/proc/net/tcp cannot be read: ") + std::strerror(errno);
            return result;
        }
        std::ostringstream table;
        table << file.rdbuf();
        if (!posix::FindTcpRow(table.str(), agentAddress, agentPort, ourAddress, ourPort, row)) {
            result.description = "no socket " + EndpointText(agentAddress, agentPort) + " connected to " +
                                 EndpointText(ourAddress, ourPort) + " in /proc/net/tcp";
            return result;
        }
        // Only uid 0 can stand for "nobody holds it"; any other uid is the owner's.
        if (row.inode != 0 || row.uid != 0) break;
        if (posix::IsClosingState(row.state)) {
            result.description = "a socket already closed by its owner";
            return result;
        }
        if (look == kLooks) {
            result.description = "a socket its owner has not accepted";
            return result;
        }
        std::this_thread::sleep_for(kPause);
    }
    std::uint32_t uid = row.uid;
    recorder::TcpPeerOwnerOverride(uid);
    result.description = "uid " + std::to_string(uid);
    result.verdict = (uid == 0 || uid == static_cast<std::uint32_t>(::geteuid())) ? TcpPeerOwner::Verdict::Trusted
                                                                                  : TcpPeerOwner::Verdict::Untrusted;
    return result;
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
    auto* source = new EventSource{sourceName};
    // openlog keeps the pointer: it must outlive every syslog call, so it stays
    // with the handle until deregistration.
    openlog(source->name.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    return source;
}

bool ReportEvent(EventSourceHandle handle, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, const char* text) {
    if (handle == nullptr || handle == InvalidHandleValue() || text == nullptr) {
        errno = EINVAL;
        return false;
    }
    auto* source = static_cast<EventSource*>(handle);
    if (recorder::TakeEvent(source->name, type, category, eventId, text)) return true;
    syslog(SyslogPriority(type), "%s", text);
    return true;
}

void DeregisterEventSource(EventSourceHandle handle) {
    if (handle == nullptr || handle == InvalidHandleValue()) return;
    closelog();
    delete static_cast<EventSource*>(handle);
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
