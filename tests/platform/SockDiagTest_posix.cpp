// The kernel's sock_diag answers as the module reads them, and the rule that
// judges the agent's end of our connection by them, on answers made up here:
// kernels that name the uid of a socket nobody holds and kernels that print 0.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SockDiag.h"

namespace {

using hxplat::posix::DiagAnswer;
using hxplat::posix::DiagSocket;
using hxplat::posix::SocketEnds;
using Kind = DiagAnswer::Kind;
using Verdict = hxplat::TcpPeerOwner::Verdict;

// Checks the road from raw netlink bytes to a verdict in stages: DiagRequest builds the question,
// ParseDiagReply turns reply bytes into a DiagAnswer, EndFromDiag and ListenerFromDiag turn
// answers into facts, and JudgeAgentEnd decides on them. The reply tests assemble whole messages,
// while the rule tests start from ready DiagAnswers, so neither talks to a kernel. The last test
// covers naming a uid inside a user namespace and reading a uid map. Addresses and ports are held
// in host order here and swapped only in the messages.
constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kSequence = 7;
// The agent's end comes first and ours second, since the question is about the agent's socket: its
// port 62722 must travel as the source and our 40000 as the destination.
const SocketEnds kEnds{kLoopback, 62722, kLoopback, 40000};

// ---------------------------------------------------------------------------
// The request

TEST(SockDiagRequest, NamesTheOneSocketByItsEnds) {
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family);
        const std::vector<unsigned char> bytes = hxplat::posix::DiagRequest(family, kEnds, kSequence);
        // Mirrors the wire layout: a 16-byte header directly followed by the 56-byte request, 72
        // bytes with no padding between, so the bytes can be copied over it whole.
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } m;
        ASSERT_EQ(bytes.size(), sizeof m);
        std::memcpy(&m, bytes.data(), sizeof m);
        EXPECT_EQ(m.header.nlmsg_len, sizeof m);
        EXPECT_EQ(m.header.nlmsg_type, SOCK_DIAG_BY_FAMILY);
        // A dump would walk every socket of the machine.
        EXPECT_EQ(m.header.nlmsg_flags, NLM_F_REQUEST);
        EXPECT_EQ(m.header.nlmsg_seq, kSequence);
        EXPECT_EQ(m.request.sdiag_family, family);
        EXPECT_EQ(m.request.sdiag_protocol, IPPROTO_TCP);
        EXPECT_EQ(ntohs(m.request.id.idiag_sport), 62722);
        EXPECT_EQ(ntohs(m.request.id.idiag_dport), 40000);
        // Both cookie words at INET_DIAG_NOCOOKIE tell the kernel to match by the ends alone; any
        // other value would have to equal the cookie of the socket.
        EXPECT_EQ(m.request.id.idiag_cookie[0], INET_DIAG_NOCOOKIE);
        EXPECT_EQ(m.request.id.idiag_cookie[1], INET_DIAG_NOCOOKIE);
        const std::uint32_t v4[4] = {htonl(kLoopback), 0, 0, 0};
        const std::uint32_t mapped[4] = {0, 0, htonl(0xFFFF), htonl(kLoopback)};
        const std::uint32_t* want = family == AF_INET ? v4 : mapped;
        EXPECT_EQ(std::memcmp(m.request.id.idiag_src, want, 16), 0);
        EXPECT_EQ(std::memcmp(m.request.id.idiag_dst, want, 16), 0);
    }
}

// ---------------------------------------------------------------------------
// The reply

std::vector<unsigned char> Message(std::uint16_t type, std::uint32_t sequence, const void* body, std::size_t size) {
    nlmsghdr header{};
    // The length counts header and body without padding, as netlink defines it; a 2-byte body
    // gives 18 while the buffer below is rounded up to 20.
    header.nlmsg_len = static_cast<std::uint32_t>(sizeof header + size);
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    // Padding to the 4-byte netlink boundary lets messages be joined with operator+ and the next
    // header still be found where a reader looks for it.
    std::vector<unsigned char> bytes(NLMSG_ALIGN(header.nlmsg_len), 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, body, size);
    return bytes;
}

// Netlink carries errno negated, so ENOENT goes out as -ENOENT; 0 stays 0 and is an
// acknowledgement rather than an error.
std::vector<unsigned char> Error(int error, std::uint32_t sequence = kSequence) {
    nlmsgerr e{};
    e.error = -error;
    return Message(NLMSG_ERROR, sequence, &e, sizeof e);
}

