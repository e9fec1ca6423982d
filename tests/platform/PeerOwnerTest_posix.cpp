// The owner of the far end of real loopback connections, as the kernel books
// it: by the connection's own socket while a process holds it, by the listener
// it came through while none does (not accepted yet, or closed by its owner).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "testing/Recording.h"
#include "support/ForeignListener.h"

namespace {

using boost::asio::ip::tcp;
using hxtest::ForeignListener;
using Verdict = hxplat::TcpPeerOwner::Verdict;

constexpr std::uint32_t kLoopback = 0x7F000001;

const tcp::endpoint kAnyLoopbackPort(boost::asio::ip::make_address_v4("127.0.0.1"), 0);

tcp::endpoint LoopbackPort(std::uint16_t port) {
    return tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port);
}

// Connects as the module does: the listener is learnt just before.
hxplat::ListenerFacts Connect(tcp::socket& client, const tcp::endpoint& to) {
    const hxplat::ListenerFacts listener = hxplat::AgentListener(kLoopback, to.port());
    client.connect(to);
    return listener;
}

// The agent's end as the module asks for it: its listening port, our client's port.
hxplat::TcpPeerOwner OwnerOfFarEnd(const hxplat::ListenerFacts& learnt, const tcp::socket& client) {
    return hxplat::LoopbackPeerOwner(learnt, kLoopback, client.local_endpoint().port(), kLoopback,
                                     client.remote_endpoint().port());
}

std::string OurUid() { return "uid " + std::to_string(::geteuid()); }

std::string ByListener(const std::string& uid, const std::string& listener, bool closed) {
    return uid + " (listener " + listener + " of " +
           (closed ? "a socket already closed by its owner" : "a socket its owner has not accepted") + ")";
}

