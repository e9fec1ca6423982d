// The owner of the far end of real loopback connections, as the system's TCP
// tables and the owning process name it: the connection's row, or, when no
// process owns that row, the listener learnt before the connect, as long as
// the same process still holds it. Under Wine the tables name no owning
// process (pid 0), so the seams name processes there, for the process
// question to judge for real.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/ProcessOwner.h"
#include "testing/Recording.h"

namespace {

using boost::asio::ip::tcp;
using hxplat::OwnerClass;
using Verdict = hxplat::TcpPeerOwner::Verdict;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kNoSuchProcess = 0x7FFFFFFC;

const tcp::endpoint kAnyLoopbackPort(boost::asio::ip::make_address_v4("127.0.0.1"), 0);

// Each seam for the life of the guard.
struct OverrideGuard {
    enum Entry { Connection, Listener };
    OverrideGuard(Entry entry, std::uint32_t id) : m_entry(entry) { Set(id); }
    void Set(std::uint32_t id) {
        if (m_entry == Connection) {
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

std::string OurProcess() { return "pid " + std::to_string(::GetCurrentProcessId()) + ", our user"; }

std::string ByListener(const std::string& owner, const std::string& listener) {
    return owner + " (listener " + listener + " of a socket its owner has not accepted)";
}

// Another process of our own user, held suspended for the life of the object.
struct OtherProcess {
    OtherProcess() {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = std::wstring(L"\"") + self + L"\" --gtest_list_tests";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &info)) {
            ::CloseHandle(info.hThread);
        } else {
            info.hProcess = nullptr;
        }
    }
    ~OtherProcess() {
        if (info.hProcess == nullptr) return;
        ::TerminateProcess(info.hProcess, 0);
        ::WaitForSingleObject(info.hProcess, 5000);
        ::CloseHandle(info.hProcess);
    }
    bool started() const { return info.hProcess != nullptr; }
    std::uint32_t pid() const { return info.dwProcessId; }
    PROCESS_INFORMATION info{};
};

enum class Listening { Loopback, Any, DualStack };

// A listener of this process and one connection to it, the listener learnt
// just before the connect as the module does.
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
        return true;
    }
    bool Connect() {
        learnt = hxplat::AgentListener(kLoopback, port);
        boost::system::error_code error;
        client.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port), error);
        return !error;
    }
    hxplat::TcpPeerOwner OwnerOfFarEnd() {
        return hxplat::LoopbackPeerOwner(learnt, kLoopback, client.local_endpoint().port(), kLoopback, port);
    }
    std::string Listener() const { return "127.0.0.1:" + std::to_string(port); }

    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket accepted;
    std::uint16_t port = 0;
    hxplat::ListenerFacts learnt;
};

// Same process, so same user: trusted whenever the tables name the owner at all.
TEST(PeerOwner, OurOwnListenerAsTheTableNamesIt) {
    boost::asio::io_context io;
    Link link(io);
    ASSERT_TRUE(link.Listen(Listening::Loopback));
    ASSERT_TRUE(link.Connect());
    link.acceptor.accept(link.accepted);
    const hxplat::TcpPeerOwner owner = link.OwnerOfFarEnd();
    if (owner.verdict == Verdict::Unknown) {
        EXPECT_EQ(owner.description,
                  "a socket its owner has not accepted, and no listener on " + link.Listener() + " before the connect");
        std::printf("the TCP tables name no owner here (pid 0): the connection is refused\n");
    } else {
        EXPECT_EQ(owner.verdict, Verdict::Trusted);
        EXPECT_EQ(owner.description, OurProcess());
    }
}

