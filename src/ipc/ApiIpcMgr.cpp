//
// The connection to the agent, as asynchronous actors on the owner's I/O
// service thread. One timer serves the connect time-out and the reconnect
// delay; exactly one piece of socket work is pending in each state.
//
//                 initiateConnection
//                         |
//                         v
//   +------------> [Connecting] --- 10 s, handleConnectTimeout: cancel the
//   |                 |     |       socket, so the connect fails below
//   |       connected |     | connect failed (or aborted by the time-out):
//   |                 |     | "agentUnavailable", OnStatusUpdate
//   |                 v     v
//   |    startRead [Connected]  [Waiting] <---------------------------+
//   |        ^          |           |                                  |
//   |        |          |           | 5 s, handleReconnectTimer:       |
//   |        +----------+           | close the socket                 |
//   |   handleReceived: frames      |                                  |
//   |   to processReceivedData      |                                  |
//   +-------------------------------+                                  |
//                       |                                              |
//                       +-- read failed or agent closed: arm 5 s ------+
//                       +-- length field beyond the buffer: close, arm 5 s
//
// Every handler first asks whether its state still wants it: a completion
// may already be queued when the work it belongs to was overtaken.
//
// Framing: each frame is a 4-byte little-endian length (type byte plus
// payload), the type byte and the JSON payload. Read boundaries fall anywhere,
// so any part of a frame, its length field included, is held until the rest
// arrives, and while part of a frame is held the next read completes with
// what that frame still lacks when that is less than the usual 5 bytes.
//

#include "ipc/ApiIpcMgr.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/lock_guard.hpp>

#include "ipc/ApiData.h"
#include "ipc/ApiIpcMgrCB.h"
#include "log/AppLog.h"
#include "log/HexDump.h"
#include "ipc/WireFormat.h"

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

void CApiIpcMgr::SetTimingForTesting(long connectTimeoutMs, long reconnectDelayMs) {
    s_connectTimeoutMs = connectTimeoutMs;
    s_reconnectDelayMs = reconnectDelayMs;
}

void CApiIpcMgr::RestoreTiming() { SetTimingForTesting(kConnectTimeoutMs, kReconnectDelayMs); }

CApiIpcMgr::CApiIpcMgr(boost::asio::io_context& ioService, IApiIpcMgrCB* callback, bool& ok)
    : m_pCallback(callback),
      m_timer(ioService),
      m_endpoint(boost::asio::ip::tcp::v4(), 0),
      m_recvBuffer{},
      m_uiCurrentPayloadLen(0),
      m_uiCurrentPayloadPopulatedLen(0),
      m_partialLengthField{},
      m_uiPartialLengthFieldLen(0),
      m_bStreamOutOfStep(false),
      m_state(State::Idle) {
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
    boost::lock_guard<boost::mutex> lock(m_mutex);
    out.timeLastConnected = m_apiData->m_timeLastConnected;
    out.bLoggingEnabled = m_apiData->m_bLogUploadEnabled;
    out.strClientName = m_apiData->GetClientName().c_str();
    out.strUserName = m_apiData->GetUserName().c_str();
    out.strV4ProtectionStatus = m_apiData->GetProtectionStatus(CIpcApiData::kFamilyIPv4).c_str();
    out.strV6ProtectionStatus = m_apiData->GetProtectionStatus(CIpcApiData::kFamilyIPv6).c_str();
    out.strV4IpBlockingStatus = m_apiData->GetIpBlockingStatus(CIpcApiData::kFamilyIPv4).c_str();
    out.strV6IpBlockingStatus = m_apiData->GetIpBlockingStatus(CIpcApiData::kFamilyIPv6).c_str();
    out.bV4IpBlockingConnectionError = m_apiData->m_bV4IpBlockingConnectionError;
    out.bV6IpBlockingConnectionError = m_apiData->m_bV6IpBlockingConnectionError;
    out.AgentStatus = m_apiData->GetAgentStatus().c_str();
}

