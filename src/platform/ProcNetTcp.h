// Row matching in the kernel's text table of IPv4 TCP sockets (/proc/net/tcp),
// apart from the reading so that tests can hand it tables of their own.
#pragma once

#include <cstdint>
#include <string>

namespace hxplat {
namespace posix {

struct TcpRow {
    unsigned state = 0;  // the kernel's TCP state number (1 established, 10 listening, ...)
    std::uint32_t uid = 0;
    // 0 while no process holds the socket: not accepted yet, or closed by its
    // owner. Then some kernels print uid 0 whoever the owner is.
    unsigned long inode = 0;
};

// Finds the row whose local end is localAddress:localPort and whose remote end
// is remoteAddress:remotePort (host order); listening rows never match, and a
// row some process holds outranks one nobody holds. True, with the row, when
// one matches.
bool FindTcpRow(const std::string& table, std::uint32_t localAddress, std::uint16_t localPort,
                std::uint32_t remoteAddress, std::uint16_t remotePort, TcpRow& row);

// The states of a socket that its owner has closed.
bool IsClosingState(unsigned state);

}  // namespace posix
}  // namespace hxplat
