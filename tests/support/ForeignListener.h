// A TCP listener on the loopback run by a child process under a user of the
// test's choosing: by default another, unprivileged user, which is what a local
// attacker posing as the agent looks like; with uid 0 a root agent as slow,
// brief or dual-stack as real agents are. Only root can make one; otherwise
// available() is false and why() tells the reason.
#pragma once

#include <cstdint>
#include <string>

namespace hxtest {

class ForeignListener {
public:
    static constexpr std::uint32_t kUid = 65534;  // nobody

    enum class Accepting { Yes, No };
    enum class Address {
        Loopback,   // 127.0.0.1
        Any,        // 0.0.0.0
        DualStack,  // [::] with IPV6_V6ONLY off: IPv4 connections too
    };
    enum class Reuse { None, Address /* SO_REUSEADDR */, Port /* SO_REUSEADDR and SO_REUSEPORT */ };

    struct Plan {
        std::uint16_t port = 0;  // 0: any free port
        std::uint32_t uid = kUid;
        Address address = Address::Loopback;
        Reuse reuse = Reuse::Address;
        Accepting accepting = Accepting::Yes;
        // Each connection is accepted this long after it is queued: an agent
        // busy elsewhere.
        int acceptDelayMs = 0;
        // Sent at once on every accepted connection.
        std::string greeting;
        // The connection is closed right after the greeting instead of held.
        bool closeAfterGreeting = false;
        // A swap under a connection in flight: once its first connection is
        // greeted and closed (whatever closeAfterGreeting says), the listener closes too and root listens on the
        // same address and port at once, greeting with `rootGreeting`.
        bool swapToRootAfterFirst = false;
        std::string rootGreeting;
    };

    // Listens on `port` (0: any free port) on 127.0.0.1 as kUid. Every
    // connection it accepts is sent `greeting` at once and then held open until
    // this object goes; with Accepting::No connections stay in its accept queue.
    explicit ForeignListener(std::uint16_t port, const std::string& greeting = std::string(),
                             Accepting accepting = Accepting::Yes);
    explicit ForeignListener(const Plan& plan);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool available() const { return m_port != 0; }
    const std::string& why() const { return m_why; }
    std::uint16_t port() const { return m_port; }

private:
    void Start(const Plan& plan);

    int m_pid = -1;
    int m_control = -1;  // closing it ends the child
    std::uint16_t m_port = 0;
    std::string m_why;
};

}  // namespace hxtest
