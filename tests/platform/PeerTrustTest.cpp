// The trust rule as a pure function, the same on every OS: an end some process
// holds is its owner's; one nobody holds is judged by the listener learnt
// before the connect, and only while that same listener holds the port.
#include <string>

#include <gtest/gtest.h>

#include "platform/PeerTrust.h"

namespace {

using hxplat::EndFacts;
using hxplat::ListenerFacts;
using hxplat::OwnerClass;
using hxplat::SocketOwner;
using Verdict = hxplat::TcpPeerOwner::Verdict;

// Hand-built facts about the far end and its listener go into hxplat::JudgeAgentEnd, and the
// verdict, the exact description and the number of times the listener is asked again are checked.
// Small builders make the facts, Judge passes them in with a counting callback, and the tests
// cross them with the owners in kOwners. No socket is opened, so the outcome rests on the rule
// alone. The owner names must turn up unaltered in the descriptions.
const SocketOwner kSystem{OwnerClass::System, "uid 0"};
const SocketOwner kOurs{OwnerClass::OurUser, "uid 1000"};
const SocketOwner kOther{OwnerClass::OtherUser, "uid 65534"};
const SocketOwner kUnmapped{OwnerClass::Unmapped, "unmapped in this user namespace (shown as uid 65534)"};
const SocketOwner kUnknown{OwnerClass::Unknown, "pid 812, user unknown (error 5)"};

struct OwnerRow {
    const char* name;
    SocketOwner owner;
    Verdict verdict;
};

// A known foreign or unmapped user gives Untrusted, while a user that could not be determined
// gives Unknown, so a refusal still tells the two apart.
const OwnerRow kOwners[] = {
    {"System", kSystem, Verdict::Trusted},     {"OurUser", kOurs, Verdict::Trusted},
    {"OtherUser", kOther, Verdict::Untrusted}, {"Unmapped", kUnmapped, Verdict::Untrusted},
    {"Unknown", kUnknown, Verdict::Unknown},
};

// Socket, process and start time together are the listener's identity, compared before and after
// the connect; the owner is not part of it. Numbers left at 0 match when both sides leave them at
// 0.
ListenerFacts Listener(const SocketOwner& owner, std::uint64_t socket, std::uint32_t process = 0,
                       std::uint64_t start = 0, const char* local = "127.0.0.1:62722") {
    ListenerFacts facts;
    facts.kind = ListenerFacts::Kind::Found;
    facts.identity.socket = socket;
    facts.identity.process = process;
    facts.identity.processStart = start;
    facts.owner = owner;
    facts.local = local;
    return facts;
}

ListenerFacts NoListener() {
    ListenerFacts facts;
    facts.kind = ListenerFacts::Kind::None;
    facts.local = "127.0.0.1:62722";
    return facts;
}

// Only the failure text is set. The kind keeps its default, which the rule has to take as a failed
// lookup.
ListenerFacts ListenerFailed() {
    ListenerFacts facts;
    facts.failure = "the TCP table cannot be read (error 8)";
    return facts;
}

EndFacts Held(const SocketOwner& owner) {
    EndFacts end;
    end.kind = EndFacts::Kind::Held;
    end.owner = owner;
    return end;
}

// closed picks the wording of the description, not the verdict: false reads as not yet accepted,
// true as already closed.
EndFacts Unheld(bool closed) {
    EndFacts end;
    end.kind = EndFacts::Kind::Unheld;
    end.closed = closed;
    return end;
}

struct Judgement {
    hxplat::TcpPeerOwner owner;
    int listenerAsked = 0;
};

// The callback stands for asking who listens after the connect. It captures locals by reference,
// so it is valid only while this function runs, and the count shows whether the rule asked at all.
Judgement Judge(const EndFacts& end, const ListenerFacts& atConnect, const ListenerFacts& now) {
    Judgement j;
    j.owner = hxplat::JudgeAgentEnd(end, atConnect, [&] {
        ++j.listenerAsked;
        return now;
    });
    return j;
}

// A held end is its owner's, whoever listened or listens.
TEST(PeerTrust, HeldEndIsJudgedByItsOwnerAlone) {
    for (const OwnerRow& row : kOwners) {
        // The listener given as current has socket 9, unlike 7 and 8 here, so a rule that looked
        // at listeners would see a change. An end held by kOther stays Untrusted even with kSystem
        // listening.
        for (const ListenerFacts& listener : {Listener(kOther, 7), Listener(kSystem, 8), NoListener()}) {
            SCOPED_TRACE(row.name);
            const Judgement j = Judge(Held(row.owner), listener, Listener(kOther, 9));
            EXPECT_EQ(j.owner.verdict, row.verdict);
            EXPECT_EQ(j.owner.description, row.owner.name);
            EXPECT_EQ(j.listenerAsked, 0);
        }
    }
}

// An unheld end: the listener learnt before the connect decides, while it is
// still the one on the port; a changed or gone listener proves nothing.
TEST(PeerTrust, UnheldEndIsJudgedByTheListenerItReached) {
    enum class Now { Same, ChangedSocket, ChangedProcess, RestartedProcess, Gone, Failed };
    const struct {
        const char* name;
        Now now;
    } listenerNow[] = {{"Same", Now::Same},
                       {"ChangedSocket", Now::ChangedSocket},
                       {"ChangedProcess", Now::ChangedProcess},
                       {"PidReusedByAnotherProcess", Now::RestartedProcess},
                       {"Gone", Now::Gone},
                       {"Failed", Now::Failed}};
    for (const OwnerRow& row : kOwners) {
        for (const auto& n : listenerNow) {
            for (const bool closed : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", listener now " + n.name + (closed ? ", closed" : ", queued"));
                // Each changed case below differs from 41, 812, 1000 in one number only, so
                // leaving any of the three out of the comparison would let root's new listener
                // pass as the old one.
                const ListenerFacts atConnect = Listener(row.owner, 41, 812, 1000);
                ListenerFacts now;
                switch (n.now) {
                    case Now::Same: now = Listener(row.owner, 41, 812, 1000); break;
                    // Root's agent listening again right after another user let the port go.
                    case Now::ChangedSocket: now = Listener(kSystem, 42, 812, 1000); break;
                    case Now::ChangedProcess: now = Listener(kSystem, 41, 900, 1000); break;
                    // The pid is 812 again but the start time moved from 1000 to 2000, which is
                    // the one sign that another process now has that number.
                    case Now::RestartedProcess: now = Listener(kSystem, 41, 812, 2000); break;
                    case Now::Gone: now = NoListener(); break;
                    case Now::Failed: now = ListenerFailed(); break;
                }
                const Judgement j = Judge(Unheld(closed), atConnect, now);
                EXPECT_EQ(j.listenerAsked, 1);
                const std::string why =
                    closed ? "a socket already closed by its owner" : "a socket its owner has not accepted";
                switch (n.now) {
                    case Now::Same:
                        EXPECT_EQ(j.owner.verdict, row.verdict);
                        EXPECT_EQ(j.owner.description, row.owner.name + " (listener 127.0.0.1:62722 of " + why + ")");
                        break;
                    case Now::ChangedSocket:
                    case Now::ChangedProcess:
                    case Now::RestartedProcess:
                        // The new listener is uid 0, yet the verdict is Unknown whatever the
                        // earlier owner was, and the text names both.
                        EXPECT_EQ(j.owner.verdict, Verdict::Unknown);
                        EXPECT_EQ(j.owner.description, why + ", and the listener 127.0.0.1:62722 (" + row.owner.name +
                                                           ") it came through has gone; 127.0.0.1:62722 is another "
                                                           "(uid 0)");
                        break;
                    case Now::Gone:
                        EXPECT_EQ(j.owner.verdict, Verdict::Unknown);
                        EXPECT_EQ(j.owner.description, why + ", and no listener on 127.0.0.1:62722");
                        break;
                    case Now::Failed:
                        EXPECT_EQ(j.owner.verdict, Verdict::Unknown);
                        EXPECT_EQ(j.owner.description,
                                  why + ", listener unknown: the TCP table cannot be read (error 8)");
                        break;
                }
            }
        }
    }
}