void CApiIpcMgr::getStatistics(StatisticsSnapshot& out) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    out.uiTcpRequestCountV4 = m_apiData->m_uiTcpRequestCountV4;
    out.uiTcpResponseCountV4 = m_apiData->m_uiTcpResponseCountV4;
    out.uiUdpRequestCountV4 = m_apiData->m_uiUdpRequestCountV4;
    out.uiUdpResponseCountV4 = m_apiData->m_uiUdpResponseCountV4;
    out.uiTcpRequestCountV6 = m_apiData->m_uiTcpRequestCountV6;
    out.uiTcpResponseCountV6 = m_apiData->m_uiTcpResponseCountV6;
    out.uiUdpRequestCountV6 = m_apiData->m_uiUdpRequestCountV6;
    out.uiUdpResponseCountV6 = m_apiData->m_uiUdpResponseCountV6;
}

// ---------------------------------------------------------------------------
// Connecting

void CApiIpcMgr::initiateConnection() {
    HX_LOG_PLAIN(LOG_INFO, "Initiating IPC connection to agent...");
    // A frame cut off with the old connection never continues on a new one.
    resetPayloadState();
    m_state = State::Connecting;
    m_timer.expires_from_now(boost::posix_time::milliseconds(s_connectTimeoutMs.load()));
    m_timer.async_wait([this](const boost::system::error_code& error) { handleConnectTimeout(error); });
    m_socket->async_connect(m_endpoint, [this](const boost::system::error_code& error) { handleConnect(error); });
}

void CApiIpcMgr::handleConnectTimeout(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    // The connect may have finished while this wait was already queued, or the
    // timer may have been armed anew since.
    if (m_state != State::Connecting) return;
    if (m_timer.expires_at() > boost::asio::deadline_timer::traits_type::now()) return;
    HX_LOG(LOG_ERROR, "CApiIpcMgr::handleConnectTimeout", "IPC connect timed out");
    // The aborted connect then takes the failure path of handleConnect.
    m_socket->cancel();
}

void CApiIpcMgr::handleConnect(const boost::system::error_code& error) {
    if (m_state != State::Connecting) return;
    boost::system::error_code ignored;
    m_timer.cancel(ignored);
    if (!error) {
        HX_LOG_PLAIN(LOG_INFO, "IPC connection to agent established");
        m_state = State::Connected;
        startRead();
        return;
    }
    HX_LOG(LOG_ERROR, "CApiIpcMgr::handleConnect", "connect error [%d-%s], reinitiating IPC", error.value(),
           error.message().c_str());
    reportAgentStatus(kAgentUnavailable);
    scheduleReconnect();
}

// ---------------------------------------------------------------------------
// Reading

void CApiIpcMgr::startRead() {
    boost::asio::async_read(*m_socket, boost::asio::buffer(m_recvBuffer, kRecvBufferSize),
                            boost::asio::transfer_at_least(bytesToCompleteRead()),
                            [this](const boost::system::error_code& error, std::size_t byteCount) {
                                handleReceived(error, byteCount);
                            });
}

// A held frame that lacks fewer bytes than the usual minimum would otherwise
// wait for whatever the agent sends next, possibly minutes later.
std::uint32_t CApiIpcMgr::bytesToCompleteRead() const {
    std::uint32_t lacking = kMinReadBytes;
    if (m_uiPartialLengthFieldLen > 0) {
        lacking = kFrameHeaderSize - m_uiPartialLengthFieldLen;
    } else if (m_uiCurrentPayloadPopulatedLen > 0) {
        lacking = m_uiCurrentPayloadLen - m_uiCurrentPayloadPopulatedLen;
    }
    return std::min(lacking, kMinReadBytes);
}