// The seams name the process of the connection's row and of the listener's,
// the listener's as it was before the connect and as it is at the check.
TEST(PeerOwner, SeamsNameTheOwningProcesses) {
    OtherProcess other;
    ASSERT_TRUE(other.started());
    const std::uint32_t ours = ::GetCurrentProcessId();
    const std::string otherProcess = "pid " + std::to_string(other.pid()) + ", our user";
    const struct {
        const char* name;
        std::uint32_t connection;
        std::uint32_t listenerAtConnect;
        std::uint32_t listenerNow;
        Verdict verdict;
        std::string description;  // the start of it
    } cases[] = {
        {"ConnectionOurs", ours, 0, 0, Verdict::Trusted, OurProcess()},
        // A process that owns the row is judged alone, whoever listens.
        {"ConnectionOursListenerGone", ours, kNoSuchProcess, kNoSuchProcess, Verdict::Trusted, OurProcess()},
        {"NoOwnerListenerOurs", 0, ours, ours, Verdict::Trusted, ""},
        {"NoOwnerListenerWithoutOne", 0, 0, ours, Verdict::Unknown,
         "a socket its owner has not accepted, and no listener on "},
        {"NoOwnerListenerNoSuchProcess", 0, kNoSuchProcess, ours, Verdict::Unknown,
         "a socket its owner has not accepted, listener unknown before the connect: pid 2147483644, cannot be asked"},
        // Another process took the port between the connect and the check.
        {"NoOwnerListenerChanged", 0, ours, other.pid(), Verdict::Unknown, ""},
        {"NoOwnerListenerGoneSince", 0, ours, 0, Verdict::Unknown, ""},
        {"NoSuchProcess", kNoSuchProcess, 0, 0, Verdict::Unknown, "pid 2147483644, cannot be asked (error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        Link link(io);
        ASSERT_TRUE(link.Listen(Listening::Loopback));
        OverrideGuard connection(OverrideGuard::Connection, c.connection);
        OverrideGuard listener(OverrideGuard::Listener, c.listenerAtConnect);
        ASSERT_TRUE(link.Connect());
        link.acceptor.accept(link.accepted);
        listener.Set(c.listenerNow);
        const hxplat::TcpPeerOwner owner = link.OwnerOfFarEnd();
        EXPECT_EQ(owner.verdict, c.verdict) << owner.description;
        std::string expected = c.description;
        if (std::string(c.name) == "NoOwnerListenerOurs") expected = ByListener(OurProcess(), link.Listener());
        if (std::string(c.name) == "NoOwnerListenerChanged")
            expected = "a socket its owner has not accepted, and the listener " + link.Listener() + " (pid " +
                       std::to_string(ours) + ") it came through has gone; " + link.Listener() + " is another (" +
                       otherProcess + ")";
        if (std::string(c.name) == "NoOwnerListenerGoneSince")
            expected = "a socket its owner has not accepted, and no listener on " + link.Listener();
        EXPECT_EQ(owner.description.compare(0, expected.size(), expected), 0) << owner.description;
    }
}

// The listener a connection reaches is found in the IPv4 table, or in the
// IPv6 one for a dual-stack listener, and named as it was found.
TEST(PeerOwnerListener, RealListenerIsFoundOnEachAddress) {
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
        ASSERT_TRUE(link.Listen(c.how)) << c.name;
        // The seam names an owner only for a row the table holds.
        OverrideGuard listener(OverrideGuard::Listener, ::GetCurrentProcessId());
        const hxplat::ListenerFacts facts = hxplat::AgentListener(kLoopback, link.port);
        ASSERT_EQ(facts.kind, hxplat::ListenerFacts::Kind::Found) << facts.failure;
        EXPECT_EQ(facts.local, std::string(c.address) + ":" + std::to_string(link.port));
        // Before the connect only the process is identified; its user is asked once needed.
        EXPECT_EQ(facts.owner.name, "pid " + std::to_string(::GetCurrentProcessId()));
        EXPECT_EQ(facts.identity.process, ::GetCurrentProcessId());
        EXPECT_NE(facts.identity.processStart, 0u);
        // Not accepted, no owner on the connection's row: judged by that listener.
        OverrideGuard connection(OverrideGuard::Connection, 0);
        ASSERT_TRUE(link.Connect());
        const hxplat::TcpPeerOwner owner = link.OwnerOfFarEnd();
        EXPECT_EQ(owner.verdict, Verdict::Trusted) << owner.description;
        EXPECT_EQ(owner.description,
                  ByListener(OurProcess(), std::string(c.address) + ":" + std::to_string(link.port)));
    }
    // No listener on a port: none found.
    tcp::socket idle(io);
    idle.open(tcp::v4());
    idle.bind(kAnyLoopbackPort);
    OverrideGuard listener(OverrideGuard::Listener, ::GetCurrentProcessId());
    EXPECT_EQ(hxplat::AgentListener(kLoopback, idle.local_endpoint().port()).kind, hxplat::ListenerFacts::Kind::None);
}

TEST(PeerOwner, ConnectionNotInTheTableHasNoOwner) {
    boost::asio::io_context io;
    Link link(io);
    ASSERT_TRUE(link.Listen(Listening::Loopback));
    ASSERT_TRUE(link.Connect());
    link.acceptor.accept(link.accepted);
    tcp::socket idle(io);
    idle.open(tcp::v4());
    idle.bind(kAnyLoopbackPort);
    const std::uint16_t ours = idle.local_endpoint().port();
    OverrideGuard guard(OverrideGuard::Connection, ::GetCurrentProcessId());
    OverrideGuard listener(OverrideGuard::Listener, ::GetCurrentProcessId());
    const hxplat::TcpPeerOwner owner = hxplat::LoopbackPeerOwner(link.learnt, kLoopback, ours, kLoopback, link.port);
    EXPECT_EQ(owner.verdict, Verdict::Unknown);
    EXPECT_EQ(owner.description, "no connection from port " + std::to_string(link.port) + " to port " +
                                     std::to_string(ours) + " in the TCP table");
}

