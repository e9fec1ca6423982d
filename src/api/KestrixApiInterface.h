// The API plug-in object: owns the I/O service that carries the agent
// connection and the one thread that runs it, and hands every agent update on
// to one IKestrixApiCB, on that thread.
#pragma once

#include <atomic>
#include <cstdint>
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
    // Stops the service and waits up to one second for its thread.
    bool Stop();
    // Stops the service and waits for its thread however long it takes: for
    // callers whose data a late handler still uses.
    void WaitForServiceThread();

    void OnStatusUpdate() override;
    void OnStatisticsUpdate() override;
    void OnCommand(const std::string& command) override;

private:
    void ioServiceThread();
    void notifyStatus();
    void notifyStatistics();
    void notifyCommand(const std::string& command);

    // Written on the host's thread, read by the jobs on the service thread.
    std::atomic<IKestrixApiCB*> m_pCallback;
    CApiIpcMgr* m_pIpcMgr;
    boost::shared_ptr<boost::thread> m_thread;
    boost::asio::io_context m_ioService;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
};
