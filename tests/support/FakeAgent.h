// A stand-in for the local agent: a real TCP listener on the agent's address and
// port (ipc/WireFormat.h). Tests that use it share the CTest resource lock
// "agent_port".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ipc/WireFormat.h"
#include "support/Waits.h"

namespace hxtest {

// One frame as the agent writes it, in the module's own wire format.
inline std::string Frame(char type, const std::string& payload) { return hxwire::EncodeFrame(type, payload); }
// A length field alone, for frames whose length lies.
inline std::string LengthField(std::uint32_t length) { return hxwire::EncodeLengthField(length); }

class FakeAgent {
public:
    using Taken = std::function<bool(std::size_t bytesWrittenSoFar)>;

    // Listens at once; listening() tells whether the port could be had.
    FakeAgent();
    ~FakeAgent();
    FakeAgent(const FakeAgent&) = delete;
    FakeAgent& operator=(const FakeAgent&) = delete;

    bool listening() const { return m_bListening; }

    // Connections accepted so far, and how many of them the module closed.
    int Connections() const;
    int PeerCloses() const;
    bool WaitForConnections(int count, std::chrono::milliseconds timeout = kDefaultWait);
    bool WaitForPeerCloses(int count, std::chrono::milliseconds timeout = kDefaultWait);

    // Writes on the newest connection; true when every byte was written.
    bool Send(const std::string& bytes);

    // What SendChunks did: whether every chunk was written, and which chunks the
    // module had not taken in full when the next one went out, so that one of
    // its reads may hold parts of two chunks.
    struct ChunksSent {
        bool written = false;
        std::vector<std::size_t> notTakenAlone;  // indexes into the chunks
    };
    // Writes each chunk with its own write. Before the next one it waits until
    // taken(bytes written so far) holds, at most `pause`, so that the module's
    // reads see the chunks apart; when the wait runs out the chunk is reported
    // and the next one written all the same.
    ChunksSent SendChunks(const std::vector<std::string>& chunks, const Taken& taken,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(200));
    // Closes the newest connection from the agent's side.
    void CloseConnection();

private:
    struct Connection;
    void startAccept();
    void watchPeer(const std::shared_ptr<Connection>& connection);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    bool m_bListening = false;
    std::shared_ptr<Connection> m_current;  // touched on the agent's thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connections = 0;
    int m_peerCloses = 0;

    std::thread m_thread;
};

// A listener on the agent's address and port with backlog 0 whose accept queue is already
// full: the kernel drops further connection attempts, so a connect to the port
// neither succeeds nor fails until the connecting side gives up.
class HangingListener {
public:
    HangingListener();
    ~HangingListener();
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;

    // The port is held and its queue is full.
    bool ready() const { return m_bReady; }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_filler;
    bool m_bReady = false;
};

}  // namespace hxtest