// Nothing learnt before the connect: nothing an unheld end could be judged by,
// whoever listens now.
TEST(PeerTrust, UnheldEndWithoutAListenerBeforeTheConnectIsRefused) {
    const struct {
        const char* name;
        ListenerFacts atConnect;
        const char* description;
    } cases[] = {
        {"None", NoListener(),
         "a socket its owner has not accepted, and no listener on 127.0.0.1:62722 before the connect"},
        {"Failed", ListenerFailed(),
         "a socket its owner has not accepted, listener unknown before the connect: the TCP table cannot be read "
         "(error 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root listens now, which would be Trusted if it counted. The rule must refuse without
        // asking, hence the 0 below.
        const Judgement j = Judge(Unheld(false), c.atConnect, Listener(kSystem, 41));
        EXPECT_EQ(j.owner.verdict, Verdict::Unknown);
        EXPECT_EQ(j.owner.description, c.description);
        EXPECT_EQ(j.listenerAsked, 0);
    }
}

// The same listener as before the connect is judged by its owner as asked
// now (the user of the same process cannot have changed): on Windows the user
// is asked only then.
TEST(PeerTrust, SameListenerIsJudgedByItsOwnerAsAskedNow) {
    // Stands for a listener whose user was not looked up yet. If the rule used this earlier
    // answer, every row would come out Unknown with "pid 812".
    const SocketOwner notAsked{OwnerClass::Unknown, "pid 812"};
    for (const OwnerRow& row : kOwners) {
        SCOPED_TRACE(row.name);
        // The socket is 0 on both sides, so process 812 and start time 1000 carry the match.
        const Judgement j = Judge(Unheld(true), Listener(notAsked, 0, 812, 1000, "[::]:62722"),
                                  Listener(row.owner, 0, 812, 1000, "[::]:62722"));
        EXPECT_EQ(j.owner.verdict, row.verdict);
        EXPECT_EQ(j.owner.description,
                  row.owner.name + " (listener [::]:62722 of a socket already closed by its owner)");
    }
}

// Neither kind of end may fall back on the listener, although root's unchanged one would give
// Trusted. The reason recorded in the facts becomes the description word for word, and failed
// relies on the default kind of EndFacts.
TEST(PeerTrust, EndTheSystemCannotNameIsRefused) {
    EndFacts gone;
    gone.kind = EndFacts::Kind::Gone;
    gone.failure = "no socket 127.0.0.1:62722 connected to 127.0.0.1:40000";
    EndFacts failed;
    failed.failure = "sock_diag: Protocol not supported";
    for (const EndFacts& end : {gone, failed}) {
        const Judgement j = Judge(end, Listener(kSystem, 41), Listener(kSystem, 41));
        EXPECT_EQ(j.owner.verdict, Verdict::Unknown);
        EXPECT_EQ(j.owner.description, end.failure);
        EXPECT_EQ(j.listenerAsked, 0);
    }
}

TEST(PeerTrust, OnlyTheSystemAndOurUserAreTrusted) {
    EXPECT_TRUE(hxplat::IsTrusted(OwnerClass::System));
    EXPECT_TRUE(hxplat::IsTrusted(OwnerClass::OurUser));
    EXPECT_FALSE(hxplat::IsTrusted(OwnerClass::OtherUser));
    EXPECT_FALSE(hxplat::IsTrusted(OwnerClass::Unmapped));
    EXPECT_FALSE(hxplat::IsTrusted(OwnerClass::Unknown));
}

}  // namespace