// What the far end has sent, up to its close: waits on the socket with a deadline.
std::string ReadUntilClosed(tcp::socket& client, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fd = {client.native_handle(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return got + "<no close>";
        char buffer[256];
        const ssize_t n = ::recv(client.native_handle(), buffer, sizeof buffer, 0);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// Waits until `count` bytes have arrived, without taking them.
bool BytesArrived(tcp::socket& client, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        char buffer[64];
        pollfd fd = {client.native_handle(), POLLIN, 0};
        if (::poll(&fd, 1, 100) > 0 &&
            ::recv(client.native_handle(), buffer, sizeof buffer, MSG_PEEK) >= static_cast<ssize_t>(count))
            return true;
    }
    return false;
}

struct OverrideGuard {
    OverrideGuard(bool listener, std::uint32_t id) : m_listener(listener) {
        if (listener) {
            hxplat::testing::SetTcpListenerOwnerOverride(id);
        } else {
            hxplat::testing::SetTcpPeerOwnerOverride(id);
        }
    }
    ~OverrideGuard() {
        if (m_listener) {
            hxplat::testing::ClearTcpListenerOwnerOverride();
        } else {
            hxplat::testing::ClearTcpPeerOwnerOverride();
        }
    }
    bool m_listener;
};

class PeerOwner : public ::testing::Test {
protected:
    boost::asio::io_context io;
    tcp::acceptor acceptor{io, kAnyLoopbackPort};
    tcp::socket client{io};
    tcp::socket accepted{io};
};

TEST_F(PeerOwner, OurOwnListenerIsTrusted) {
    const hxplat::ListenerFacts learnt = Connect(client, acceptor.local_endpoint());
    acceptor.accept(accepted);
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
    EXPECT_EQ(owner.description, OurUid());
}

// Connected but not accepted: judged at once by the listener, never waited for.
TEST_F(PeerOwner, ConnectionNotYetAcceptedIsJudgedByItsListener) {
    const hxplat::ListenerFacts learnt = Connect(client, acceptor.local_endpoint());
    const std::string listener = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
    EXPECT_EQ(owner.description, ByListener(OurUid(), listener, false));
    // Once accepted, the connection's own socket names the owner.
    acceptor.accept(accepted);
    EXPECT_EQ(OwnerOfFarEnd(learnt, client).description, OurUid());
}

// It wrote and closed before we looked: the status it sent stays readable, and
// its end, which no process holds any more, is judged by the listener.
TEST_F(PeerOwner, EndClosedByItsOwnerIsJudgedByItsListener) {
    const hxplat::ListenerFacts learnt = Connect(client, acceptor.local_endpoint());
    acceptor.accept(accepted);
    boost::asio::write(accepted, boost::asio::buffer(std::string("status")));
    accepted.close();
    ASSERT_EQ(ReadUntilClosed(client), "status");
    const std::string listener = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
    EXPECT_EQ(owner.description, ByListener(OurUid(), listener, true));
}

// No process holds the end and no one listens any more: no owner can be named.
TEST_F(PeerOwner, EndClosedWithItsListenerHasNoOwner) {
    const hxplat::ListenerFacts learnt = Connect(client, acceptor.local_endpoint());
    acceptor.accept(accepted);
    const std::uint16_t port = acceptor.local_endpoint().port();
    accepted.close();
    acceptor.close();
    ASSERT_EQ(ReadUntilClosed(client), "");
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(owner.verdict, Verdict::Unknown) << owner.description;
    EXPECT_EQ(owner.description,
              "a socket already closed by its owner, and no listener on 127.0.0.1:" + std::to_string(port));
}

TEST_F(PeerOwner, ConnectionNotInTheTableHasNoOwner) {
    const hxplat::ListenerFacts learnt = Connect(client, acceptor.local_endpoint());
    acceptor.accept(accepted);
    // A port of ours that nothing is connected to; the port it names listens.
    tcp::socket idle(io);
    idle.open(tcp::v4());
    idle.bind(kAnyLoopbackPort);
    const std::uint16_t ours = idle.local_endpoint().port();
    const std::uint16_t listening = acceptor.local_endpoint().port();
    const hxplat::TcpPeerOwner owner = hxplat::LoopbackPeerOwner(learnt, kLoopback, ours, kLoopback, listening);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description,
              "no socket 127.0.0.1:" + std::to_string(listening) + " connected to 127.0.0.1:" + std::to_string(ours));
    // The seams name the owner of an entry; with none they have nothing to stand in for.
    OverrideGuard peer(false, 0);
    OverrideGuard listener(true, 0);
    EXPECT_EQ(hxplat::LoopbackPeerOwner(learnt, kLoopback, ours, kLoopback, listening).verdict, Verdict::Unknown);
}

// The seams stand in for the uid of the connection's own socket and for the
// listener's, each judged as the kernel's own would be.
TEST_F(PeerOwner, SeamsNameTheOwners) {
    const std::string listener = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    const struct {
        std::uint32_t uid;
        Verdict verdict;
    } cases[] = {{::geteuid() == 65534 ? 65533u : 65534u, Verdict::Untrusted},
                 {0, Verdict::Trusted},
                 {::geteuid(), Verdict::Trusted},
                 {::geteuid() + 1, Verdict::Untrusted}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::string uid = "uid " + std::to_string(c.uid);
        tcp::socket caller(io), callee(io);
        hxplat::ListenerFacts learnt;
        {
            // Not accepted yet: only the listener's seam counts, as it was learnt before the connect.
            OverrideGuard ignored(false, 0);
            OverrideGuard guard(true, c.uid);
            learnt = Connect(caller, acceptor.local_endpoint());
            const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, caller);
            EXPECT_EQ(owner.verdict, c.verdict);
            EXPECT_EQ(owner.description, ByListener(uid, listener, false));
        }
        acceptor.accept(callee);
        OverrideGuard ignored(true, 0);
        OverrideGuard guard(false, c.uid);
        const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, caller);
        EXPECT_EQ(owner.verdict, c.verdict);
        EXPECT_EQ(owner.description, uid);
    }
    const hxplat::ListenerFacts learnt = Connect(client, acceptor.local_endpoint());
    acceptor.accept(accepted);
    EXPECT_EQ(OwnerOfFarEnd(learnt, client).description, OurUid());
}