void CApiIpcMgr::handleReceived(const boost::system::error_code& error, std::size_t byteCount) {
    if (m_state != State::Connected) return;
    if (error) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::handleReceived", "IPC receive error [%d-%s], reinitiating IPC", error.value(),
               error.message().c_str());
        scheduleReconnect();
        return;
    }
    // The dump is only made when it will be written.
    if (CAppLog::IsVerboseLogging())
        HX_LOG(LOG_DEBUG, "CApiIpcMgr::handleReceived", "received %lu bytes:\n%s",
               static_cast<unsigned long>(byteCount), HexDump(m_recvBuffer, byteCount).c_str());
    if (!processReceivedData(static_cast<std::uint32_t>(byteCount), 0)) {
        HX_LOG(LOG_ERROR, "CApiIpcMgr::handleReceived", "Failed to process received data");
        // Rejected frames were skipped with the stream still in step; only a
        // length that cannot be trusted leaves nothing to read on from.
        if (m_bStreamOutOfStep) {
            restartConnection();
            return;
        }
    }
    startRead();
}

// ---------------------------------------------------------------------------
// Starting over

void CApiIpcMgr::restartConnection() {
    m_socket->close();
    scheduleReconnect();
}

void CApiIpcMgr::scheduleReconnect() {
    m_state = State::Waiting;
    m_timer.expires_from_now(boost::posix_time::milliseconds(s_reconnectDelayMs.load()));
    m_timer.async_wait([this](const boost::system::error_code& error) { handleReconnectTimer(error); });
}

void CApiIpcMgr::handleReconnectTimer(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    if (m_state != State::Waiting) return;
    m_socket->close();
    initiateConnection();
}

void CApiIpcMgr::resetPayloadState() {
    m_payloadBuffer.reset();
    m_uiCurrentPayloadLen = 0;
    m_uiCurrentPayloadPopulatedLen = 0;
    m_uiPartialLengthFieldLen = 0;
    m_bStreamOutOfStep = false;
}

void CApiIpcMgr::reportAgentStatus(const char* text) {
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_apiData->SetAgentStatus(text);
    }
    m_pCallback->OnStatusUpdate();
}

// ---------------------------------------------------------------------------
// Framing and dispatch

bool CApiIpcMgr::processReceivedData(std::uint32_t dataLen, std::uint32_t uiRecvBufferOffset) {
    bool bAllAccepted = true;
    for (;;) {
        HX_LOG(LOG_DEBUG, "CApiIpcMgr::processReceivedData",
               "processReceivedData: dataLen = %u, uiRecvBufferOffset = %u, "
               "m_uiCurrentPayloadPopulatedLen = %u, m_uiCurrentPayloadLen = %u",
               dataLen, uiRecvBufferOffset, m_uiCurrentPayloadPopulatedLen, m_uiCurrentPayloadLen);
        if (static_cast<std::uint64_t>(dataLen) + uiRecvBufferOffset > kRecvBufferSize) {
            HX_LOG(LOG_ERROR, "CApiIpcMgr::processReceivedData", "Received data exceeds maximum expected length");
            return false;
        }
        if (dataLen == 0) return bAllAccepted;

        const std::uint8_t* src = m_recvBuffer + uiRecvBufferOffset;
        std::uint32_t used = 0;
        bool bAccepted = false;
        if (m_uiPartialLengthFieldLen > 0) {
            bAccepted = continueLengthField(src, dataLen, used);
        } else if (m_uiCurrentPayloadPopulatedLen > 0) {
            bAccepted = continueFrame(src, dataLen, used);
        } else {
            bAccepted = beginFrame(src, dataLen, used);
        }
        if (!bAccepted) {
            bAllAccepted = false;
            if (m_bStreamOutOfStep) return false;
        }
        if (used >= dataLen) return bAllAccepted;
        dataLen -= used;
        uiRecvBufferOffset += used;
    }
}

bool CApiIpcMgr::beginFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used) {
    if (dataLen < kLengthFieldSize) {
        std::memcpy(m_partialLengthField, src, dataLen);
        m_uiPartialLengthFieldLen = dataLen;
        used = dataLen;
        return true;
    }
    used = dataLen;
    if (!acceptLengthField(src)) return false;
    if (dataLen < m_uiCurrentPayloadLen) {
        m_payloadBuffer.reset(new std::uint8_t[m_uiCurrentPayloadLen]);
        std::memcpy(m_payloadBuffer.get(), src, dataLen);
        m_uiCurrentPayloadPopulatedLen = dataLen;
        return true;
    }
    used = m_uiCurrentPayloadLen;
    return dispatchFrame(src, m_uiCurrentPayloadLen);
}

