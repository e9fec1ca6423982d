// The owners of loopback TCP connections as the system's TCP tables name them
// (GetExtendedTcpTable, IPv4 then IPv6 for dual-stack sockets), asked as close
// to the table read as the calls allow. What the answers mean for trust is
// PeerTrust.cpp's to decide.
#include "platform/Platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ProcessOwner.h"
#include "platform/TestHooks.h"

namespace hxplat {
namespace {

std::string ErrorNumber(DWORD error) { return "error " + std::to_string(error); }

// The tables hold ports as they travel: in network order, in the low 16 bits.
std::uint16_t HostOrderPort(DWORD field) {
    unsigned char bytes[2];
    const std::uint16_t low = static_cast<std::uint16_t>(field & 0xFFFF);
    std::memcpy(bytes, &low, sizeof bytes);
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t HostOrderAddress(const unsigned char* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

std::string Ipv4Text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// One row of either table, its addresses as IPv4 ones where they are or map one.
struct Row {
    bool ipv6 = false;
    bool ipv4Local = false, ipv4Remote = false;  // the address is, or maps, an IPv4 one
    bool anyLocal = false;                       // 0.0.0.0 or [::]
    std::uint32_t local = 0, remote = 0;
    std::uint16_t localPort = 0, remotePort = 0;
    DWORD state = 0;
    DWORD pid = 0;
};

// An IPv6 table's address as the IPv4 address it maps, when it maps one.
bool MappedIpv4(const UCHAR (&address)[16], std::uint32_t& ipv4) {
    static const UCHAR kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(address, kPrefix, sizeof kPrefix) != 0) return false;
    ipv4 = HostOrderAddress(address + 12);
    return true;
}

bool IsUnspecified(const UCHAR (&address)[16]) {
    static const UCHAR kZero[16] = {};
    return std::memcmp(address, kZero, sizeof kZero) == 0;
}

// Reads one table whole (it may grow between the size query and the copy, and
// is asked for again then) and hands each row to `visit` until it says stop.
bool VisitTable(ULONG family, TCP_TABLE_CLASS kind, const std::function<bool(const Row&)>& visit,
                std::string& failure) {
    const bool v6 = family == AF_INET6;
    std::vector<unsigned char> buffer(v6 ? sizeof(MIB_TCP6TABLE_OWNER_PID) : sizeof(MIB_TCPTABLE_OWNER_PID), 0);
    const std::size_t rowSize = v6 ? sizeof(MIB_TCP6ROW_OWNER_PID) : sizeof(MIB_TCPROW_OWNER_PID);
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 8 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        status = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, kind, 0);
        if (status == ERROR_INSUFFICIENT_BUFFER) buffer.resize(size + 16 * rowSize);
    }
    if (status != NO_ERROR) {
        failure = std::string("the ") + (v6 ? "IPv6 " : "") + "TCP table cannot be read (" + ErrorNumber(status) + ")";
        return false;
    }
    const DWORD count = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data())->dwNumEntries;
    for (DWORD i = 0; i < count; ++i) {
        Row row;
        row.ipv6 = v6;
        if (v6) {
            const MIB_TCP6ROW_OWNER_PID& r = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data())->table[i];
            row.ipv4Local = MappedIpv4(r.ucLocalAddr, row.local);
            row.ipv4Remote = MappedIpv4(r.ucRemoteAddr, row.remote);
            row.anyLocal = IsUnspecified(r.ucLocalAddr);
            row.localPort = HostOrderPort(r.dwLocalPort);
            row.remotePort = HostOrderPort(r.dwRemotePort);
            row.state = r.dwState;
            row.pid = r.dwOwningPid;
        } else {
            const MIB_TCPROW_OWNER_PID& r = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data())->table[i];
            row.ipv4Local = row.ipv4Remote = true;
            row.local = HostOrderAddress(reinterpret_cast<const unsigned char*>(&r.dwLocalAddr));
            row.remote = HostOrderAddress(reinterpret_cast<const unsigned char*>(&r.dwRemoteAddr));
            row.anyLocal = row.local == 0;
            row.localPort = HostOrderPort(r.dwLocalPort);
            row.remotePort = HostOrderPort(r.dwRemotePort);
            row.state = r.dwState;
            row.pid = r.dwOwningPid;
        }
        if (!visit(row)) break;
    }
    return true;
}

// Both tables, IPv4 first; the IPv6 one (a dual-stack socket's rows) only
// while `more` says the IPv4 one did not settle it. No IPv6 table (IPv6 off):
// only the IPv4 table could hold the row.
bool VisitBothTables(TCP_TABLE_CLASS kind, const std::function<bool(const Row&)>& visit,
                     const std::function<bool()>& more, std::string& failure) {
    if (!VisitTable(AF_INET, kind, visit, failure)) return false;
    std::string ignored;
    if (more()) VisitTable(AF_INET6, kind, visit, ignored);
    return true;
}

bool IsClosedByOwner(DWORD state) {
    switch (state) {
        case MIB_TCP_STATE_CLOSED:
        case MIB_TCP_STATE_FIN_WAIT1:
        case MIB_TCP_STATE_FIN_WAIT2:
        case MIB_TCP_STATE_CLOSING:
        case MIB_TCP_STATE_LAST_ACK:
        case MIB_TCP_STATE_TIME_WAIT: return true;
        default: return false;
    }
}

std::string ListenerText(const Row& row, std::uint16_t port) {
    if (row.ipv6)
        return (row.anyLocal ? std::string("[::]") : "[::ffff:" + Ipv4Text(row.local) + "]") + ":" +
               std::to_string(port);
    return Ipv4Text(row.local) + ":" + std::to_string(port);
}

