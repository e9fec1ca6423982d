// A TCP listener on 127.0.0.1 run by a child process under another, unprivileged
// user: what a local attacker posing as the agent looks like. Only root can make
// one; otherwise available() is false and why() tells the reason.
#pragma once

#include <cstdint>
#include <string>

namespace hxtest {

class ForeignListener {
public:
    static constexpr std::uint32_t kUid = 65534;  // nobody

    enum class Accepting { Yes, No };

    // Listens on `port` (0: any free port). Every connection it accepts is sent
    // `greeting` at once and then held open until this object goes; with
    // Accepting::No connections stay in its accept queue.
    explicit ForeignListener(std::uint16_t port, const std::string& greeting = std::string(),
                             Accepting accepting = Accepting::Yes);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool available() const { return m_port != 0; }
    const std::string& why() const { return m_why; }
    std::uint16_t port() const { return m_port; }

private:
    int m_pid = -1;
    int m_control = -1;  // closing it ends the child
    std::uint16_t m_port = 0;
    std::string m_why;
};

}  // namespace hxtest
