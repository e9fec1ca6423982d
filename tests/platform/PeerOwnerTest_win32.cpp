// The owner of the far end of real loopback connections, as the system's TCP
// tables name it: the connection's row, or, when no process owns that row,
// the row of the listener it came through (IPv4, or IPv6 for a dual-stack
// listener). Under Wine the tables name no owning process (pid 0), so there
// the lookup answers "unknown"; the seams then name processes, for the
// session and token checks to judge for real.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "testing/Recording.h"

namespace {

using boost::asio::ip::tcp;
using Verdict = hxplat::TcpPeerOwner::Verdict;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kNoSuchProcess = 0x7FFFFFFC;

const tcp::endpoint kAnyLoopbackPort(boost::asio::ip::make_address_v4("127.0.0.1"), 0);

// Each seam for the life of the guard; a guard of neither clears both at its end.
struct OverrideGuard {
    enum Entry { Connection, Listener };
    OverrideGuard(Entry entry, std::uint32_t id) : m_entry(entry) {
        if (entry == Connection) {
            hxplat::testing::SetTcpPeerOwnerOverride(id);
        } else {
            hxplat::testing::SetTcpListenerOwnerOverride(id);
        }
    }
    ~OverrideGuard() {
        if (m_entry == Connection) {
            hxplat::testing::ClearTcpPeerOwnerOverride();
        } else {
            hxplat::testing::ClearTcpListenerOwnerOverride();
        }
    }
    Entry m_entry;
};

// What the owner check says of this very process.
std::string OurProcess() {
    DWORD session = 0;
    EXPECT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
    const std::string where =
        "pid " + std::to_string(::GetCurrentProcessId()) + ", session " + std::to_string(session);
    return session == 0 ? where : where + ", our user";
}

std::string ByListener(const std::string& owner, const std::string& listener) {
    return owner + " (listener " + listener + " of a connection with no owner)";
}

enum class Listening { Loopback, Any, DualStack };

// A listener of this process, one connection to it, accepted or not.
struct Link {
    explicit Link(boost::asio::io_context& io) : acceptor(io), client(io), accepted(io) {}
    bool Listen(Listening how) {
        boost::system::error_code error;
        const tcp::endpoint at = how == Listening::DualStack ? tcp::endpoint(tcp::v6(), 0)
                                 : how == Listening::Any     ? tcp::endpoint(tcp::v4(), 0)
                                                             : kAnyLoopbackPort;
        acceptor.open(at.protocol(), error);
        if (error) return false;
        if (how == Listening::DualStack) acceptor.set_option(boost::asio::ip::v6_only(false), error);
        if (!error) acceptor.bind(at, error);
        if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
        if (error) return false;
        port = acceptor.local_endpoint().port();
        client.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port), error);
        return !error;
    }
    hxplat::TcpPeerOwner OwnerOfFarEnd() {
        return hxplat::LoopbackPeerOwner(kLoopback, client.local_endpoint().port(), kLoopback, port);
    }
    std::string NoListener() const { return "pid 0, and no listener of port " + std::to_string(port) + " with an owner"; }

    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket accepted;
    std::uint16_t port = 0;
};

class PeerOwner : public ::testing::Test {
protected:
    boost::asio::io_context io;
    Link link{io};
};

// Same process, so same session and same user: trusted whenever the tables
// name the owner at all.
TEST_F(PeerOwner, OurOwnListenerAsTheTableNamesIt) {
    ASSERT_TRUE(link.Listen(Listening::Loopback));
    link.acceptor.accept(link.accepted);
    const hxplat::TcpPeerOwner owner = link.OwnerOfFarEnd();
    if (owner.description == link.NoListener()) {
        EXPECT_EQ(owner.verdict, Verdict::Unknown);
        std::printf("the TCP tables name no owner here (pid 0): the connection is refused\n");
    } else {
        EXPECT_EQ(owner.verdict, Verdict::Trusted);
        EXPECT_EQ(owner.description, OurProcess());
    }
}

