//
// The connection to the agent, as asynchronous actors on the owner's I/O
// service thread:
//
//   initiateConnection ------------> handleConnect --ok--> startRead --> handleReceived
//     ^        |                        ^      |                 ^               |  |
//     |        | kConnectTimeoutMs      |      | failed          +-- next read --+  |
//     |        v                        |      |                                    |
//     |   handleConnectTimeout ---------+      |    read failed, agent closed,      |
//     |     (cancels the connect)              |    or a length no frame can have   |
//     |                                        v                                    |
//     +-- handleReconnectTimer <- kReconnectDelayMs - scheduleReconnect <-------------+
//
// One timer serves the connect time-out (kConnectTimeoutMs, 10 s) and the
// reconnect delay (kReconnectDelayMs, 5 s), both named in ApiIpcMgr.h. It runs
// on the steady clock: a wall clock set back or forward changes neither wait.
// The state names the work pending; every arrow of the drawing is one row here:
//
//   From        Event                                  Handler               To
//   ----------  -------------------------------------  --------------------  ----------
//   (new)       construction succeeds                  initiateConnection    Connecting
//   Connecting  the connect succeeds                   handleConnect         Connected
//   Connecting  the connect fails, or was aborted by   handleConnect         Waiting
//               the time-out: "agentUnavailable"
//   Connecting  connected, but the port's owner is     handleConnect         Waiting
//               not trusted: close, "agentUnavailable"
//   Connecting  kConnectTimeoutMs passes first:        handleConnectTimeout  Connecting
//               cancel the socket, so the connect
//               fails as above
//   Connected   a read brings bytes: frames handed on  handleReceived        Connected
//   Connected   a read fails, or the agent closes      handleReceived        Waiting
//   Connected   a length no frame can have: close the  handleReceived        Waiting
//               socket at once (restartConnection)
//   Waiting     kReconnectDelayMs passes: close the    handleReconnectTimer  Connecting
//               socket
//
// Connecting: a connect and the kConnectTimeoutMs wait. Connected: exactly one
// read. Waiting: the kReconnectDelayMs wait; after a failed read the socket
// stays open until it ends. Every handler first asks whether the service still
// runs and its state still wants it: a completion may already be queued when
// the work it belongs to was overtaken.
//
// The framing itself is CApiIpcFramer's (ApiIpcFramer.cpp); this file reads
// into its buffer and parses and dispatches the frames it hands back.
//

#include "ipc/ApiIpcMgr.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "ipc/AgentWords.h"
#include "ipc/ApiData.h"
#include "ipc/ApiIpcMgrCB.h"
#include "log/AppLog.h"
#include "log/HexDump.h"
#include "platform/Platform.h"

CApiIpcMgr* CApiIpcMgr::s_pInstance = nullptr;
int CApiIpcMgr::s_refCount = 0;
std::atomic<long> CApiIpcMgr::s_connectTimeoutMs{CApiIpcMgr::kConnectTimeoutMs};
std::atomic<long> CApiIpcMgr::s_reconnectDelayMs{CApiIpcMgr::kReconnectDelayMs};

// ---------------------------------------------------------------------------
// Creation and release

bool CApiIpcMgr::createSingletonInstance(boost::asio::io_context& ioService, IApiIpcMgrCB* callback,
                                         CApiIpcMgr** instance) {
    *instance = nullptr;
    if (s_pInstance != nullptr || s_refCount != 0) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::createSingletonInstance", "CApiIpcMgr instance already initialized");
        return false;
    }
    bool ok = false;
    CApiIpcMgr* manager = new CApiIpcMgr(ioService, callback, ok);
    *instance = manager;
    if (ok) {
        s_pInstance = manager;
        s_refCount = 1;
        return true;
    }
    HX_LOG(LOG_ERROR, "CApiIpcMgr::createSingletonInstance", "CApiIpcMgr failed");
    delete manager;
    *instance = nullptr;
    return false;
}

void CApiIpcMgr::releaseInstance(CApiIpcMgr* instance) {
    if (instance == s_pInstance) {
        if (--s_refCount != 0) return;
        s_pInstance = nullptr;
    }
    delete instance;
}

void CApiIpcMgr::retireInstance(CApiIpcMgr* instance) {
    if (instance == nullptr || instance != s_pInstance) return;
    s_pInstance = nullptr;
    s_refCount = 0;
}

