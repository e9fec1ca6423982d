#include "api/KestrixApiInterface.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "ipc/ApiIpcMgr.h"
#include "ipc/ApiSnapshots.h"
#include "log/AppLog.h"
#include "platform/Platform.h"
#include "api/CallbackGate.h"
#include "api/HostCallbackScope.h"

struct CKestrixApiInterface::Service {
    Service() : work(boost::asio::make_work_guard(io)) {}

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    // Between the jobs and the receiver of updates: closed by Stop.
    hxplugin::CCallbackGate gate;

    // The thread's life, as the host's thread and the thread itself see it.
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool finished = false;
    // Set when the object went while the thread still ran (from inside one of
    // its callbacks, or after Stop's second ran out): the thread then owns what
    // is left and the module reference that keeps the code it runs loaded.
    bool orphaned = false;
    hxplat::ModuleReference module = nullptr;
    // The connection manager of an orphaned object, which no longer holds the
    // process's one manager slot: destroyed once the run loop has returned.
    CApiIpcMgr* retiredManager = nullptr;
};

CKestrixApiInterface::CKestrixApiInterface(bool& ok)
    : m_pCallback(nullptr), m_pIpcMgr(nullptr), m_service(std::make_shared<Service>()), m_bStopping(false) {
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
    // Within what is left of the second that the first Stop began.
    Stop();
    if (m_thread && m_thread->joinable()) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(m_service->mutex);
            finished = m_service->finished;
        }
        if (!finished) {
            // Still inside a handler, most likely a host call that waits for
            // this very thread: it ends on its own, with what it still uses.
            leaveToServiceThread();
            return;
        }
        // Done with everything but its last steps out.
        m_thread->join();
    }
    if (m_pIpcMgr != nullptr) {
        CApiIpcMgr::releaseInstance(m_pIpcMgr);
        m_pIpcMgr = nullptr;
    }
    m_service->work.reset();
    // m_service then destroys the handlers still queued, unrun.
}

// The object goes while its service thread still runs: from inside one of its
// own callbacks (the run loop is on that thread's stack below the callback), or
// after Stop's second ran out with the thread inside a handler. Nothing waits
// for the thread. The service and the manager stay for the thread to destroy
// once the loop has returned (on Windows the loop still hands out what was
// queued before the stop, and Asio's operations use the manager's socket and
// buffer); the manager gives up the process's one slot now, so that a new
// object can connect at once.
void CKestrixApiInterface::leaveToServiceThread() {
    m_pCallback = nullptr;
    m_service->gate.Close(std::chrono::steady_clock::now());
    m_service->io.stop();
    CApiIpcMgr* retired = m_pIpcMgr;
    if (retired != nullptr) {
        CApiIpcMgr::retireInstance(retired);
        m_pIpcMgr = nullptr;
    }
    // The host may unload the module as soon as its call returns, while the
    // thread still has module code to run.
    const hxplat::ModuleReference module = hxplat::PinModule();
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(m_service->mutex);
        finished = m_service->finished;
        if (!finished) {
            m_service->retiredManager = retired;
            m_service->module = module;
            m_service->orphaned = true;
        }
    }
    if (!finished) {
        m_thread->detach();
        return;
    }
    // It ended just now, before it could take over: the rest goes here.
    m_thread->join();
    hxplat::ReleaseModule(module);
    CApiIpcMgr::destroyRetiredInstance(retired);
    m_service->work.reset();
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
    {
        // An earlier thread of this object has been joined: the new one starts afresh.
        std::lock_guard<std::mutex> lock(m_service->mutex);
        m_service->running = false;
        m_service->finished = false;
    }
    try {
        // The thread's own reference to the service lives in its function, which
        // can drop it before the thread ends.
        m_thread.reset(new boost::thread([service = m_service]() mutable { ioServiceThread(std::move(service)); }));
        // A new thread gets a second of its own when it is stopped.
        m_bStopping = false;
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::Start", "Caught io service thread exception - %s", e.what());
        return false;
    }
    // A thread still in its start-up when the host's process ends can bring the
    // process down with it (Wine's 32-bit loader does): the host gets its answer
    // once the thread runs our code, never later than the bound.
    std::unique_lock<std::mutex> lock(m_service->mutex);
    m_service->changed.wait_for(lock, std::chrono::milliseconds(kStartWaitMs), [&] { return m_service->running; });
    return true;
}

std::chrono::steady_clock::time_point CKestrixApiInterface::stopDeadline() {
    if (!m_bStopping) {
        m_bStopping = true;
        m_stopDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    }
    return m_stopDeadline;
}

bool CKestrixApiInterface::Stop() {
    try {
        const auto deadline = stopDeadline();
        // No update goes on from here, whatever the thread is doing; the wait is
        // for our own code between two host calls, which never blocks.
        m_service->gate.Close(deadline);
        m_service->io.stop();
        if (IsServiceThread()) {
            // From inside a callback: the run loop returns once it has.
            HX_LOG(LOG_DEBUG, "CKestrixApiInterface::Stop", "io service thread stops when its callback returns");
            return true;
        }
        if (!m_thread || !m_thread->joinable()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_thread->timed_join(boost::posix_time::milliseconds(std::max<long long>(0, left.count())))) {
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

void CKestrixApiInterface::ioServiceThread(std::shared_ptr<Service> service) {
    // Before anything else: from here the module stays loaded while this thread
    // lives, whatever becomes of the object.
    hxplat::HoldModuleForThisThread();
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "Started io service thread");
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        service->running = true;
    }
    service->changed.notify_all();
    try {
        // A service stopped before this thread began has nothing left to run; on
        // Windows run() would still hand out what was queued before the stop.
        if (!service->io.stopped()) service->io.run();
    } catch (const std::exception& e) {
        // Nothing restarts the service: the agent link stays idle from here on.
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::ioServiceThread", "Caught io service thread exception - %s", e.what());
    }
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "io service thread exited");
    bool orphaned = false;
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        service->finished = true;
        orphaned = service->orphaned;
    }
    if (!orphaned) return;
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
    Service* service = m_service.get();
    boost::asio::post(service->io, [service, job = std::forward<Job>(job)]() mutable {
        // On Windows a job queued before stop() is still dispatched, after Stop
        // gave up waiting or after the object went from inside a callback: it
        // must not touch the object then.
        if (service->io.stopped()) return;
        // What the host disposes of from inside the callback goes when this
        // scope ends, once the job has returned and uses none of it any more.
        hxplugin::HostCallbackScope scope;
        const hxplugin::CCallbackGate::Job passage(service->gate);
        if (!passage) return;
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
