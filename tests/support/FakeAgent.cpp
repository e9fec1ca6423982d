/*
 * Runs a TCP listener whose accepts, reads, writes and closes are all handled on one thread
 * running m_io. The accept handler keeps the newest connection in m_current and closes the one
 * before it, while calls from the test post their work to that thread and block until it is done.
 * The two counters are the state both sides read, so m_mutex guards them and m_changed wakes the
 * waiting test. The second class needs no thread: it holds the same port with a full accept queue.
 */
#include "support/FakeAgent.h"

#include <array>
#include <future>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "support/TestLog.h"

namespace hxtest {

namespace {

using boost::asio::ip::tcp;

tcp::endpoint AgentEndpoint() {
    return tcp::endpoint(boost::asio::ip::make_address_v4(hxwire::kAgentAddress), hxwire::kAgentPort);
}

}  // namespace

struct FakeAgent::Connection {
    explicit Connection(boost::asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::array<char, 256> sink{};
    // Set before this side closes the socket. The pending read then fails as it would on a close
    // by the module, and this flag keeps it out of m_peerCloses.
    bool closedByAgent = false;
};

FakeAgent::FakeAgent() : m_acceptor(m_io) {
    boost::system::error_code ec;
    m_acceptor.open(tcp::v4(), ec);
    if (!ec) m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(AgentEndpoint(), ec);
    if (!ec) m_acceptor.listen(tcp::acceptor::max_listen_connections, ec);
    m_bListening = !ec;
    // The first accept is queued before the thread starts, so run() has work and stays. Without a
    // listener run() returns at once, and the thread is still there for the destructor to join.
    if (m_bListening) startAccept();
    m_thread = std::thread([this] { m_io.run(); });
}

FakeAgent::~FakeAgent() {
    // Closing on the io thread keeps m_current to that one thread. It also ends the pending accept
    // and read, so run() runs out of work and the join returns.
    boost::asio::post(m_io, [this] {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        if (m_current) {
            m_current->closedByAgent = true;
            m_current->socket.close(ignored);
        }
        m_current.reset();
    });
    m_thread.join();
}

void FakeAgent::startAccept() {
    auto connection = std::make_shared<Connection>(m_io);
    m_acceptor.async_accept(connection->socket, [this, connection](const boost::system::error_code& ec) {
        if (ec) return;  // the listener was closed
        // A second connection pushes out the first: Connections() goes to 2, and the close made
        // here is not counted in PeerCloses().
        if (m_current) {
            boost::system::error_code ignored;
            m_current->closedByAgent = true;
            m_current->socket.close(ignored);
        }
        // Replaced before the count goes up, so a test that has waited for connection 2 sends on
        // connection 2.
        m_current = connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connections;
        }
        m_changed.notify_all();
        watchPeer(connection);
        startAccept();
    });
}

// The module never writes, so the only thing a read can see is its close.
void FakeAgent::watchPeer(const std::shared_ptr<Connection>& connection) {
    // The handler holds the shared_ptr, so the socket and the sink it reads into outlive m_current
    // being replaced or reset. Bytes that do arrive are dropped and the read is started again.
    connection->socket.async_read_some(boost::asio::buffer(connection->sink),
                                       [this, connection](const boost::system::error_code& ec, std::size_t) {
                                           if (!ec) {
                                               watchPeer(connection);
                                               return;
                                           }
                                           if (connection->closedByAgent) return;
                                           {
                                               std::lock_guard<std::mutex> lock(m_mutex);
                                               // m_current stays as it is after a close by the
                                               // module, so a later Send still tries that socket
                                               // and returns what the write reports.
                                               ++m_peerCloses;
                                           }
                                           m_changed.notify_all();
                                       });
}

int FakeAgent::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

int FakeAgent::PeerCloses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peerCloses;
}

bool FakeAgent::WaitForConnections(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The counts only grow, so a count reached before the call returns true at once. Callers pass
    // the total since construction, not the number of new connections.
    return m_changed.wait_for(lock, timeout, [&] { return m_connections >= count; });
}

bool FakeAgent::WaitForPeerCloses(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_peerCloses >= count; });
}

// Needs listening() to be true, because the posted work runs only while the io thread does, and
// get() waits for it.
bool FakeAgent::Send(const std::string& bytes) {
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    // async_write reads the buffer until it completes, so the handlers share ownership of this
    // copy.
    auto data = std::make_shared<std::string>(bytes);
    boost::asio::post(m_io, [this, done, data] {
        if (!m_current) {
            done->set_value(false);
            return;
        }
        boost::asio::async_write(m_current->socket, boost::asio::buffer(*data),
                                 [done, data](const boost::system::error_code& ec, std::size_t written) {
                                     // True means the local TCP stack took every byte, not that
                                     // the module has read them; SendChunks asks `taken` for that.
                                     done->set_value(!ec && written == data->size());
                                 });
    });
    return result.get();
}

// With chunks of 3 and 5 bytes, taken(3) is polled between the two writes and nothing is awaited
// after the second. If that wait runs out, notTakenAlone holds index 0.
FakeAgent::ChunksSent FakeAgent::SendChunks(const std::vector<std::string>& chunks, const Taken& taken,
                                            std::chrono::milliseconds pause) {
    ChunksSent sent;
    std::size_t written = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // A failed write ends the run with `written` still false; the indexes gathered so far are
        // kept.
        if (!Send(chunks[i])) return sent;
        written += chunks[i].size();
        if (i + 1 == chunks.size()) break;
        if (!WaitUntil([&] { return taken(written); }, pause)) sent.notTakenAlone.push_back(i);
    }
    sent.written = true;
    return sent;
}

void FakeAgent::CloseConnection() {
    std::promise<void> done;
    // `done` can be captured by reference because this function does not return before the handler
    // has set it. With no connection the handler only sets it.
    boost::asio::post(m_io, [this, &done] {
        if (m_current) {
            boost::system::error_code ignored;
            m_current->closedByAgent = true;
            m_current->socket.shutdown(tcp::socket::shutdown_both, ignored);
            m_current->socket.close(ignored);
            m_current.reset();
        }
        done.set_value();
    });
    done.get_future().wait();
}

HangingListener::HangingListener() : m_acceptor(m_io), m_filler(m_io) {
    boost::system::error_code ec;
    m_acceptor.open(tcp::v4(), ec);
    if (!ec) m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(AgentEndpoint(), ec);
    if (!ec) m_acceptor.listen(0, ec);
    if (ec) return;
    // One connection waiting to be accepted fills a backlog of 0.
    m_filler.connect(AgentEndpoint(), ec);
    if (ec) return;
    // The filler's connect has completed, so it waits in the queue and the wait
    // returns at once. Synchronous: an asynchronous wait on a listening socket
    // fails under Wine.
    m_acceptor.wait(tcp::acceptor::wait_read, ec);
    m_bReady = !ec;
}

HangingListener::~HangingListener() {
    boost::system::error_code ignored;
    m_filler.close(ignored);
    m_acceptor.close(ignored);
}

}  // namespace hxtest