void CApiIpcMgr::destroyRetiredInstance(CApiIpcMgr* instance) { delete instance; }

void CApiIpcMgr::shutdownConnection() {
    boost::system::error_code ignored;
    if (m_socket && m_socket->is_open()) m_socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

CApiIpcMgr::CApiIpcMgr(boost::asio::io_context& ioService, IApiIpcMgrCB* callback, bool& ok)
    : m_pCallback(callback),
      m_timer(ioService),
      m_endpoint(boost::asio::ip::tcp::v4(), 0),
      m_framer([this](const std::uint8_t* frame, std::uint32_t frameLen) {
          return processCompletePayload(frame, frameLen);
      }),
      // initiateConnection below makes this true; a manager whose construction
      // failed never runs a handler.
      m_state(State::Connecting),
      m_pIoService(&ioService) {
    ok = false;
    if (callback == nullptr) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::CApiIpcMgr", "bad callback interface");
        return;
    }
    m_endpoint = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(kAgentAddress), kAgentPort);
    m_apiData.reset(new CIpcApiData());
    try {
        m_socket.reset(new boost::asio::ip::tcp::socket(ioService));
        m_socket->open(boost::asio::ip::tcp::v4());
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::CApiIpcMgr", "failed to open TCP socket - %s", e.what());
        return;
    }
    initiateConnection();
    ok = true;
}

// Members go in reverse order: the timer's wait and the socket's operation are
// aborted, and the owner has stopped the service so their handlers never run.
CApiIpcMgr::~CApiIpcMgr() = default;

// ---------------------------------------------------------------------------
// Copies for readers

void CApiIpcMgr::getStatus(StatusSnapshot& out) {
    using F = CIpcApiData;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const CIpcApiData& d = *m_apiData;
    // One copy each, into the strings the caller's record already holds.
    out.AgentStatus = d.GetAgentStatus();
    out.strV4ProtectionStatus = d.GetProtectionStatus(F::kFamilyIPv4);
    out.strV6ProtectionStatus = d.GetProtectionStatus(F::kFamilyIPv6);
    out.strV4IpBlockingStatus = d.GetIpBlockingStatus(F::kFamilyIPv4);
    out.bV4IpBlockingConnectionError = d.GetIpBlockingConnectionError(F::kFamilyIPv4);
    out.strV6IpBlockingStatus = d.GetIpBlockingStatus(F::kFamilyIPv6);
    out.bV6IpBlockingConnectionError = d.GetIpBlockingConnectionError(F::kFamilyIPv6);
    out.strClientName = d.GetClientName();
    out.strUserName = d.GetUserName();
    out.timeLastConnected = d.GetTimeLastConnected();
    out.bLoggingEnabled = d.GetLogUploadEnabled();
}

void CApiIpcMgr::getStatistics(StatisticsSnapshot& out) {
    using F = CIpcApiData;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const CIpcApiData& d = *m_apiData;
    out.uiTcpRequestCountV4 = d.GetRequestCount(F::kFamilyIPv4, F::kTransportTcp);
    out.uiTcpResponseCountV4 = d.GetResponseCount(F::kFamilyIPv4, F::kTransportTcp);
    out.uiUdpRequestCountV4 = d.GetRequestCount(F::kFamilyIPv4, F::kTransportUdp);
    out.uiUdpResponseCountV4 = d.GetResponseCount(F::kFamilyIPv4, F::kTransportUdp);
    out.uiTcpRequestCountV6 = d.GetRequestCount(F::kFamilyIPv6, F::kTransportTcp);
    out.uiTcpResponseCountV6 = d.GetResponseCount(F::kFamilyIPv6, F::kTransportTcp);
    out.uiUdpRequestCountV6 = d.GetRequestCount(F::kFamilyIPv6, F::kTransportUdp);
    out.uiUdpResponseCountV6 = d.GetResponseCount(F::kFamilyIPv6, F::kTransportUdp);
}

// ---------------------------------------------------------------------------
// Connecting

