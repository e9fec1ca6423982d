// The owner of the far end of real loopback connections, as the system's TCP
// table names it. Under Wine the table names no owning process (pid 0), so
// there the lookup answers "unknown"; the seam then names a process, for the
// session and token checks to judge for real.
#include <windows.h>

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "testing/Recording.h"

namespace {

using boost::asio::ip::tcp;
using Verdict = hxplat::TcpPeerOwner::Verdict;

constexpr std::uint32_t kLoopback = 0x7F000001;

const tcp::endpoint kAnyLoopbackPort(boost::asio::ip::make_address_v4("127.0.0.1"), 0);

struct OverrideGuard {
    explicit OverrideGuard(std::uint32_t id) { hxplat::testing::SetTcpPeerOwnerOverride(id); }
    ~OverrideGuard() { hxplat::testing::ClearTcpPeerOwnerOverride(); }
};

// What the owner check says of this very process.
std::string OurProcess() {
    DWORD session = 0;
    EXPECT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
    const std::string where =
        "pid " + std::to_string(::GetCurrentProcessId()) + ", session " + std::to_string(session);
    return session == 0 ? where : where + ", our user";
}

class PeerOwner : public ::testing::Test {
protected:
    void SetUp() override {
        client.connect(acceptor.local_endpoint());
        acceptor.accept(accepted);
    }
    hxplat::TcpPeerOwner OwnerOfFarEnd() {
        return hxplat::LoopbackPeerOwner(kLoopback, client.local_endpoint().port(), kLoopback,
                                         acceptor.local_endpoint().port());
    }

    boost::asio::io_context io;
    tcp::acceptor acceptor{io, kAnyLoopbackPort};
    tcp::socket client{io};
    tcp::socket accepted{io};
};

// Same process, so same session and same user: trusted whenever the table
// names the owner at all.
TEST_F(PeerOwner, OurOwnListenerAsTheTableNamesIt) {
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd();
    if (owner.description == "pid 0, session unknown") {
        EXPECT_EQ(owner.verdict, Verdict::Unknown);
        std::printf("the TCP table names no owner here (pid 0): the connection is refused\n");
    } else {
        EXPECT_EQ(owner.verdict, Verdict::Trusted);
        EXPECT_EQ(owner.description, OurProcess());
    }
}

TEST_F(PeerOwner, SeamNamesTheOwningProcess) {
    {
        OverrideGuard guard(::GetCurrentProcessId());
        const hxplat::TcpPeerOwner owner = OwnerOfFarEnd();
        EXPECT_EQ(owner.verdict, Verdict::Trusted);
        EXPECT_EQ(owner.description, OurProcess());
    }
    {
        OverrideGuard guard(0);
        const hxplat::TcpPeerOwner owner = OwnerOfFarEnd();
        EXPECT_EQ(owner.verdict, Verdict::Unknown);
        EXPECT_EQ(owner.description, "pid 0, session unknown");
    }
    {
        // No such process: neither its session nor its user can be learnt.
        OverrideGuard guard(0x7FFFFFFC);
        const hxplat::TcpPeerOwner owner = OwnerOfFarEnd();
        EXPECT_EQ(owner.verdict, Verdict::Unknown);
        EXPECT_EQ(owner.description.rfind("pid 2147483644, session ", 0), 0u) << owner.description;
        EXPECT_NE(owner.description.find("unknown (error "), std::string::npos) << owner.description;
    }
}

TEST_F(PeerOwner, ConnectionNotInTheTableHasNoOwner) {
    tcp::socket idle(io);
    idle.open(tcp::v4());
    idle.bind(kAnyLoopbackPort);
    const std::uint16_t ours = idle.local_endpoint().port();
    const std::uint16_t listening = acceptor.local_endpoint().port();
    OverrideGuard guard(::GetCurrentProcessId());
    const hxplat::TcpPeerOwner owner = hxplat::LoopbackPeerOwner(kLoopback, ours, kLoopback, listening);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description, "no connection from port " + std::to_string(listening) + " to port " +
                                     std::to_string(ours) + " in the TCP table");
}

}  // namespace