// The end was closed and its listener let the port go; another listener took
// the port before the check: the connection never came through that one.
TEST_F(PeerOwner, EndWhoseListenerWasReplacedHasNoOwner) {
    const tcp::endpoint at = acceptor.local_endpoint();
    const hxplat::ListenerFacts learnt = Connect(client, at);
    acceptor.accept(accepted);
    boost::asio::write(accepted, boost::asio::buffer(std::string("forged")));
    accepted.close();
    acceptor.close();
    ASSERT_EQ(ReadUntilClosed(client), "forged");
    tcp::acceptor successor(io);
    successor.open(tcp::v4());
    successor.set_option(tcp::acceptor::reuse_address(true));
    successor.bind(at);
    successor.listen();
    const std::string listener = "127.0.0.1:" + std::to_string(at.port());
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(owner.verdict, Verdict::Unknown) << owner.description;
    EXPECT_EQ(owner.description, "a socket already closed by its owner, and the listener " + listener + " (" +
                                     OurUid() + ") it came through has gone; " + listener + " is another (" + OurUid() +
                                     ")");
}

// A dual-stack listener takes IPv4 connections as IPv6 sockets with mapped
// addresses; the lookup finds them and their listener as well.
TEST(PeerOwnerDualStack, ListenerOnAllIpv6AddressesIsFound) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io);
    boost::system::error_code error;
    acceptor.open(tcp::v6(), error);
    if (error) GTEST_SKIP() << "no IPv6 here: " << error.message();
    acceptor.set_option(boost::asio::ip::v6_only(false));
    acceptor.bind(tcp::endpoint(tcp::v6(), 0));
    acceptor.listen();
    const std::uint16_t port = acceptor.local_endpoint().port();
    tcp::socket client(io), accepted(io);
    const hxplat::ListenerFacts learnt = Connect(client, LoopbackPort(port));
    const hxplat::TcpPeerOwner queued = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(queued.verdict, Verdict::Trusted) << queued.description;
    EXPECT_EQ(queued.description, ByListener(OurUid(), "[::]:" + std::to_string(port), false));
    acceptor.accept(accepted);
    const hxplat::TcpPeerOwner held = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(held.verdict, Verdict::Trusted) << held.description;
    EXPECT_EQ(held.description, OurUid());
}

// Listeners of another user, in every way one could take the agent's place:
// never trusted, whether the kernel names it by the connection or by the listener.
struct ForeignCase {
    const char* name;
    ForeignListener::Address address;
    ForeignListener::Reuse reuse;
    enum { Accepts, NeverAccepts, WritesAndCloses } behaviour;
    const char* listener;  // as the description names it
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignPeerOwner : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignPeerOwner, IsNeverTrusted) {
    const ForeignCase& c = GetParam();
    ForeignListener::Plan plan;
    plan.address = c.address;
    plan.reuse = c.reuse;
    plan.accepting =
        c.behaviour == ForeignCase::NeverAccepts ? ForeignListener::Accepting::No : ForeignListener::Accepting::Yes;
    plan.greeting = "intruder";
    plan.closeAfterGreeting = c.behaviour == ForeignCase::WritesAndCloses;
    ForeignListener foreign(plan);
    if (::geteuid() != 0) GTEST_SKIP() << foreign.why();
    ASSERT_TRUE(foreign.available()) << foreign.why();
    boost::asio::io_context io;
    tcp::socket client(io);
    const hxplat::ListenerFacts learnt = Connect(client, LoopbackPort(foreign.port()));
    const std::string uid = "uid " + std::to_string(ForeignListener::kUid);
    const std::string listener = std::string(c.listener) + ":" + std::to_string(foreign.port());
    std::string expected;
    switch (c.behaviour) {
        case ForeignCase::Accepts:
            // Its greeting shows that it holds the connection.
            ASSERT_TRUE(BytesArrived(client, 8));
            expected = uid;
            break;
        case ForeignCase::NeverAccepts: expected = ByListener(uid, listener, false); break;
        case ForeignCase::WritesAndCloses:
            ASSERT_EQ(ReadUntilClosed(client), "intruder");
            expected = ByListener(uid, listener, true);
            break;
    }
    const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
    EXPECT_EQ(owner.verdict, Verdict::Untrusted) << owner.description;
    EXPECT_EQ(owner.description, expected);
}

