// The module's one connection to the local agent: connects over loopback TCP,
// keeps one read pending, reassembles the agent's frames into payloads for the
// agent data, and starts over after every failure for as long as it exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>

#include "ipc/ApiSnapshots.h"
#include "ipc/WireFormat.h"

class CIpcApiData;
class IApiIpcMgrCB;

class CApiIpcMgr {
public:
    static constexpr const char* kAgentAddress = hxwire::kAgentAddress;
    static constexpr unsigned short kAgentPort = hxwire::kAgentPort;
    static constexpr long kConnectTimeoutMs = 10000;
    static constexpr long kReconnectDelayMs = 5000;
    static constexpr std::uint32_t kRecvBufferSize = hxwire::kMaxFrameSize;
    static constexpr std::uint32_t kMinReadBytes = hxwire::kFrameHeaderSize;
    static constexpr std::uint32_t kLengthFieldSize = hxwire::kLengthFieldSize;
    static constexpr std::uint32_t kFrameHeaderSize = hxwire::kFrameHeaderSize;
    static constexpr std::uint32_t kMaxLengthField = hxwire::kMaxLengthField;
    static constexpr const char* kAgentUnavailable = "agentUnavailable";

    // Makes the process's one manager on ioService and queues its first connect
    // attempt. *instance is the new manager, or null when this returns false.
    static bool createSingletonInstance(boost::asio::io_context& ioService, IApiIpcMgrCB* callback,
                                        CApiIpcMgr** instance);
    // Gives back the reference creation handed out; destroys the manager at zero.
    // A pointer that is not the singleton is destroyed without touching the count.
    static void releaseInstance(CApiIpcMgr* instance);

    // Copies of the agent's latest state; callable from any thread.
    void getStatus(StatusSnapshot& out);
    void getStatistics(StatisticsSnapshot& out);

    CApiIpcMgr(const CApiIpcMgr&) = delete;
    CApiIpcMgr& operator=(const CApiIpcMgr&) = delete;

    // Test-only: shorter connect time-out and reconnect delay for managers made
    // afterwards. Production code never calls these.
    static void SetTimingForTesting(long connectTimeoutMs, long reconnectDelayMs);
    static void RestoreTiming();

private:
    friend class CApiIpcMgrTestPeer;

    enum class State { Idle, Connecting, Connected, Waiting };

    CApiIpcMgr(boost::asio::io_context& ioService, IApiIpcMgrCB* callback, bool& ok);
    ~CApiIpcMgr();

    void initiateConnection();
    void handleConnectTimeout(const boost::system::error_code& error);
    void handleConnect(const boost::system::error_code& error);
    void startRead();
    void handleReceived(const boost::system::error_code& error, std::size_t byteCount);
    void restartConnection();
    void scheduleReconnect();
    void handleReconnectTimer(const boost::system::error_code& error);
    void resetPayloadState();
    void reportAgentStatus(const char* text);

    bool processReceivedData(std::uint32_t dataLen, std::uint32_t uiRecvBufferOffset);
    bool beginFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used);
    bool continueLengthField(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used);
    bool continueFrame(const std::uint8_t* src, std::uint32_t dataLen, std::uint32_t& used);
    bool acceptLengthField(const std::uint8_t* header);
    bool dispatchFrame(const std::uint8_t* frame, std::uint32_t frameLen);
    bool processCompletePayload(const std::uint8_t* frame, std::uint32_t frameLen);
    std::uint32_t bytesToCompleteRead() const;

    IApiIpcMgrCB* m_pCallback;
    std::unique_ptr<boost::asio::ip::tcp::socket> m_socket;
    boost::asio::deadline_timer m_timer;
    boost::asio::ip::tcp::endpoint m_endpoint;
    std::unique_ptr<CIpcApiData> m_apiData;
    std::uint8_t m_recvBuffer[kRecvBufferSize];
    std::shared_ptr<std::uint8_t[]> m_payloadBuffer;
    std::uint32_t m_uiCurrentPayloadLen;
    std::uint32_t m_uiCurrentPayloadPopulatedLen;
    boost::mutex m_mutex;

    // A length field cut by a read boundary waits here until its last byte comes.
    std::uint8_t m_partialLengthField[kLengthFieldSize];
    std::uint32_t m_uiPartialLengthFieldLen;
    // Set when a length field cannot be trusted: the stream position is lost.
    bool m_bStreamOutOfStep;
    State m_state;

    static CApiIpcMgr* s_pInstance;
    static int s_refCount;
    static std::atomic<long> s_connectTimeoutMs;
    static std::atomic<long> s_reconnectDelayMs;
};