void CApiIpcMgr::initiateConnection() {
    HX_LOG_PLAIN(LOG_INFO, "Initiating IPC connection to agent...");
    // A frame cut off with the old connection never continues on a new one.
    resetPayloadState();
    m_state = State::Connecting;
    m_timer.expires_after(std::chrono::milliseconds(s_connectTimeoutMs.load()));
    m_timer.async_wait([this](const boost::system::error_code& error) { handleConnectTimeout(error); });
    // Learnt before the connect, while no peer can have touched it: an end
    // that nobody holds once connected is trusted only through this listener.
    m_agentListener = hxplat::AgentListener(m_endpoint.address().to_v4().to_uint(), m_endpoint.port());
    m_socket->async_connect(m_endpoint, [this](const boost::system::error_code& error) { handleConnect(error); });
}

void CApiIpcMgr::handleConnectTimeout(const boost::system::error_code& error) {
    if (serviceStopped()) return;
    // Cancelled: the connect completed first, or the timer was armed anew.
    if (error == boost::asio::error::operation_aborted) return;
    // The wait may have completed just as the connect did, or belong to an
    // attempt whose timer has since been armed for another wait.
    if (m_state != State::Connecting) return;
    if (m_timer.expiry() > boost::asio::steady_timer::clock_type::now()) return;
    HX_LOG(LOG_ERROR, "CApiIpcMgr::handleConnectTimeout", "IPC connect timed out");
    // The aborted connect then takes the failure path of handleConnect.
    m_socket->cancel();
}

void CApiIpcMgr::handleConnect(const boost::system::error_code& error) {
    if (serviceStopped()) return;
    // Only the attempt under way may move the cycle on.
    if (m_state != State::Connecting) return;
    // The time-out has nothing left to guard, whatever the outcome.
    boost::system::error_code ignored;
    m_timer.cancel(ignored);
    if (error) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::handleConnect", "connect error [%d-%s], reinitiating IPC", error.value(),
               error.message().c_str());
        // The agent's reported state is stale while it cannot be reached.
        reportAgentStatus(hxipc::kAgentUnavailable);
        scheduleReconnect();
        return;
    }
    // Whoever listens on the port could pose as the agent: not one byte is
    // read before its owner is known to be the system or our own user.
    if (!isAgentTrusted()) {
        m_socket->close(ignored);
        reportAgentStatus(hxipc::kAgentUnavailable);
        scheduleReconnect();
        return;
    }
    HX_LOG_PLAIN(LOG_INFO, "IPC connection to agent established");
    m_state = State::Connected;
    startRead();
}

bool CApiIpcMgr::isAgentTrusted() {
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint ours = m_socket->local_endpoint(error);
    if (error || !ours.address().is_v4()) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::isAgentTrusted",
               "untrusted agent: own endpoint unknown [%d-%s], reinitiating IPC", error.value(),
               error.message().c_str());
        return false;
    }
    const hxplat::TcpPeerOwner owner =
        hxplat::LoopbackPeerOwner(m_agentListener, ours.address().to_v4().to_uint(), ours.port(),
                                  m_endpoint.address().to_v4().to_uint(), m_endpoint.port());
    if (owner.verdict == hxplat::TcpPeerOwner::Verdict::Trusted) {
        HX_LOG(LOG_DEBUG, "CApiIpcMgr::isAgentTrusted", "agent port owner: %s", owner.description.c_str());
        return true;
    }
    // Read at every connect: test machines whose system names no owner (Wine)
    // widen trust for one run, and every connect it lets through says so.
    const char* anyAgent = std::getenv(kTrustAnyAgentVariable);
    if (anyAgent != nullptr && std::strcmp(anyAgent, "1") == 0) {
        HX_LOG(LOG_WARNING, "CApiIpcMgr::isAgentTrusted", "%s=1: agent trusted whatever its port owner: %s",
               kTrustAnyAgentVariable, owner.description.c_str());
        return true;
    }
    if (owner.verdict == hxplat::TcpPeerOwner::Verdict::Untrusted) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::isAgentTrusted", "untrusted agent: port owner %s, reinitiating IPC",
               owner.description.c_str());
    } else {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::isAgentTrusted", "untrusted agent: port owner unknown, %s, reinitiating IPC",
               owner.description.c_str());
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reading

void CApiIpcMgr::startRead() {
    boost::asio::async_read(*m_socket, boost::asio::buffer(m_framer.recvBuffer(), kRecvBufferSize),
                            boost::asio::transfer_at_least(m_framer.bytesToCompleteRead()),
                            [this](const boost::system::error_code& error, std::size_t byteCount) {
                                handleReceived(error, byteCount);
                            });
}

