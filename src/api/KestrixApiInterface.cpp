#include "api/KestrixApiInterface.h"

#include <cstring>
#include <exception>
#include <utility>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "ipc/ApiIpcMgr.h"
#include "ipc/ApiSnapshots.h"
#include "log/AppLog.h"
#include "platform/Platform.h"
#include "api/HostCallbackScope.h"

struct CKestrixApiInterface::Service {
    Service() : work(boost::asio::make_work_guard(io)) {}

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    // Set, on the service thread, when the object was destroyed from inside one
    // of its callbacks: the thread then owns what is left and the module
    // reference that keeps the code it runs loaded.
    bool orphaned = false;
    hxplat::ModuleReference module = nullptr;
    // The connection manager of an orphaned object, which no longer holds the
    // process's one manager slot: destroyed once the run loop has returned.
    CApiIpcMgr* retiredManager = nullptr;
};

CKestrixApiInterface::CKestrixApiInterface(bool& ok)
    : m_pCallback(nullptr), m_pIpcMgr(nullptr), m_service(std::make_shared<Service>()) {
    ok = false;
    // Queues the first connect attempt; its handlers wait for the service thread.
    if (!CApiIpcMgr::createSingletonInstance(m_service->io, this, &m_pIpcMgr)) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::CKestrixApiInterface", "CApiIpcMgr::createSingletonInstance failed");
        return;
    }
    ok = true;
}

CKestrixApiInterface::~CKestrixApiInterface() {
    if (IsServiceThread()) {
        leaveToServiceThread();
        return;
    }
    Stop();
    // A thread that outlived Stop's second may still be inside a handler that
    // uses the manager or the service: nothing of either goes before it ends.
    WaitForServiceThread();
    if (m_pIpcMgr != nullptr) {
        CApiIpcMgr::releaseInstance(m_pIpcMgr);
        m_pIpcMgr = nullptr;
    }
    m_service->work.reset();
    // m_service then destroys the handlers still queued, unrun.
}

// Destroyed from inside one of its own callbacks: the service's run loop is
// still on this thread's stack below the callback, and nothing may wait for the
// thread it runs on. The service and the manager stay for the thread to destroy
// once the loop has returned (on Windows the loop still hands out what was
// queued before the stop, and Asio's operations use the manager's socket and
// buffer); the manager gives up the process's one slot now, so that a new
// object can connect at once.
void CKestrixApiInterface::leaveToServiceThread() {
    m_pCallback = nullptr;
    m_service->io.stop();
    if (m_pIpcMgr != nullptr) {
        CApiIpcMgr::retireInstance(m_pIpcMgr);
        m_service->retiredManager = m_pIpcMgr;
        m_pIpcMgr = nullptr;
    }
    // The host may unload the module as soon as its call returns, while this
    // thread still has module code to run.
    m_service->module = hxplat::PinModule();
    m_service->orphaned = true;
    m_thread->detach();
}

bool CKestrixApiInterface::IsInterfaceSupported(const char* interfaceName, std::uint32_t version) {
    return interfaceName != nullptr && std::strcmp(interfaceName, hxplugin::kApiInterface) == 0 &&
           version == kInterfaceVersion;
}

bool CKestrixApiInterface::IsServiceThread() const {
    return m_thread && m_thread->get_id() == boost::this_thread::get_id();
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
        // The thread's own reference to the service lives in its function, which
        // can drop it before the thread ends.
        m_thread.reset(new boost::thread([service = m_service]() mutable { ioServiceThread(std::move(service)); }));
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::Start", "Caught io service thread exception - %s", e.what());
        return false;
    }
    return true;
}

bool CKestrixApiInterface::Stop() {
    try {
        m_service->io.stop();
        if (IsServiceThread()) {
            // From inside a callback: the run loop returns once it has.
            HX_LOG(LOG_DEBUG, "CKestrixApiInterface::Stop", "io service thread stops when its callback returns");
            return true;
        }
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
    m_service->io.stop();
    if (IsServiceThread()) return;
    if (m_thread && m_thread->joinable()) m_thread->join();
}

void CKestrixApiInterface::ioServiceThread(std::shared_ptr<Service> service) {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "Started io service thread");
    try {
        // A service stopped before this thread began has nothing left to run; on
        // Windows run() would still hand out what was queued before the stop.
        if (!service->io.stopped()) service->io.run();
    } catch (const std::exception& e) {
        // Nothing restarts the service: the agent link stays idle from here on.
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::ioServiceThread", "Caught io service thread exception - %s", e.what());
    }
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "io service thread exited");
    if (!service->orphaned) return;
    const hxplat::ModuleReference module = service->module;
    // The object is gone: its manager goes here, then the service with the
    // handlers still queued, unrun, as in the destructor.
    CApiIpcMgr::destroyRetiredInstance(service->retiredManager);
    service.reset();
    hxplat::ExitThreadReleasingModule(module);
}

// The manager calls these from inside its read handler: log, defer, return.
// The jobs copy the data when they run, after that handler has started the
// next read.

template <typename Job>
void CKestrixApiInterface::postJob(Job&& job) {
    // The service outlives every handler it runs, whatever became of this object.
    boost::asio::io_context* io = &m_service->io;
    boost::asio::post(*io, [io, job = std::forward<Job>(job)]() mutable {
        // On Windows a job queued before stop() is still dispatched, after Stop
        // gave up waiting or after the object went from inside a callback: it
        // must not touch the object then.
        if (io->stopped()) return;
        // What the host disposes of from inside the callback goes when this
        // scope ends, once the job has returned and uses none of it any more.
        hxplugin::HostCallbackScope scope;
        job();
    });
}

void CKestrixApiInterface::OnStatusUpdate() {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::OnStatusUpdate", "Status update notification received from IPC");
    postJob([this] { notifyStatus(); });
}

void CKestrixApiInterface::OnStatisticsUpdate() {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::OnStatisticsUpdate", "Statistics update notification received from IPC");
    postJob([this] { notifyStatistics(); });
}

void CKestrixApiInterface::OnCommand(const std::string& command) {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::OnCommand", "Command (%s) received from IPC", command.c_str());
    postJob([this, command] { notifyCommand(command); });
}

// Each ends with the callback: the object may be gone once it returns.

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
