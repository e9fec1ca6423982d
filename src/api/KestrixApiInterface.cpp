// How an API object ends. (What the host may call where and how long each call
// waits is the host guide's "Threads and waits"; this is what becomes of the
// parts.)
//
//                  | stopped and joined        | left to its thread         | deleted from its own
//                  |                           | after the deadline         | callback
// -----------------+---------------------------+----------------------------+---------------------------
// when             | Stop (or the destructor)  | the thread is still inside | DisposePlugin (or Stop and
//                  | joins the thread within   | a handler, most likely a   | Start) from inside a host
//                  | the second                | host call, when the second | call on the service thread
//                  |                           | runs out                   |
// I/O service,     | the object's; the thread  | the thread's: the object   | the thread's, as on the
// manager after    | has ended                 | drops its share; the slot  | left; the update is cut at
//                  |                           | is free and the socket     | once
//                  |                           | shut down at once          |
// deleted by       | the destructor, on the    | the thread, once its run   | the thread, once the
//                  | host's thread: manager    | loop returns: the manager, | callback and the run loop
//                  | (slot given back), then   | then the service; the      | have returned; the object
//                  | the service with what is  | object's memory goes at    | itself at once
//                  | still queued, unrun       | once                       |
// module mapped by | the host's reference; the | the thread's reference, taken by Start, given back as
//                  | thread gave its own back  | it ends: FreeLibraryAndExitThread on Windows, the
//                  | before its last return    | thread-exit destructor on POSIX
// host's thread    | until the thread ends, at | the 1 s, no more: what     | nothing: the caller is the
// waits            | most 1 s from the first   | follows gets the rest of   | service thread itself
//                  | Stop                      | that second                |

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
#include "log/BoundaryGuard.h"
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
    // is left, and ends giving back its module reference in the same step.
    bool orphaned = false;
    // Taken by Start for the thread, which gives it back when it ends.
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
    // The host may unload the module as soon as its call returns: the thread
    // has held its own module reference since Start.
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(m_service->mutex);
        finished = m_service->finished;
        if (!finished) {
            m_service->retiredManager = retired;
            m_service->orphaned = true;
        }
    }
    if (!finished) {
        // The agent sees this connection end now, before a new object connects,
        // not once the thread is back from its host call; the thread's run loop
        // no longer runs, so nothing of Asio's is touched meanwhile.
        if (retired != nullptr) retired->shutdownConnection();
        m_thread->detach();
        return;
    }
    // It ended just now, before it could take over: the rest goes here.
    m_thread->join();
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
    // The thread's own module reference, taken here so that no unload can come
    // between the thread's start and its first step; it gives it back when it ends.
    const hxplat::ModuleReference module = hxplat::PinModule();
    m_service->module = module;
    try {
        // The thread's own reference to the service lives in its function, which
        // can drop it before the thread ends.
        m_thread.reset(new boost::thread([service = m_service]() mutable { ioServiceThread(std::move(service)); }));
        // A new thread gets a second of its own when it is stopped.
        m_bStopping = false;
    } catch (const std::exception& e) {
        m_service->module = nullptr;
        hxplat::ReleaseModule(module);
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

namespace {

bool JoinUntil(boost::thread& thread, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return thread.timed_join(boost::posix_time::milliseconds(std::max<long long>(0, left.count())));
}

}  // namespace

bool CKestrixApiInterface::Stop() {
    try {
        const auto deadline = stopDeadline();
        // No update begins from here: a job still queued finds the service
        // stopped. The one in progress goes on.
        m_service->io.stop();
        if (IsServiceThread()) {
            // From inside a callback the update in progress is this one: it ends
            // with the host call the caller is in, and the run loop returns once
            // the callback has.
            m_service->gate.Close(deadline);
            HX_LOG(LOG_DEBUG, "CKestrixApiInterface::Stop", "io service thread stops when its callback returns");
            return true;
        }
        if (!m_thread || !m_thread->joinable()) {
            m_service->gate.Close(deadline);
            return true;
        }
        // The update in progress finishes with every host call that returns in
        // time. One that cannot (a host whose thread that would serve it is the
        // one waiting here) is cut: from then on no call out starts, and the
        // rest of the second is for our own code between two host calls, which
        // never blocks.
        bool joined = JoinUntil(*m_thread, deadline - std::chrono::milliseconds(kCutMarginMs));
        m_service->gate.Close(deadline);
        joined = joined || JoinUntil(*m_thread, deadline);
        if (joined) {
            HX_LOG(LOG_DEBUG, "CKestrixApiInterface::Stop", "Successfully stopped io service thread");
            return true;
        }
        // Left inside its handler: the agent sees the connection end now, not
        // once the thread is back, before any new Start connects.
        if (m_pIpcMgr != nullptr) m_pIpcMgr->shutdownConnection();
        HX_LOG_PLAIN(LOG_ERROR, "Failed to stop io service thread");
        return false;
    } catch (const std::exception& e) {
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::Stop", "Caught io service thread exception - %s", e.what());
        return false;
    }
}

void CKestrixApiInterface::ioServiceThread(std::shared_ptr<Service> service) {
    // Before anything else: from here the module stays loaded while this thread
    // lives, whatever becomes of the object (POSIX; on Windows Start took the
    // reference for it).
    hxplat::HoldModuleForThisThread();
    const hxplat::ModuleReference module = service->module;
    bool orphaned = false;
    // Every step but the last inside the boundary: an exception here, even while
    // the process ends under a thread that outlived its object, ends nothing
    // but this thread's work, and the thread is marked finished whatever came.
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixApiInterface::ioServiceThread", false, [&] {
        runService(*service);
        return true;
    });
    hxplugin::CatchAtBoundary(HX_BOUNDARY_SITE, "CKestrixApiInterface::ioServiceThread", false, [&] {
        {
            std::lock_guard<std::mutex> lock(service->mutex);
            service->finished = true;
            orphaned = service->orphaned;
        }
        if (!orphaned) return true;
        // The object is gone: its manager goes here, then the service with the
        // handlers still queued, unrun, as in the destructor.
        CApiIpcMgr::destroyRetiredInstance(service->retiredManager);
        service.reset();
        return true;
    });
    // Joined by the object, whose host still holds the module while it waits:
    // the reference goes back before the thread's last return. Left to itself:
    // given back and the thread ended in one step.
    if (orphaned) hxplat::ExitThreadReleasingModule(module);
    hxplat::ReleaseModule(module);
}

void CKestrixApiInterface::runService(Service& service) {
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "Started io service thread");
    {
        std::lock_guard<std::mutex> lock(service.mutex);
        service.running = true;
    }
    service.changed.notify_all();
    try {
        // A service stopped before this thread began has nothing left to run; on
        // Windows run() would still hand out what was queued before the stop.
        if (!service.io.stopped()) service.io.run();
    } catch (const std::exception& e) {
        // Nothing restarts the service: the agent link stays idle from here on.
        HX_LOG(LOG_ERROR, "CKestrixApiInterface::ioServiceThread", "Caught io service thread exception - %s", e.what());
    }
    HX_LOG(LOG_DEBUG, "CKestrixApiInterface::ioServiceThread", "io service thread exited");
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
