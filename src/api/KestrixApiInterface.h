// The API plug-in object: owns the I/O service that carries the agent
// connection and the one thread that runs it, and hands every agent update on
// to one IKestrixApiCB, on that thread.
#pragma once

#include <atomic>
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
    static constexpr long kStopWaitMs = 1000;

    // `ok` is false when the connection manager could not be made; the creator
    // then logs and deletes the object.
    explicit CKestrixApiInterface(bool& ok);
    ~CKestrixApiInterface() override;
    CKestrixApiInterface(const CKestrixApiInterface&) = delete;
    CKestrixApiInterface& operator=(const CKestrixApiInterface&) = delete;

    bool IsInterfaceSupported(const char* interfaceName, std::uint32_t version) override;

    // Sets the receiver of agent updates and starts the service thread unless
    // it runs already. False for a null callback or when no thread could start.
    bool Start(IKestrixApiCB* callback);
    // Stops the service and waits up to one second for its thread. Called on
    // that thread itself (from inside a callback), it only stops: the thread
    // ends once the callback has returned.
    bool Stop();
    // Stops the service and waits for its thread however long it takes: for
    // callers whose data a late handler still uses. On that thread itself it
    // only stops.
    void WaitForServiceThread();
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
    // Posts a job that calls the receiver of updates inside a HostCallbackScope.
    template <typename Job>
    void postJob(Job&& job);
    void notifyStatus();
    void notifyStatistics();
    void notifyCommand(const std::string& command);
    // The destructor's part when it runs on the service thread.
    void leaveToServiceThread();

    // Written on the host's thread, read by the jobs on the service thread.
    std::atomic<IKestrixApiCB*> m_pCallback;
    CApiIpcMgr* m_pIpcMgr;
    boost::shared_ptr<boost::thread> m_thread;
    std::shared_ptr<Service> m_service;
};
