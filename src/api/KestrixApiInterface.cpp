#include "api/KestrixApiInterface.h"

#include <cstring>
#include <exception>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "ipc/ApiIpcMgr.h"
#include "ipc/ApiSnapshots.h"
#include "log/AppLog.h"

CKestrixApiInterface::CKestrixApiInterface(bool& ok)
    : m_pCallback(nullptr), m_pIpcMgr(nullptr), m_ioService(), m_work(boost::asio::make_work_guard(m_ioService)) {
    ok = false;
    // Queues the first connect attempt; its handlers wait for the service thread.
    if (!CApiIpcMgr::createSingletonInstance(m_ioService, this, &m_pIpcMgr)) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::CKestrixApiInterface", "CApiIpcMgr::createSingletonInstance failed");
        return;
    }
    ok = true;
}

CKestrixApiInterface::~CKestrixApiInterface() {
    Stop();
    // A thread that outlived Stop's second may still be inside a handler that
    // uses the manager or the service: nothing of either goes before it ends.
    WaitForServiceThread();
    if (m_pIpcMgr != nullptr) {
        CApiIpcMgr::releaseInstance(m_pIpcMgr);
        m_pIpcMgr = nullptr;
    }
    m_work.reset();
    // m_ioService then destroys the handlers still queued, unrun.
}

bool CKestrixApiInterface::IsInterfaceSupported(const char* interfaceName, std::uint32_t version) {
    return interfaceName != nullptr && std::strcmp(interfaceName, hxplugin::kApiInterface) == 0 &&
           version == kInterfaceVersion;
}

bool CKestrixApiInterface::Start(IKestrixApiCB* callback) {
    if (callback == nullptr) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::Start", "Bad callback interface");
        return false;
    }
    m_pCallback = callback;
    if (m_thread && m_thread->joinable()) {
        HX_LOG(LOG_WARNING, "CKestrixApiInterface::Start", "Thread is already running");
        return true;
    }
    try {
        m_thread.reset(new boost::thread(&CKestrixApiInterface::ioServiceThread, this));
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::Start", "Caught io service thread exception - %s", e.what());
        return false;
    }
    return true;
}

bool CKestrixApiInterface::Stop() {
    try {
        m_ioService.stop();
        if (!m_thread || !m_thread->joinable()) return true;
        if (m_thread->timed_join(boost::posix_time::milliseconds(kStopWaitMs))) {
            HX_LOG(LOG_DEBUG, "CKestrixApiInterface::Stop", "Successfully stopped io service thread");
            return true;
        }
        HX_LOG_PLAIN(LOG_ERROR, "Failed to stop io service thread");
        return false;
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::Stop", "Caught io service thread exception - %s", e.what());
        return false;
    }
}

void CKestrixApiInterface::WaitForServiceThread() {
    m_ioService.stop();
    if (m_thread && m_thread->joinable()) m_thread->join();
}

void CKestrixApiInterface::ioServiceThread() {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "Started io service thread");
    try {
        m_ioService.run();
    } catch (const std::exception& e) {
        // Nothing restarts the service: the agent link stays idle from here on.
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::ioServiceThread", "Caught io service thread exception - %s", e.what());
    }
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "io service thread exited");
}

// The manager calls these from inside its read handler: log, defer, return.
// The jobs copy the data when they run, after that handler has started the
// next read.

void CKestrixApiInterface::OnStatusUpdate() {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::OnStatusUpdate", "Status update notification received from IPC");
    boost::asio::post(m_ioService, [this] { notifyStatus(); });
}

void CKestrixApiInterface::OnStatisticsUpdate() {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::OnStatisticsUpdate", "Statistics update notification received from IPC");
    boost::asio::post(m_ioService, [this] { notifyStatistics(); });
}

void CKestrixApiInterface::OnCommand(const std::string& command) {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::OnCommand", "Command (%s) received from IPC", command.c_str());
    boost::asio::post(m_ioService, [this, command] { notifyCommand(command); });
}

void CKestrixApiInterface::notifyStatus() {
    StatusSnapshot status;
    m_pIpcMgr->getStatus(status);
    IKestrixApiCB* callback = m_pCallback;
    if (callback != nullptr) callback->OnApiStatus(&status);
}

void CKestrixApiInterface::notifyStatistics() {
    StatisticsSnapshot stats;
    m_pIpcMgr->getStatistics(stats);
    IKestrixApiCB* callback = m_pCallback;
    if (callback != nullptr) callback->OnApiStatistics(&stats);
}

void CKestrixApiInterface::notifyCommand(const std::string& command) {
    IKestrixApiCB* callback = m_pCallback;
    if (callback != nullptr) callback->OnApiCommand(command.c_str());
}