std::vector<unsigned char> Socket(int family, unsigned state, std::uint32_t uid, std::uint32_t inode,
                                  std::uint32_t sequence = kSequence) {
    inet_diag_msg m{};
    m.idiag_family = static_cast<std::uint8_t>(family);
    m.idiag_state = static_cast<std::uint8_t>(state);
    m.idiag_uid = uid;
    m.idiag_inode = inode;
    m.id.idiag_sport = htons(62722);
    if (family == AF_INET) {
        m.id.idiag_src[0] = htonl(kLoopback);
    } else if (family == AF_INET6 && state != hxplat::posix::kTcpListen) {
        // A listening IPv6 socket keeps the all-zero address and is expected to read as
        // [::]:62722; in other states it gets the mapped loopback address, split over the last two
        // words.
        m.id.idiag_src[2] = htonl(0xFFFF);
        m.id.idiag_src[3] = htonl(kLoopback);
    }
    return Message(SOCK_DIAG_BY_FAMILY, sequence, &m, sizeof m);
}

std::vector<unsigned char> operator+(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Shortens the bytes but not the length in the header, so the message claims more than arrived.
// drop must not exceed the size, or the unsigned subtraction wraps.
std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

struct ReplyCase {
    const char* name;
    std::vector<unsigned char> reply;
    Kind kind;
    DiagSocket socket;
    const char* failure;
};

// GoogleTest finds this overload by argument type; without it a failing case would be shown as a
// dump of its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class SockDiagReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SockDiagReply, IsReadAsTheKernelMeantIt) {
    const ReplyCase& c = GetParam();
    const DiagAnswer answer = hxplat::posix::ParseDiagReply(c.reply.data(), c.reply.size(), kSequence);
    // Nothing after this makes sense for the wrong kind, so it ends the test here; the parser's
    // own failure text is printed to say why.
    ASSERT_EQ(static_cast<int>(answer.kind), static_cast<int>(c.kind)) << answer.failure;
    EXPECT_EQ(answer.failure, c.failure);
    if (c.kind != Kind::Found) return;
    EXPECT_EQ(answer.socket.state, c.socket.state);
    EXPECT_EQ(answer.socket.uid, c.socket.uid);
    EXPECT_EQ(answer.socket.inode, c.socket.inode);
    EXPECT_EQ(answer.socket.local, c.socket.local);
}

const char* const kUnreadable = "sock_diag: a reply the module cannot read";

