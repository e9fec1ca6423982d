#include "platform/PeerTrust.h"

namespace hxplat {
namespace {

using Verdict = TcpPeerOwner::Verdict;

TcpPeerOwner Unknown(const std::string& why) {
    TcpPeerOwner result;
    result.description = why;
    return result;
}

TcpPeerOwner Judged(const SocketOwner& owner, const std::string& how) {
    TcpPeerOwner result;
    result.description = owner.name + how;
    switch (owner.kind) {
        case OwnerClass::System:
        case OwnerClass::OurUser: result.verdict = Verdict::Trusted; break;
        case OwnerClass::OtherUser:
        case OwnerClass::Unmapped: result.verdict = Verdict::Untrusted; break;
        case OwnerClass::Unknown: result.verdict = Verdict::Unknown; break;
    }
    return result;
}

}  // namespace

bool operator==(const ListenerIdentity& a, const ListenerIdentity& b) {
    return a.socket == b.socket && a.process == b.process && a.processStart == b.processStart;
}

bool IsTrusted(OwnerClass owner) { return owner == OwnerClass::System || owner == OwnerClass::OurUser; }

TcpPeerOwner JudgeAgentEnd(const EndFacts& end, const ListenerFacts& atConnect,
                           const std::function<ListenerFacts()>& listenerNow) {
    switch (end.kind) {
        case EndFacts::Kind::Failed:
        case EndFacts::Kind::Gone: return Unknown(end.failure);
        case EndFacts::Kind::Held: return Judged(end.owner, "");
        case EndFacts::Kind::Unheld: break;
    }
    const std::string why = end.closed ? "a socket already closed by its owner" : "a socket its owner has not accepted";
    // Asked before the connect: a peer that took the connection cannot have
    // changed it since.
    if (atConnect.kind == ListenerFacts::Kind::Failed)
        return Unknown(why + ", listener unknown before the connect: " + atConnect.failure);
    if (atConnect.kind == ListenerFacts::Kind::None)
        return Unknown(why + ", and no listener on " + atConnect.local + " before the connect");
    const ListenerFacts now = listenerNow();
    if (now.kind == ListenerFacts::Kind::Failed) return Unknown(why + ", listener unknown: " + now.failure);
    if (now.kind == ListenerFacts::Kind::None) return Unknown(why + ", and no listener on " + now.local);
    if (now.identity != atConnect.identity) {
        // Whoever held the port at the connect has let it go since: the end
        // may have come through that one, not through this.
        return Unknown(why + ", and the listener " + atConnect.local + " (" + atConnect.owner.name +
                       ") it came through has gone; " + now.local + " is another (" + now.owner.name + ")");
    }
    // The same socket, or the same process, as before the connect: its user
    // is what it was then, whenever it is asked.
    return Judged(now.owner, " (listener " + now.local + " of " + why + ")");
}

}  // namespace hxplat
