// Which row of /proc/net/tcp names the far end of our connection: the agent's
// listening port as its local end, our socket's endpoint as its remote end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ProcNetTcp.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
constexpr std::uint16_t kAgentPort = 62722;      // F502
constexpr std::uint16_t kOurPort = 40000;        // 9C40

const std::string kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One row as the kernel prints it: addresses as the network-order word read
// on this (little-endian) machine, ports in host order, both in hex.
std::string Row(int slot, const char* local, const char* remote, const char* state, unsigned uid, unsigned inode) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%4d: %s %s %s 00000000:00000000 00:00000000 00000000 %5u        0 %u 1 0000000000000000 20 4 30 "
                  "10 -1\n",
                  slot, local, remote, state, uid, inode);
    return line;
}

std::string WithoutNewline(std::string row) {
    row.pop_back();
    return row;
}

const std::string kListener = Row(0, "0100007F:F502", "00000000:0000", "0A", 0, 1001);
const std::string kOurSocket = Row(1, "0100007F:9C40", "0100007F:F502", "01", 1000, 1002);

struct RowCase {
    const char* name;
    std::string table;
    bool found;
    unsigned state;
    std::uint32_t uid;
    unsigned long inode;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class TcpTableRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(TcpTableRows, FindTheAgentsEndOfOurConnection) {
    const RowCase& c = GetParam();
    hxplat::posix::TcpRow row;
    row.uid = 4242;
    ASSERT_EQ(hxplat::posix::FindTcpRow(c.table, kLoopback, kAgentPort, kLoopback, kOurPort, row), c.found);
    if (!c.found) return;
    EXPECT_EQ(row.state, c.state);
    EXPECT_EQ(row.uid, c.uid);
    EXPECT_EQ(row.inode, c.inode);
}

const RowCase kRowCases[] = {
    {"AcceptedAmongSeveral",
     kHeading + kListener + kOurSocket + Row(2, "0100007F:F502", "0100007F:9C40", "01", 65534, 1003) +
         Row(3, "0100007F:F502", "0100007F:9C41", "01", 0, 1004),
     true, 1, 65534, 1003},
    {"RootOwned", kHeading + Row(7, "0100007F:F502", "0100007F:9C40", "01", 0, 77), true, 1, 0, 77},
    // Our own socket has the same two ends the other way round.
    {"OnlyOurOwnSocket", kHeading + kListener + kOurSocket, false, 0, 0, 0},
    {"ListeningRowWithTheseEnds", kHeading + Row(0, "0100007F:F502", "0100007F:9C40", "0A", 0, 9), false, 0, 0, 0},
    // Byte order: 7F000001 is 1.0.0.127 as the kernel prints it here.
    {"AddressBytesSwapped", kHeading + Row(2, "7F000001:F502", "7F000001:9C40", "01", 0, 5), false, 0, 0, 0},
    // 02F5 would be port 754 and 409C port 16540: the port is printed in host order.
    {"PortBytesSwapped", kHeading + Row(2, "0100007F:02F5", "0100007F:409C", "01", 0, 5), false, 0, 0, 0},
    {"OtherLoopbackAddress", kHeading + Row(2, "0100007F:F502", "0200007F:9C40", "01", 0, 5), false, 0, 0, 0},
    {"OtherAgentPort", kHeading + Row(2, "0100007F:F503", "0100007F:9C40", "01", 0, 5), false, 0, 0, 0},
    {"LowerCaseHex", kHeading + Row(2, "0100007f:f502", "0100007f:9c40", "0b", 33, 5), true, 11, 33, 5},
    // Still in the listener's accept queue: no process holds it yet.
    {"NotAcceptedYet", kHeading + kListener + Row(2, "0100007F:F502", "0100007F:9C40", "01", 65534, 0), true, 1,
     65534, 0},
    // Closed by its owner: the kernel prints uid 0 and inode 0 for it.
    {"ClosedByItsOwner", kHeading + Row(2, "0100007F:F502", "0100007F:9C40", "05", 0, 0), true, 5, 0, 0},
    {"HeldRowOutranksClosedOne",
     kHeading + Row(2, "0100007F:F502", "0100007F:9C40", "06", 0, 0) +
         Row(3, "0100007F:F502", "0100007F:9C40", "01", 1000, 88),
     true, 1, 1000, 88},
    {"HeadingOnly", kHeading, false, 0, 0, 0},
    {"Empty", "", false, 0, 0, 0},
    {"RowsCutShortOrGarbled",
     kHeading + "   2: 0100007F:F502 0100007F:9C40 01 00000000:00000000\n" +
         Row(3, "0100007G:F502", "0100007F:9C40", "01", 0, 5) + Row(4, "0100007F:F502", "0100007F9C40", "01", 0, 5) +
         Row(5, "+100007F:F502", "0100007F:9C40", "01", 0, 5),
     false, 0, 0, 0},
    {"NoTrailingNewline", kHeading + WithoutNewline(Row(2, "0100007F:F502", "0100007F:9C40", "01", 12, 5)), true, 1,
     12, 5},
};

INSTANTIATE_TEST_SUITE_P(Table, TcpTableRows, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

}  // namespace