// The process question: the process is opened, its start time taken and
// checked against the table's read, then its user learnt.
TEST(ProcessOwner, AsksTheProcessTheTableNamed) {
    OtherProcess other;
    ASSERT_TRUE(other.started());
    const std::uint64_t now = hxplat::win32::SystemTimeNow();
    const hxplat::win32::ProcessFacts self = hxplat::win32::AskProcess(::GetCurrentProcessId(), now);
    ASSERT_TRUE(self.known) << self.owner.name;
    EXPECT_EQ(self.owner.kind, OwnerClass::OurUser);
    EXPECT_EQ(self.owner.name, OurProcess());
    const hxplat::win32::ProcessFacts child = hxplat::win32::AskProcess(other.pid(), now + 1);
    ASSERT_TRUE(child.known) << child.owner.name;
    EXPECT_EQ(child.owner.kind, OwnerClass::OurUser);
    EXPECT_GE(child.start, self.start);
    // Named by a table read before it started: its pid was another's then.
    const hxplat::win32::ProcessFacts reused = hxplat::win32::AskProcess(other.pid(), child.start);
    EXPECT_FALSE(reused.known);
    EXPECT_EQ(reused.owner.kind, OwnerClass::Unknown);
    EXPECT_EQ(reused.owner.name, "pid " + std::to_string(other.pid()) + ", a process started after the table named it");
    const hxplat::win32::ProcessFacts unasked = hxplat::win32::AskProcess(other.pid(), now + 1, false);
    EXPECT_TRUE(unasked.known);
    EXPECT_EQ(unasked.start, child.start);
    EXPECT_EQ(unasked.owner.kind, OwnerClass::Unknown);
    EXPECT_EQ(unasked.owner.name, "pid " + std::to_string(other.pid()));
    const hxplat::win32::ProcessFacts none = hxplat::win32::AskProcess(kNoSuchProcess, now);
    EXPECT_FALSE(none.known);
    EXPECT_EQ(none.owner.name.rfind("pid 2147483644, cannot be asked (error ", 0), 0u) << none.owner.name;
    const hxplat::win32::ProcessFacts idle = hxplat::win32::AskProcess(0, now);
    EXPECT_FALSE(idle.known);
    EXPECT_EQ(idle.owner.name, "pid 0, no owning process");
}

struct Sid {
    explicit Sid(const wchar_t* text) { ::ConvertStringSidToSidW(text, &sid); }
    ~Sid() {
        if (sid != nullptr) ::LocalFree(sid);
    }
    PSID sid = nullptr;
};

// Only LocalSystem and our own user count; any other user, in session 0 or
// not, and the lesser service accounts do not.
TEST(ProcessOwner, ClassifiesTheTokensUser) {
    const Sid ours(L"S-1-5-21-1004336348-1177238915-682003330-1000");
    const struct {
        const wchar_t* sid;
        OwnerClass kind;
    } cases[] = {
        {L"S-1-5-18", OwnerClass::System},
        {L"S-1-5-21-1004336348-1177238915-682003330-1000", OwnerClass::OurUser},
        {L"S-1-5-21-1004336348-1177238915-682003330-1001", OwnerClass::OtherUser},
        {L"S-1-5-19", OwnerClass::OtherUser},  // LocalService
        {L"S-1-5-20", OwnerClass::OtherUser},  // NetworkService
        {L"S-1-5-32-544", OwnerClass::OtherUser},
    };
    ASSERT_NE(ours.sid, nullptr);
    for (const auto& c : cases) {
        const Sid user(c.sid);
        ASSERT_NE(user.sid, nullptr);
        EXPECT_EQ(hxplat::win32::ClassifyUser(user.sid, ours.sid), c.kind);
    }
    const Sid system(L"S-1-5-18");
    EXPECT_EQ(hxplat::win32::ClassifyUser(system.sid, nullptr), OwnerClass::System);
    EXPECT_TRUE(hxplat::win32::IsLocalSystemAccount(L"LocalSystem"));
    EXPECT_TRUE(hxplat::win32::IsLocalSystemAccount(L"localsystem"));
    EXPECT_FALSE(hxplat::win32::IsLocalSystemAccount(L"NT AUTHORITY\\LocalService"));
    EXPECT_FALSE(hxplat::win32::IsLocalSystemAccount(L".\\alice"));
    EXPECT_FALSE(hxplat::win32::IsLocalSystemAccount(L""));
}

}  // namespace