// The listener row a connection to the agent's port reaches: one on that very
// address before one on all addresses, an IPv4 one before a dual-stack [::]
// one. False with `failure` when the tables cannot be read.
bool FindListenerRow(std::uint32_t agentAddress, std::uint16_t agentPort, bool& found, Row& best,
                     std::string& failure) {
    found = false;
    int bestScore = -1;
    const bool read = VisitBothTables(
        TCP_TABLE_OWNER_PID_LISTENER,
        [&](const Row& row) {
            if (row.localPort != agentPort) return true;
            const bool exact = row.ipv4Local && row.local == agentAddress;
            if (!exact && !row.anyLocal) return true;
            const int score = (row.ipv6 ? 0 : 2) + (exact ? 1 : 0);
            if (score > bestScore) {
                bestScore = score;
                best = row;
                found = true;
            }
            return true;
        },
        [&] { return !found; }, failure);
    if (read && found) {
        std::uint32_t pid = best.pid;
        testhooks::TcpListenerOwnerOverride(pid);
        best.pid = pid;
    }
    return read;
}

// The row of the agent's end of our connection; a live row outranks a closed
// one with the same ends.
bool FindConnectionRow(std::uint32_t ourAddress, std::uint16_t ourPort, std::uint32_t agentAddress,
                       std::uint16_t agentPort, bool& found, Row& match, std::string& failure) {
    found = false;
    const bool read = VisitBothTables(
        TCP_TABLE_OWNER_PID_CONNECTIONS,
        [&](const Row& row) {
            if (!row.ipv4Local || !row.ipv4Remote || row.local != agentAddress || row.localPort != agentPort ||
                row.remote != ourAddress || row.remotePort != ourPort || row.state == MIB_TCP_STATE_LISTEN)
                return true;
            found = true;
            match = row;
            return row.state == MIB_TCP_STATE_TIME_WAIT;
        },
        [&] { return !found; }, failure);
    if (read && found) {
        std::uint32_t pid = match.pid;
        testhooks::TcpPeerOwnerOverride(pid);
        match.pid = pid;
    }
    return read;
}

// A process we could not open (its DACL refuses us even the limited query)
// has no start time to pin its pid by: the row read again must still name it.
win32::ProcessFacts AskProcessOfRow(std::uint32_t pid, std::uint64_t namedAt, bool askUser,
                                    const std::function<bool(std::uint32_t& pidNow)>& readAgain) {
    win32::ProcessFacts process = win32::AskProcess(pid, namedAt, askUser);
    std::uint32_t pidNow = 0;
    if (process.known && !process.pinned && (!readAgain(pidNow) || pidNow != pid)) {
        process.known = false;
        process.owner.kind = OwnerClass::Unknown;
        process.owner.name = "pid " + std::to_string(pid) + ", no longer the row's owner when asked";
    }
    return process;
}

ListenerFacts FindListener(std::uint32_t agentAddress, std::uint16_t agentPort, bool askUser) {
    ListenerFacts facts;
    facts.local = Ipv4Text(agentAddress) + ":" + std::to_string(agentPort);
    bool found = false;
    Row row;
    const std::uint64_t namedAt = win32::SystemTimeNow();
    if (!FindListenerRow(agentAddress, agentPort, found, row, facts.failure)) return facts;
    if (!found || row.pid == 0) {
        facts.kind = ListenerFacts::Kind::None;
        return facts;
    }
    const win32::ProcessFacts process = AskProcessOfRow(row.pid, namedAt, askUser, [&](std::uint32_t& pidNow) {
        bool again = false;
        Row now;
        std::string ignored;
        const bool read = FindListenerRow(agentAddress, agentPort, again, now, ignored) && again;
        pidNow = now.pid;
        return read;
    });
    if (!process.known) {
        facts.failure = process.owner.name;
        return facts;
    }
    facts.kind = ListenerFacts::Kind::Found;
    facts.identity.process = row.pid;
    facts.identity.processStart = process.start;
    facts.owner = process.owner;
    facts.local = ListenerText(row, agentPort);
    return facts;
}

}  // namespace

ListenerFacts AgentListener(std::uint32_t agentAddress, std::uint16_t agentPort) {
    return FindListener(agentAddress, agentPort, false);
}

TcpPeerOwner LoopbackPeerOwner(const ListenerFacts& atConnect, std::uint32_t ourAddress, std::uint16_t ourPort,
                               std::uint32_t agentAddress, std::uint16_t agentPort) {
    EndFacts end;
    bool found = false;
    Row row;
    const std::uint64_t namedAt = win32::SystemTimeNow();
    const auto readAgain = [&](std::uint32_t& pidNow) {
        bool again = false;
        Row now;
        std::string ignored;
        const bool read = FindConnectionRow(ourAddress, ourPort, agentAddress, agentPort, again, now, ignored) && again;
        pidNow = now.pid;
        return read;
    };
    if (!FindConnectionRow(ourAddress, ourPort, agentAddress, agentPort, found, row, end.failure)) {
        // Failed: `failure` says why.
    } else if (!found) {
        end.kind = EndFacts::Kind::Gone;
        end.failure = "no connection from port " + std::to_string(agentPort) + " to port " + std::to_string(ourPort) +
                      " in the TCP table";
    } else if (row.pid != 0) {
        end.kind = EndFacts::Kind::Held;
        end.owner = AskProcessOfRow(row.pid, namedAt, true, readAgain).owner;
    } else {
        // No process owns the row: not accepted yet, or closed by its owner.
        end.kind = EndFacts::Kind::Unheld;
        end.closed = IsClosedByOwner(row.state);
    }
    return JudgeAgentEnd(end, atConnect, [&] { return FindListener(agentAddress, agentPort, true); });
}

}  // namespace hxplat