using A = ForeignListener::Address;
using R = ForeignListener::Reuse;
const ForeignCase kForeignCases[] = {
    {"LoopbackAccepts", A::Loopback, R::Address, ForeignCase::Accepts, "127.0.0.1"},
    {"LoopbackNeverAccepts", A::Loopback, R::Address, ForeignCase::NeverAccepts, "127.0.0.1"},
    {"LoopbackWritesAndCloses", A::Loopback, R::Address, ForeignCase::WritesAndCloses, "127.0.0.1"},
    {"AnyAddressAccepts", A::Any, R::None, ForeignCase::Accepts, "0.0.0.0"},
    {"AnyAddressNeverAccepts", A::Any, R::None, ForeignCase::NeverAccepts, "0.0.0.0"},
    {"AnyAddressWritesAndCloses", A::Any, R::None, ForeignCase::WritesAndCloses, "0.0.0.0"},
    {"DualStackAccepts", A::DualStack, R::None, ForeignCase::Accepts, "[::]"},
    {"DualStackNeverAccepts", A::DualStack, R::None, ForeignCase::NeverAccepts, "[::]"},
    {"DualStackWritesAndCloses", A::DualStack, R::None, ForeignCase::WritesAndCloses, "[::]"},
    {"ReusePortAccepts", A::Loopback, R::Port, ForeignCase::Accepts, "127.0.0.1"},
    {"ReusePortNeverAccepts", A::Loopback, R::Port, ForeignCase::NeverAccepts, "127.0.0.1"},
    {"ReusePortWritesAndCloses", A::Any, R::Port, ForeignCase::WritesAndCloses, "0.0.0.0"},
};

INSTANTIATE_TEST_SUITE_P(Table, ForeignPeerOwner, ::testing::ValuesIn(kForeignCases),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

// A squatter cannot join the listener of another user: SO_REUSEPORT groups and
// SO_REUSEADDR binds are refused by the kernel while root listens, so every
// connection still reaches root's listener.
TEST(PeerOwnerSquatting, CannotShareRootsListener) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a listener of another uid";
    boost::asio::io_context io;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    const int one = 1;
    ASSERT_EQ(::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    acceptor.bind(kAnyLoopbackPort);
    acceptor.listen();
    const std::uint16_t port = acceptor.local_endpoint().port();
    const struct {
        A address;
        R reuse;
    } squats[] = {{A::Loopback, R::Port}, {A::Loopback, R::Address}, {A::Any, R::Port}, {A::DualStack, R::Port}};
    for (const auto& s : squats) {
        ForeignListener::Plan plan;
        plan.port = port;
        plan.address = s.address;
        plan.reuse = s.reuse;
        ForeignListener squatter(plan);
        EXPECT_FALSE(squatter.available()) << "a listener of uid 65534 shares port " << port;
        tcp::socket client(io);
        const hxplat::ListenerFacts learnt = Connect(client, LoopbackPort(port));
        const hxplat::TcpPeerOwner owner = OwnerOfFarEnd(learnt, client);
        EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
        EXPECT_EQ(owner.description, ByListener(OurUid(), "127.0.0.1:" + std::to_string(port), false));
    }
}

}  // namespace
