// The module's one connection to the local agent: connects over loopback TCP,
// keeps one read pending, hands what it reads to its framer (ApiIpcFramer.h),
// parses every whole frame into the agent data and notifies, and starts over
// after every failure for as long as it exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>

#include "ipc/ApiIpcFramer.h"
#include "ipc/ApiSnapshots.h"
#include "platform/Asio.h"
#include "platform/PeerTrust.h"
#include "ipc/WireFormat.h"

class CIpcApiData;
class IApiIpcMgrCB;

class CApiIpcMgr {
public:
    static constexpr const char* kAgentAddress = hxwire::kAgentAddress;
    static constexpr unsigned short kAgentPort = hxwire::kAgentPort;
    // The two waits of the connection cycle, each named here only. Both run on
    // the steady clock: setting the wall clock back or forward changes neither.
    static constexpr long kConnectTimeoutMs = 10000;
    static constexpr long kReconnectDelayMs = 5000;
    static constexpr std::uint32_t kRecvBufferSize = CApiIpcFramer::kRecvBufferSize;
    // Set to "1", trusts whoever owns the agent's port (test machines only).
    static constexpr const char* kTrustAnyAgentVariable = "HX_TRUST_ANY_AGENT";

    // Makes the process's one manager on ioService and queues its first connect
    // attempt. *instance is the new manager, or null when this returns false.
    static bool createSingletonInstance(boost::asio::io_context& ioService, IApiIpcMgrCB* callback,
                                        CApiIpcMgr** instance);
    // Gives back the reference creation handed out; destroys the manager at zero.
    // A pointer that is not the singleton is destroyed without touching the count.
    static void releaseInstance(CApiIpcMgr* instance);
    // For an owner that must let the manager go while the service's run loop is
    // still on its thread's stack (destroyed from inside one of its own jobs):
    // frees the process's one manager slot at once, so that a new manager can be
    // made, and leaves `instance` alive until destroyRetiredInstance, called once
    // that loop has returned.
    static void retireInstance(CApiIpcMgr* instance);
    static void destroyRetiredInstance(CApiIpcMgr* instance);
    // For an owner that leaves a retired manager to a thread still inside a
    // handler: the agent sees the connection end at once, while the socket
    // itself goes with the manager. Only a shutdown of the system's socket, so
    // callable from another thread while the run loop no longer runs.
    void shutdownConnection();

    // Copies of the agent's latest state; callable from any thread.
    void getStatus(StatusSnapshot& out);
    void getStatistics(StatisticsSnapshot& out);

    CApiIpcMgr(const CApiIpcMgr&) = delete;
    CApiIpcMgr& operator=(const CApiIpcMgr&) = delete;

    // Test-only: shorter connect time-out and reconnect delay for managers made
    // afterwards. Defined in the test library (src/testing/IpcTiming.cpp) alone,
    // so the module, linked with no undefined symbol, cannot call them.
    static void SetTimingForTesting(long connectTimeoutMs, long reconnectDelayMs);
    static void RestoreTiming();

private:
    friend class CApiIpcMgrTestPeer;

    // Told apart by the work pending; see the table at the top of ApiIpcMgr.cpp.
    enum class State { Connecting, Connected, Waiting };

    CApiIpcMgr(boost::asio::io_context& ioService, IApiIpcMgrCB* callback, bool& ok);
    ~CApiIpcMgr();

    void initiateConnection();
    void handleConnectTimeout(const boost::system::error_code& error);
    void handleConnect(const boost::system::error_code& error);
    // Whether the far end of the new connection belongs to the system or to our
    // own user; logs the refusal when it does not.
    bool isAgentTrusted();
    void startRead();
    void handleReceived(const boost::system::error_code& error, std::size_t byteCount);
    void restartConnection();
    void scheduleReconnect();
    void handleReconnectTimer(const boost::system::error_code& error);
    void resetPayloadState();
    void reportAgentStatus(const char* text);

    // One whole frame from the framer: parsed into the agent data, then notified.
    bool processCompletePayload(const std::uint8_t* frame, std::uint32_t frameLen);
    // True once the owner has stopped the service: no handler has work then.
    // On Windows a stopped service still hands out what was queued before the
    // stop, and the owner may be gone by then (retireInstance).
    bool serviceStopped() const { return m_pIoService->stopped(); }

    IApiIpcMgrCB* m_pCallback;
    std::unique_ptr<boost::asio::ip::tcp::socket> m_socket;
    // Steady, not the wall clock: a clock set back an hour must not hold the
    // next attempt back an hour.
    boost::asio::steady_timer m_timer;
    boost::asio::ip::tcp::endpoint m_endpoint;
    // The listener on the agent's port just before the connect under way.
    hxplat::ListenerFacts m_agentListener;
    std::unique_ptr<CIpcApiData> m_apiData;
    // The receive buffer and the reassembly state.
    CApiIpcFramer m_framer;
    boost::mutex m_mutex;
    State m_state;
    boost::asio::io_context* m_pIoService;

    static CApiIpcMgr* s_pInstance;
    static int s_refCount;
    static std::atomic<long> s_connectTimeoutMs;
    static std::atomic<long> s_reconnectDelayMs;
};
