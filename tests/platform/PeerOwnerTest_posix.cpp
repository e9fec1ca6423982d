// The owner of the far end of real loopback connections, as the kernel books it.
#include <unistd.h>

#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "testing/Recording.h"
#include "support/ForeignListener.h"

namespace {

using boost::asio::ip::tcp;
using Verdict = hxplat::TcpPeerOwner::Verdict;

constexpr std::uint32_t kLoopback = 0x7F000001;

const tcp::endpoint kAnyLoopbackPort(boost::asio::ip::make_address_v4("127.0.0.1"), 0);

// The agent's end as the module asks for it: its listening port, our client's port.
hxplat::TcpPeerOwner OwnerOfFarEnd(const tcp::socket& client) {
    return hxplat::LoopbackPeerOwner(kLoopback, client.local_endpoint().port(), kLoopback,
                                     client.remote_endpoint().port());
}

std::string OurUid() { return "uid " + std::to_string(::geteuid()); }

struct OverrideGuard {
    explicit OverrideGuard(std::uint32_t id) { hxplat::testing::SetTcpPeerOwnerOverride(id); }
    ~OverrideGuard() { hxplat::testing::ClearTcpPeerOwnerOverride(); }
};

class PeerOwner : public ::testing::Test {
protected:
    boost::asio::io_context io;
    tcp::acceptor acceptor{io, kAnyLoopbackPort};
    tcp::socket client{io};
    tcp::socket accepted{io};
};

TEST_F(PeerOwner, OurOwnListenerIsTrusted) {
    client.connect(acceptor.local_endpoint());
    acceptor.accept(accepted);
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
    EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
    EXPECT_EQ(owner.description, OurUid());
}

// Our connect completes before the agent's accept: the lookup waits for it.
TEST_F(PeerOwner, ListenerThatAcceptsWhileWeLookIsTrusted) {
    client.connect(acceptor.local_endpoint());
    std::thread agent([this] { acceptor.accept(accepted); });
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
    agent.join();
    EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
    EXPECT_EQ(owner.description, OurUid());
}

// A socket nobody has accepted shows uid 0 on some kernels whoever listens, so
// root's own listener cannot be told from anyone's until it accepts.
TEST_F(PeerOwner, ConnectionRootNeverAcceptsHasNoOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "the kernel names a non-root listener even before it accepts";
    client.connect(acceptor.local_endpoint());
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description, "a socket its owner has not accepted");
}

TEST_F(PeerOwner, ListenerOfAnotherUidIsNotTrusted) {
    hxtest::ForeignListener foreign(0);
    if (!foreign.available()) GTEST_SKIP() << foreign.why();
    client.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), foreign.port()));
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
    EXPECT_EQ(owner.verdict, Verdict::Untrusted);
    EXPECT_EQ(owner.description, "uid " + std::to_string(hxtest::ForeignListener::kUid));
}

// Whether the kernel names it (uid 65534) or shows uid 0 for the queued
// socket, it is never trusted.
TEST_F(PeerOwner, ListenerOfAnotherUidThatNeverAcceptsIsNotTrusted) {
    hxtest::ForeignListener foreign(0, "", hxtest::ForeignListener::Accepting::No);
    if (!foreign.available()) GTEST_SKIP() << foreign.why();
    client.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), foreign.port()));
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
    EXPECT_NE(owner.verdict, Verdict::Trusted) << owner.description;
    EXPECT_TRUE(owner.description == "uid 65534" || owner.description == "a socket its owner has not accepted")
        << owner.description;
}

// The seam stands in for the row's uid, judged as the kernel's own would be.
TEST_F(PeerOwner, SeamNamesTheOwnerOfTheRow) {
    client.connect(acceptor.local_endpoint());
    acceptor.accept(accepted);
    const struct {
        std::uint32_t uid;
        Verdict verdict;
    } cases[] = {{65534, Verdict::Untrusted}, {0, Verdict::Trusted}, {::geteuid() + 1, Verdict::Untrusted}};
    for (const auto& c : cases) {
        OverrideGuard guard(c.uid);
        const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
        EXPECT_EQ(owner.verdict, c.verdict) << c.uid;
        EXPECT_EQ(owner.description, "uid " + std::to_string(c.uid));
    }
    EXPECT_EQ(OwnerOfFarEnd(client).description, OurUid());
}

TEST_F(PeerOwner, ConnectionNotInTheTableHasNoOwner) {
    client.connect(acceptor.local_endpoint());
    acceptor.accept(accepted);
    // A port of ours that nothing is connected to.
    tcp::socket idle(io);
    idle.open(tcp::v4());
    idle.bind(kAnyLoopbackPort);
    const std::uint16_t ours = idle.local_endpoint().port();
    const std::uint16_t listening = acceptor.local_endpoint().port();
    const hxplat::TcpPeerOwner owner = hxplat::LoopbackPeerOwner(kLoopback, ours, kLoopback, listening);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description, "no socket 127.0.0.1:" + std::to_string(listening) + " connected to 127.0.0.1:" +
                                     std::to_string(ours) + " in /proc/net/tcp");
    // The seam names the owner of a row; with no row it has nothing to stand in for.
    OverrideGuard guard(0);
    EXPECT_EQ(hxplat::LoopbackPeerOwner(kLoopback, ours, kLoopback, listening).verdict, Verdict::Unknown);
}

TEST_F(PeerOwner, EndClosedByItsOwnerHasNoOwner) {
    client.connect(acceptor.local_endpoint());
    acceptor.accept(accepted);
    accepted.close();
    // The kernel keeps the row, orphaned, and books it to uid 0: that is no owner.
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(client);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description, "a socket already closed by its owner");
}

}  // namespace