TEST_F(PeerOwner, SeamNamesTheOwningProcess) {
    ASSERT_TRUE(link.Listen(Listening::Loopback));
    link.acceptor.accept(link.accepted);
    const std::string listener = "127.0.0.1:" + std::to_string(link.port);
    const struct {
        const char* name;
        std::uint32_t connection;
        bool listenerNamed;
        std::uint32_t listener;
        Verdict verdict;
        std::string description;  // empty: checked below
    } cases[] = {
        {"ConnectionOurs", ::GetCurrentProcessId(), true, 0, Verdict::Trusted, OurProcess()},
        // A process that owns the row is judged alone, whoever listens.
        {"ConnectionOursListenerGone", ::GetCurrentProcessId(), true, kNoSuchProcess, Verdict::Trusted, OurProcess()},
        {"NoOwnerListenerOurs", 0, true, ::GetCurrentProcessId(), Verdict::Trusted,
         ByListener(OurProcess(), listener)},
        {"NoOwnerListenerWithoutOne", 0, true, 0, Verdict::Unknown, "pid 0, and no listener of port " +
                                                                        std::to_string(link.port) + " with an owner"},
        {"NoOwnerListenerNoSuchProcess", 0, true, kNoSuchProcess, Verdict::Unknown, ""},
        {"NoSuchProcess", kNoSuchProcess, false, 0, Verdict::Unknown, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverrideGuard connection(OverrideGuard::Connection, c.connection);
        std::unique_ptr<OverrideGuard> listenerGuard;
        if (c.listenerNamed) listenerGuard.reset(new OverrideGuard(OverrideGuard::Listener, c.listener));
        const hxplat::TcpPeerOwner owner = link.OwnerOfFarEnd();
        EXPECT_EQ(owner.verdict, c.verdict) << owner.description;
        if (!c.description.empty()) {
            EXPECT_EQ(owner.description, c.description);
            continue;
        }
        // No such process: neither its session nor its user can be learnt.
        EXPECT_EQ(owner.description.rfind("pid 2147483644, session ", 0), 0u) << owner.description;
        EXPECT_NE(owner.description.find("unknown (error "), std::string::npos) << owner.description;
    }
}

// A connection not accepted yet, or whose owner has gone, is judged by the
// listener row of its port: found in the IPv4 table, or in the IPv6 one for a
// dual-stack listener, and named as it was found.
TEST(PeerOwnerListener, ConnectionWithoutOwnerIsJudgedByItsListener) {
    boost::asio::io_context io;
    const struct {
        const char* name;
        Listening how;
        const char* address;
    } cases[] = {{"Loopback", Listening::Loopback, "127.0.0.1"},
                 {"AnyAddress", Listening::Any, "0.0.0.0"},
                 {"DualStack", Listening::DualStack, "[::]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(io);
        if (!link.Listen(c.how)) {
            std::printf("%s: no such listener here\n", c.name);
            continue;
        }
        OverrideGuard connection(OverrideGuard::Connection, 0);
        OverrideGuard listener(OverrideGuard::Listener, ::GetCurrentProcessId());
        const hxplat::TcpPeerOwner owner = link.OwnerOfFarEnd();
        if (owner.description.rfind("no connection from port", 0) == 0) {
            // The tables leave out what their system does not show them.
            std::printf("%s: the TCP tables do not list the connection: %s\n", c.name, owner.description.c_str());
            EXPECT_EQ(owner.verdict, Verdict::Unknown);
            continue;
        }
        EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
        EXPECT_EQ(owner.description, ByListener(OurProcess(), std::string(c.address) + ":" + std::to_string(link.port)));
    }
}

TEST_F(PeerOwner, ConnectionNotInTheTableHasNoOwner) {
    ASSERT_TRUE(link.Listen(Listening::Loopback));
    link.acceptor.accept(link.accepted);
    tcp::socket idle(io);
    idle.open(tcp::v4());
    idle.bind(kAnyLoopbackPort);
    const std::uint16_t ours = idle.local_endpoint().port();
    OverrideGuard guard(OverrideGuard::Connection, ::GetCurrentProcessId());
    OverrideGuard listener(OverrideGuard::Listener, ::GetCurrentProcessId());
    const hxplat::TcpPeerOwner owner = hxplat::LoopbackPeerOwner(kLoopback, ours, kLoopback, link.port);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description, "no connection from port " + std::to_string(link.port) + " to port " +
                                     std::to_string(ours) + " in the TCP table");
}

}  // namespace