void CApiIpcMgr::handleReceived(const boost::system::error_code& error, std::size_t byteCount) {
    if (serviceStopped()) return;
    // A read of a connection already given up: nothing to read on.
    if (m_state != State::Connected) return;
    if (error) {
        // Bytes gathered before the error are not framed; the next connection
        // starts with a clean reassembly state.
        HX_LOG(LOG_ERROR, "CApiIpcMgr::handleReceived", "IPC receive error [%d-%s], reinitiating IPC", error.value(),
               error.message().c_str());
        scheduleReconnect();
        return;
    }
    // HX_LOG builds the dump only when verbose logging will write it.
    HX_LOG(LOG_DEBUG, "CApiIpcMgr::handleReceived", "received %lu bytes:\n%s", static_cast<unsigned long>(byteCount),
           HexDump(m_framer.recvBuffer(), byteCount).c_str());
    if (!m_framer.processReceivedData(static_cast<std::uint32_t>(byteCount), 0)) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::handleReceived", "Failed to process received data");
        // The reassembly state stays: a rejected frame was skipped with the
        // stream still in step, so what is held of the next frame is sound.
        // Only a length that no frame can have loses the stream's position;
        // then no read of this connection can be framed, and it starts over.
        if (m_framer.streamOutOfStep()) {
            restartConnection();
            return;
        }
    }
    startRead();
}

// ---------------------------------------------------------------------------
// Starting over

void CApiIpcMgr::restartConnection() {
    // Closed at once, not when the wait ends: the agent sees that this stream
    // was given up and nothing more is read from it.
    m_socket->close();
    scheduleReconnect();
}

void CApiIpcMgr::scheduleReconnect() {
    m_state = State::Waiting;
    m_timer.expires_after(std::chrono::milliseconds(s_reconnectDelayMs.load()));
    m_timer.async_wait([this](const boost::system::error_code& error) { handleReconnectTimer(error); });
}

void CApiIpcMgr::handleReconnectTimer(const boost::system::error_code& error) {
    if (serviceStopped()) return;
    // A wait cancelled by the timer being armed anew belongs to no cycle.
    if (error == boost::asio::error::operation_aborted) return;
    if (m_state != State::Waiting) return;
    m_socket->close();
    initiateConnection();
}

void CApiIpcMgr::resetPayloadState() { m_framer.resetPayloadState(); }

void CApiIpcMgr::reportAgentStatus(const char* text) {
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_apiData->SetAgentStatus(text);
    }
    m_pCallback->OnStatusUpdate();
}

// ---------------------------------------------------------------------------
// Dispatch of the frames the framer hands back

bool CApiIpcMgr::processCompletePayload(const std::uint8_t* frame, std::uint32_t frameLen) {
    // A zero length field carries no type byte: it goes to the parser as an
    // empty payload, which the parser rejects like any other.
    using hxwire::kFrameHeaderSize;
    using hxwire::kLengthFieldSize;
    const char type = frameLen > kLengthFieldSize ? static_cast<char>(frame[kLengthFieldSize]) : '\0';
    const std::string payload =
        frameLen > kFrameHeaderSize
            ? std::string(reinterpret_cast<const char*>(frame + kFrameHeaderSize), frameLen - kFrameHeaderSize)
            : std::string();
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        if (!m_apiData->FromJson(type, payload)) {
            HX_LOG(LOG_ERROR, "CApiIpcMgr::processCompletePayload", "Failed to process JSON %s payload [%u]: %s",
                   hxwire::TypeName(type), static_cast<unsigned>(payload.size()), payload.c_str());
            return false;
        }
    }
    switch (type) {
        case hxwire::kStatusType: m_pCallback->OnStatusUpdate(); break;
        case hxwire::kStatisticsType: m_pCallback->OnStatisticsUpdate(); break;
        case hxwire::kCommandType: {
            std::deque<std::string> commands;
            {
                boost::lock_guard<boost::mutex> lock(m_mutex);
                commands = m_apiData->TakeCommands();
            }
            while (!commands.empty()) {
                m_pCallback->OnCommand(commands.front());
                commands.pop_front();
            }
            break;
        }
        default: break;
    }
    return true;
}