// Acknowledgements, no-ops and messages with another sequence number are stepped over until one
// answers. In AnswerToAnotherRequestSkipped the first message carries 8 and uid 65534 and is
// passed over, so uid 0 and inode 6 come from the second. A whole socket message is 88 bytes:
// CutInTheHeader drops 76 and leaves 12, less than a header, while CutInTheBody leaves 80, with
// the body incomplete.
const ReplyCase kReplyCases[] = {
    {"HeldIpv4", Socket(AF_INET, 1, 0, 4711), Kind::Found, {1, 0, 4711, "127.0.0.1:62722"}, ""},
    {"MappedIpv6", Socket(AF_INET6, 1, 1000, 9), Kind::Found, {1, 1000, 9, "[::ffff:127.0.0.1]:62722"}, ""},
    {"DualStackListener", Socket(AF_INET6, 10, 0, 3), Kind::Found, {10, 0, 3, "[::]:62722"}, ""},
    {"NobodyHoldsIt", Socket(AF_INET, 5, 0, 0), Kind::Found, {5, 0, 0, "127.0.0.1:62722"}, ""},
    {"NoSuchSocket", Error(ENOENT), Kind::NoSuchSocket, {}, ""},
    {"OtherError", Error(EACCES), Kind::Failed, {}, "sock_diag: Permission denied"},
    {"AcknowledgementThenSocket",
     Error(0) + Socket(AF_INET, 1, 12, 13),
     Kind::Found,
     {1, 12, 13, "127.0.0.1:62722"},
     ""},
    {"AnswerToAnotherRequestSkipped",
     Socket(AF_INET, 1, 65534, 5, kSequence + 1) + Socket(AF_INET, 1, 0, 6),
     Kind::Found,
     {1, 0, 6, "127.0.0.1:62722"},
     ""},
    {"OnlyAnotherRequestsAnswer", Socket(AF_INET, 1, 0, 6, kSequence + 1), Kind::Failed, {}, kUnreadable},
    {"Empty", {}, Kind::Failed, {}, kUnreadable},
    {"CutInTheHeader", Cut(Socket(AF_INET, 1, 0, 6), sizeof(inet_diag_msg) + 4), Kind::Failed, {}, kUnreadable},
    {"CutInTheBody", Cut(Socket(AF_INET, 1, 0, 6), 8), Kind::Failed, {}, kUnreadable},
    {"ErrorCutShort", Message(NLMSG_ERROR, kSequence, "\xfe\xff", 2), Kind::Failed, {}, kUnreadable},
    {"UnknownFamily", Socket(AF_UNIX, 1, 0, 6), Kind::Failed, {}, kUnreadable},
    {"NoopThenSocket",
     Message(NLMSG_NOOP, kSequence, "", 0) + Socket(AF_INET, 1, 0, 1),
     Kind::Found,
     {1, 0, 1, "127.0.0.1:62722"},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, SockDiagReply, ::testing::ValuesIn(kReplyCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(SockDiagReplyLength, ALengthBeyondWhatArrivedIsNotRead) {
    std::vector<unsigned char> reply = Socket(AF_INET, 1, 0, 6);
    nlmsghdr header;
    std::memcpy(&header, reply.data(), sizeof header);
    // The header now claims 152 bytes where 88 arrived; believing it would read past the buffer.
    header.nlmsg_len += 64;
    std::memcpy(reply.data(), &header, sizeof header);
    EXPECT_EQ(hxplat::posix::ParseDiagReply(reply.data(), reply.size(), kSequence).kind, Kind::Failed);
    // A length below the 16-byte header leaves no room for a body, and subtracting the header from
    // it unsigned would give a huge size.
    header.nlmsg_len = 3;
    std::memcpy(reply.data(), &header, sizeof header);
    EXPECT_EQ(hxplat::posix::ParseDiagReply(reply.data(), reply.size(), kSequence).kind, Kind::Failed);
}

// ---------------------------------------------------------------------------
// The rule

DiagAnswer Found(unsigned state, std::uint32_t uid, std::uint32_t inode, const char* local = "127.0.0.1:62722") {
    // An inode of 0 marks a socket no process holds, whatever uid comes with it; a nonzero inode
    // makes the uid the holder's.
    DiagAnswer a;
    a.kind = Kind::Found;
    a.socket = {state, uid, inode, local};
    return a;
}

DiagAnswer Missing() {
    DiagAnswer a;
    a.kind = Kind::NoSuchSocket;
    return a;
}

DiagAnswer Failed(const char* why) {
    DiagAnswer a;
    a.failure = why;
    return a;
}

constexpr std::uint32_t kOurUid = 1000;
constexpr unsigned kSynRecv = 3, kFinWait2 = 5, kTimeWait = 6, kCloseWait = 8;

// With the overflow uid 65534 given as mapped, that number is an ordinary other user here, so the
// rule cases expect Untrusted and plain "uid 65534".
hxplat::SocketOwner NameInTheInitialNamespace(std::uint32_t uid) {
    return hxplat::posix::NameUid(uid, kOurUid, 65534, true);
}

const SocketEnds kListenerEnds{kLoopback, 62722, kLoopback, 0};

// The kernel's answers through the facts they give to the rule: the end's
// answer, and the listener's, the same before the connect and after it.
struct RuleCase {
    const char* name;
    DiagAnswer peer;
    DiagAnswer listener;
    // True just where the end is unheld and a listener was known before the connect; in the other
    // rows asking again could change nothing.
    bool listenerAsked;
    Verdict verdict;
    const char* description;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PeerRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PeerRule, JudgesTheAgentsEnd) {
    const RuleCase& c = GetParam();
    bool asked = false;
    const hxplat::ListenerFacts atConnect =
        hxplat::posix::ListenerFromDiag(c.listener, NameInTheInitialNamespace, kListenerEnds);
    // Our own end is always reported as found, so a missing agent's end counts as gone and not as
    // a kernel without diagnostics.
    const hxplat::EndFacts end = hxplat::posix::EndFromDiag(
        c.peer, [] { return Found(1, kOurUid, 99); }, NameInTheInitialNamespace, kEnds);
    const hxplat::TcpPeerOwner owner = hxplat::JudgeAgentEnd(end, atConnect, [&] {
        asked = true;
        return atConnect;
    });
    EXPECT_EQ(owner.verdict, c.verdict) << owner.description;
    EXPECT_EQ(owner.description, c.description);
    EXPECT_EQ(asked, c.listenerAsked);
}

const DiagAnswer kRootListener = Found(10, 0, 50);
const DiagAnswer kForeignListener = Found(10, 65534, 51, "0.0.0.0:62722");

// In the held rows the listener would give the opposite verdict, which shows that it is not used.
// QueuedNamedUidAtRootsListener has uid 65534 with inode 0: the uid is ignored, state 1 reads as
// not accepted, and root's listener makes it Trusted. KernelAnsweredWithTheListener has inode 50,
// yet state 10 is a listener and no connection, so the end counts as gone.
const RuleCase kRuleCases[] = {
    {"HeldByRoot", Found(1, 0, 7), kForeignListener, false, Verdict::Trusted, "uid 0"},
    {"HeldByUs", Found(1, kOurUid, 7), kForeignListener, false, Verdict::Trusted, "uid 1000"},
    {"HeldByAnother", Found(1, 65534, 7), kRootListener, false, Verdict::Untrusted, "uid 65534"},
    {"HeldByAnotherEvenAfterItsClose", Found(kCloseWait, 1001, 7), kRootListener, false, Verdict::Untrusted,
     "uid 1001"},
    // Kernels that book a socket nobody holds to uid 0 must not make it root's.
    {"QueuedUidZeroAtAForeignListener", Found(1, 0, 0), kForeignListener, true, Verdict::Untrusted,
     "uid 65534 (listener 0.0.0.0:62722 of a socket its owner has not accepted)"},
    {"QueuedNamedUidAtRootsListener", Found(1, 65534, 0), kRootListener, true, Verdict::Trusted,
     "uid 0 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"HalfOpenAtRootsListener", Found(kSynRecv, 0, 0), kRootListener, true, Verdict::Trusted,
     "uid 0 (listener 127.0.0.1:62722 of a socket its owner has not accepted)"},
    {"QueuedAtOurListener", Found(1, 0, 0), Found(10, kOurUid, 52, "[::]:62722"), true, Verdict::Trusted,
     "uid 1000 (listener [::]:62722 of a socket its owner has not accepted)"},
    {"ClosedAtRootsListener", Found(kFinWait2, 0, 0), kRootListener, true, Verdict::Trusted,
     "uid 0 (listener 127.0.0.1:62722 of a socket already closed by its owner)"},
    {"TimeWaitAtAForeignListener", Found(kTimeWait, 0, 0), kForeignListener, true, Verdict::Untrusted,
     "uid 65534 (listener 0.0.0.0:62722 of a socket already closed by its owner)"},
    // With no listener before the connect there is none to compare with.
    {"QueuedWithNoListener", Found(1, 0, 0), Missing(), false, Verdict::Unknown,
     "a socket its owner has not accepted, and no listener on 127.0.0.1:62722 before the connect"},
    {"ClosedWithNoListener", Found(kFinWait2, 0, 0), Missing(), false, Verdict::Unknown,
     "a socket already closed by its owner, and no listener on 127.0.0.1:62722 before the connect"},
    // A listener's answer that is no listener, or that no process holds, names nobody.
    {"ListenerAnswerIsAConnection", Found(1, 0, 0), Found(1, 0, 9), false, Verdict::Unknown,
     "a socket its owner has not accepted, and no listener on 127.0.0.1:62722 before the connect"},
    {"ListenerAnswerHeldByNobody", Found(1, 0, 0), Found(10, 0, 0), false, Verdict::Unknown,
     "a socket its owner has not accepted, and no listener on 127.0.0.1:62722 before the connect"},
    {"ListenerCannotBeAsked", Found(1, 0, 0), Failed("sock_diag: Out of memory"), false, Verdict::Unknown,
     "a socket its owner has not accepted, listener unknown before the connect: sock_diag: Out of memory"},
    // The far end is gone: whoever listens now proves nothing about who held it.
    {"NoSuchConnection", Missing(), kRootListener, false, Verdict::Unknown,
     "no socket 127.0.0.1:62722 connected to 127.0.0.1:40000"},
    {"KernelAnsweredWithTheListener", kRootListener, kRootListener, false, Verdict::Unknown,
     "no socket 127.0.0.1:62722 connected to 127.0.0.1:40000"},
    {"KernelCannotBeAsked", Failed("sock_diag: Protocol not supported"), kRootListener, false, Verdict::Unknown,
     "sock_diag: Protocol not supported"},
};

INSTANTIATE_TEST_SUITE_P(Table, PeerRule, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// A kernel without the TCP diagnostics handler answers ENOENT for every
// socket: asking for our own end, which surely exists, tells that apart from
// a far end that is gone.
TEST(PeerRuleDiagnostics, NoDiagnosticsHandlerIsToldApartFromNoSuchSocket) {
    const struct {
        const char* name;
        DiagAnswer ours;
        hxplat::EndFacts::Kind kind;
        const char* failure;
    } cases[] = {
        {"OurEndFound", Found(1, kOurUid, 99), hxplat::EndFacts::Kind::Gone,
         "no socket 127.0.0.1:62722 connected to 127.0.0.1:40000"},
        {"OurEndUnknownToo", Missing(), hxplat::EndFacts::Kind::Failed,
         "no TCP socket diagnostics in this kernel (sock_diag knows not even our own socket 127.0.0.1:40000; is "
         "tcp_diag available?)"},
        {"OurEndCannotBeAsked", Failed("sock_diag: Interrupted"), hxplat::EndFacts::Kind::Gone,
         "no socket 127.0.0.1:62722 connected to 127.0.0.1:40000"},
    };
    // Only when our own socket is unknown as well is the kernel blamed. A failed second question
    // proves nothing, so the first answer stands and the end is gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const hxplat::EndFacts end = hxplat::posix::EndFromDiag(
            Missing(),
            [&] {
                ++asked;
                return c.ours;
            },
            NameInTheInitialNamespace, kEnds);
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.failure, c.failure);
        EXPECT_EQ(asked, 1);
    }
    // The kernel answering with the listener has the handler: nothing more is asked.
    int asked = 0;
    hxplat::posix::EndFromDiag(
        kRootListener,
        [&] {
            ++asked;
            return Missing();
        },
        NameInTheInitialNamespace, kEnds);
    EXPECT_EQ(asked, 0);
}

// In a user namespace every user it does not map is shown as the overflow uid:
// named as such, never as a user of that number, and never trusted.
TEST(PeerRuleUids, UnmappedOwnerIsNamedAsSuch) {
    using hxplat::OwnerClass;
    const struct {
        std::uint32_t uid;
        std::uint32_t overflow;
        // Says whether the namespace really maps the overflow uid. With 65534 as overflow, uid
        // 65534 is OtherUser if mapped and Unmapped if not; with 65533 as overflow it is a plain
        // number again.
        bool overflowMapped;
        OwnerClass kind;
        const char* name;
    } cases[] = {
        {0, 65534, false, OwnerClass::System, "uid 0"},
        {kOurUid, 65534, false, OwnerClass::OurUser, "uid 1000"},
        {65534, 65534, true, OwnerClass::OtherUser, "uid 65534"},
        {65534, 65534, false, OwnerClass::Unmapped, "unmapped in this user namespace (shown as uid 65534)"},
        {65533, 65533, false, OwnerClass::Unmapped, "unmapped in this user namespace (shown as uid 65533)"},
        {65534, 65533, false, OwnerClass::OtherUser, "uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const hxplat::SocketOwner owner = hxplat::posix::NameUid(c.uid, kOurUid, c.overflow, c.overflowMapped);
        EXPECT_EQ(owner.kind, c.kind);
        EXPECT_EQ(owner.name, c.name);
    }
    const struct {
        const char* map;
        bool covers;
    } maps[] = {
        {"         0          0 4294967295\n", true},   // the initial namespace
        {"         0       1000          1\n", false},  // an unprivileged user's namespace
        {"0 100000 65536\n", true},
        {"0 0 1\n65534 65534 1\n", true},
        {"0 100000 65534\n", false},
        {"", true},
    };
    // A map line holds the first uid inside, the first uid outside and a count, and the inside
    // range matters here: from 0, a count of 65536 reaches 65535 and covers 65534, while a count
    // of 65534 ends at 65533. Later lines have to be tried too, as in the two-line map, and an
    // empty map counts as covering.
    for (const auto& m : maps) EXPECT_EQ(hxplat::posix::UidMapCovers(m.map, 65534), m.covers) << m.map;
    hxplat::EndFacts held;
    held.kind = hxplat::EndFacts::Kind::Held;
    held.owner = hxplat::posix::NameUid(65534, kOurUid, 65534, false);
    // A held end needs no listener, so empty facts do on both sides; the unmapped owner must come
    // through as Untrusted under its own wording.
    const hxplat::TcpPeerOwner owner =
        hxplat::JudgeAgentEnd(held, hxplat::ListenerFacts(), [] { return hxplat::ListenerFacts(); });
    EXPECT_EQ(owner.verdict, Verdict::Untrusted);
    EXPECT_EQ(owner.description, "unmapped in this user namespace (shown as uid 65534)");
}

}  // namespace
