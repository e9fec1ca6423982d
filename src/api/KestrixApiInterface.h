// The API plug-in object: owns the I/O service that carries the agent
// connection and the one thread that runs it, and hands every agent update on
// to one IKestrixApiCB, on that thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "platform/Asio.h"

#include "api/KestrixApiCB.h"
#include "ipc/ApiIpcMgrCB.h"
#include "hxvelmor/Plugin.h"

class CApiIpcMgr;

class CKestrixApiInterface : public hxplugin::PluginClass<Plugin>, public IApiIpcMgrCB {
public:
    static constexpr std::uint32_t kInterfaceVersion = 0;
    // The longest the host's thread waits for one service thread, in Stop and
    // in all that follows it (another Stop, the destructor) together.
    static constexpr long kStopWaitMs = 1000;
    // The end of Stop's second that is kept for our own code once a host call
    // in progress has been cut (see Stop).
    static constexpr long kCutMarginMs = 100;
    // The longest Start waits for the new thread to be running.
    static constexpr long kStartWaitMs = 1000;

    // `ok` is false when the connection manager could not be made; the creator
    // then logs and deletes the object.
    explicit CKestrixApiInterface(bool& ok);
    ~CKestrixApiInterface() override;
    CKestrixApiInterface(const CKestrixApiInterface&) = delete;
    CKestrixApiInterface& operator=(const CKestrixApiInterface&) = delete;

    bool IsInterfaceSupported(const char* interfaceName, std::uint32_t version) override;

    // Sets the receiver of agent updates and starts the service thread unless
    // it runs already; returns once the thread runs (a thread still starting up
    // when the process ends can take the process with it), at most
    // kStartWaitMs. False for a null callback or when no thread could start.
    bool Start(IKestrixApiCB* callback);
    // No update begins from here; the one in progress finishes, and Stop waits
    // for the thread, up to one second counted from the thread's first Stop. A
    // host call still in progress kCutMarginMs before that is cut: no call out
    // starts after it and its return unwinds the update. Called on that thread
    // itself (from inside a callback), it cuts the update at once and only
    // stops: the thread ends once the callback has returned. False when the
    // thread outlived the second.
    bool Stop();
    // Whether the caller runs on this object's service thread, that is, inside
    // one of its callbacks.
    bool IsServiceThread() const;

    void OnStatusUpdate() override;
    void OnStatisticsUpdate() override;
    void OnCommand(const std::string& command) override;

private:
    // The I/O service and its work guard, shared with the service thread: an
    // object destroyed from inside one of its own callbacks leaves them to that
    // thread, which is still inside the service's run loop.
    struct Service;

    static void ioServiceThread(std::shared_ptr<Service> service);
    static void runService(Service& service);
    // Posts a job that calls the receiver of updates inside a HostCallbackScope.
    template <typename Job>
    void postJob(Job&& job);
    void notifyStatus();
    void notifyStatistics();
    void notifyCommand(const std::string& command);
    // The destructor's part when the service thread still runs: on that thread
    // itself, or when it outlived Stop's second.
    void leaveToServiceThread();
    // Until when the host's thread may still wait for the service thread.
    std::chrono::steady_clock::time_point stopDeadline();

    // Written on the host's thread, read by the jobs on the service thread.
    std::atomic<IKestrixApiCB*> m_pCallback;
    CApiIpcMgr* m_pIpcMgr;
    boost::shared_ptr<boost::thread> m_thread;
    std::shared_ptr<Service> m_service;
    bool m_bStopping;
    std::chrono::steady_clock::time_point m_stopDeadline;
};