bool CApiIpcMgr::continueLengthField(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used) {
    used = std::min(kLengthFieldSize - m_uiPartialLengthFieldLen, dataLen);
    std::memcpy(m_partialLengthField + m_uiPartialLengthFieldLen, src, used);
    m_uiPartialLengthFieldLen += used;
    if (m_uiPartialLengthFieldLen < kLengthFieldSize) return true;

    m_uiPartialLengthFieldLen = 0;
    if (!acceptLengthField(m_partialLengthField)) return false;
    // A zero length field is a whole frame of its own.
    if (m_uiCurrentPayloadLen == kLengthFieldSize) return dispatchFrame(m_partialLengthField, kLengthFieldSize);
    m_payloadBuffer.reset(new std::uint8_t[m_uiCurrentPayloadLen]);
    std::memcpy(m_payloadBuffer.get(), m_partialLengthField, kLengthFieldSize);
    m_uiCurrentPayloadPopulatedLen = kLengthFieldSize;
    return true;
}

bool CApiIpcMgr::continueFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used) {
    const std::uint32_t missing = m_uiCurrentPayloadLen - m_uiCurrentPayloadPopulatedLen;
    if (dataLen < missing) {
        std::memcpy(m_payloadBuffer.get() + m_uiCurrentPayloadPopulatedLen, src, dataLen);
        m_uiCurrentPayloadPopulatedLen += dataLen;
        used = dataLen;
        return true;
    }
    std::memcpy(m_payloadBuffer.get() + m_uiCurrentPayloadPopulatedLen, src, missing);
    used = missing;
    // The buffer stays owned here until the dispatch is over.
    const std::shared_ptr<std::uint8_t[]> frame = m_payloadBuffer;
    const bool bAccepted = dispatchFrame(frame.get(), m_uiCurrentPayloadLen);
    resetPayloadState();
    return bAccepted;
}

// Takes the length field at `header`; false when the frame could not fit the
// receive buffer, after which nothing later in the stream can be trusted.
bool CApiIpcMgr::acceptLengthField(const std::uint8_t* header) {
    const std::uint32_t length = hxwire::DecodeLengthField(header);
    m_uiCurrentPayloadLen = length + kLengthFieldSize;
    if (length <= kMaxLengthField) return true;
    HX_LOG(LOG_ERROR, "CApiIpcMgr::processReceivedData", "payload length is too large [%lu]",
           static_cast<unsigned long>(length) + kLengthFieldSize);
    m_bStreamOutOfStep = true;
    return false;
}

bool CApiIpcMgr::dispatchFrame(const std::uint8_t* frame, std::uint32_t frameLen) {
    if (processCompletePayload(frame, frameLen)) return true;
    HX_LOG(LOG_ERROR, "CApiIpcMgr::processReceivedData", "failed to process IPC payload [size %lu]",
           static_cast<unsigned long>(frameLen));
    return false;
}

bool CApiIpcMgr::processCompletePayload(const std::uint8_t* frame, std::uint32_t frameLen) {
    // A zero length field carries no type byte: it goes to the parser as an
    // empty payload, which the parser rejects like any other.
    const char type = frameLen > kLengthFieldSize ? static_cast<char>(frame[kLengthFieldSize]) : '\0';
    const std::string payload = frameLen > kFrameHeaderSize
                                    ? std::string(reinterpret_cast<const char*>(frame + kFrameHeaderSize),
                                                  frameLen - kFrameHeaderSize)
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
        case 'A':
            m_pCallback->OnStatusUpdate();
            break;
        case 'B':
            m_pCallback->OnStatisticsUpdate();
            break;
        case 'C': {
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
        default:
            break;
    }
    return true;
}
