#include "log/EventLogQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include "log/EventViewerLogger.h"

namespace {

struct Entry {
    enum class Kind { Text, CloseSource };
    Kind kind = Kind::Text;
    hxplat::EventSourceHandle source = nullptr;
    std::uint16_t type = 0;  // 0: no event record
    std::uint16_t category = 0;
    std::uint32_t eventId = 0;
    bool debugOutput = false;
    std::string text;
};

// What the writer of the moment works from: made with it, deleted by it on its
// way out, and reached only under QueueMutex() while it is the writer.
struct Shared {
    std::condition_variable changed;  // work for the writer; the writer running
    std::deque<Entry> entries;
    bool running = false;
    // Dropped since the last report, and where the report goes.
    unsigned long dropped = 0;
    hxplat::EventSourceHandle droppedSource = nullptr;
    std::uint32_t droppedEventId = 0;
    bool droppedEvent = false;
    bool droppedDebugOutput = false;
};

// A writer still inside a sink call when the process ends goes on running
// while static objects are destroyed: everything it touches outside its
// Shared must have nothing to destroy. The mutex is made in static storage on
// first use and never destroyed (MinGW's has a destructor).
std::mutex& QueueMutex() {
    alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
    static std::mutex* const mutex = new (storage) std::mutex;
    return *mutex;
}
Shared* g_pShared = nullptr;         // the running writer's state, or null
boost::thread* g_pThread = nullptr;  // its handle, until joined or detached
int g_sources = 0;

void Deliver(const Entry& entry) {
    if (entry.kind == Entry::Kind::CloseSource) {
        hxplat::DeregisterEventSource(entry.source);
        return;
    }
    if (entry.debugOutput) hxplat::OutputDebugString(entry.text.c_str());
    if (entry.type != 0) {
        hxplat::ReportEvent(entry.source, entry.type, entry.category, entry.eventId, entry.text.c_str());
    }
}

// The one record that stands for the records dropped since the last one, in
// the place where they would have been. Under QueueMutex().
void QueueDropReport(Shared& shared) {
    if (shared.dropped == 0) return;
    char text[128];
    std::snprintf(text, sizeof text, "%lu log record%s dropped while the event log did not take them", shared.dropped,
                  shared.dropped == 1 ? "" : "s");
    Entry report;
    report.source = shared.droppedSource;
    report.type = shared.droppedEvent ? hxplat::kEventTypeWarning : 0;
    report.category = CEventViewerLogger::kCategoryPlain;
    report.eventId = shared.droppedEventId;
    report.debugOutput = shared.droppedDebugOutput;
    report.text = text;
    shared.entries.push_back(std::move(report));
    ++CEventLogQueue::s_posted;
    shared.dropped = 0;
    shared.droppedEvent = false;
    shared.droppedDebugOutput = false;
}

// A writer whose state is gone is on its last steps out: nobody needs to wait for it.
void LetGoOfEndedWriter() {
    if (g_pThread == nullptr) return;
    g_pThread->detach();
    delete g_pThread;
    g_pThread = nullptr;
}

void WriterThread(Shared* shared, hxplat::ModuleReference module) {
    // Before anything else: the module stays loaded while this thread lives,
    // whoever unloads it.
    hxplat::HoldModuleForThisThread();
    std::unique_lock<std::mutex> lock(QueueMutex());
    shared->running = true;
    shared->changed.notify_all();
    for (;;) {
        // The sink took everything queued: it takes records again.
        if (shared->entries.empty()) QueueDropReport(*shared);
        if (shared->entries.empty()) {
            if (g_sources == 0) break;
            shared->changed.wait(lock);
            continue;
        }
        Entry entry = std::move(shared->entries.front());
        shared->entries.pop_front();
        lock.unlock();
        try {
            Deliver(entry);
        } catch (...) {
            // A record that could not be handed on is lost alone; the writer goes on.
        }
        lock.lock();
        ++CEventLogQueue::s_written;
    }
    g_pShared = nullptr;
    lock.unlock();
    delete shared;
    hxplat::ExitThreadReleasingModule(module);
}

// Under QueueMutex() (given up while the new writer starts): the new
// writer's state, or null when no thread could be had.
Shared* StartWriter(std::unique_lock<std::mutex>& lock) {
    LetGoOfEndedWriter();
    auto* shared = new Shared;
    // The host may unload the module while the writer still has records to
    // hand on; the writer gives this back as it ends (Windows).
    const hxplat::ModuleReference module = hxplat::PinModule();
    try {
        g_pThread = new boost::thread([shared, module] { WriterThread(shared, module); });
    } catch (const std::exception&) {
        hxplat::ReleaseModule(module);
        delete shared;
        return nullptr;
    }
    g_pShared = shared;
    // A thread still in its start-up when the process ends can bring the
    // process down with it (Wine's 32-bit loader does). The caller's source
    // stays open meanwhile, so the writer cannot end and take `shared` along.
    shared->changed.wait_for(lock, std::chrono::milliseconds(CEventLogQueue::kStartWaitMs),
                             [shared] { return shared->running; });
    return shared;
}

}  // namespace

std::atomic<std::uint64_t> CEventLogQueue::s_posted{0};
std::atomic<std::uint64_t> CEventLogQueue::s_written{0};

void CEventLogQueue::OpenSource() {
    std::lock_guard<std::mutex> lock(QueueMutex());
    ++g_sources;
}

bool CEventLogQueue::Post(hxplat::EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                          std::uint32_t eventId, bool debugOutput, const char* text) {
    if (text == nullptr || (type == 0 && !debugOutput)) return false;
    Entry entry;
    entry.source = source;
    entry.type = type;
    entry.category = category;
    entry.eventId = eventId;
    entry.debugOutput = debugOutput;
    entry.text = text;
    std::unique_lock<std::mutex> lock(QueueMutex());
    Shared* shared = g_pShared;
    if (shared == nullptr) {
        shared = StartWriter(lock);
        if (shared == nullptr) {
            // No thread to be had: the caller writes, as it did before there was a writer.
            lock.unlock();
            Deliver(entry);
            return true;
        }
    }
    if (shared->entries.size() >= kCapacity) {
        ++shared->dropped;
        shared->droppedSource = source;
        shared->droppedEventId = eventId;
        shared->droppedEvent = shared->droppedEvent || type != 0;
        shared->droppedDebugOutput = shared->droppedDebugOutput || debugOutput;
        return false;
    }
    QueueDropReport(*shared);
    shared->entries.push_back(std::move(entry));
    ++CEventLogQueue::s_posted;
    shared->changed.notify_all();
    return true;
}

void CEventLogQueue::CloseSource(hxplat::EventSourceHandle source) {
    std::unique_lock<std::mutex> lock(QueueMutex());
    if (g_sources > 0) --g_sources;
    Shared* shared = g_pShared;
    if (shared == nullptr) {
        // No writer: no sink call of ours is under way.
        const bool last = g_sources == 0;
        if (last) LetGoOfEndedWriter();
        lock.unlock();
        hxplat::DeregisterEventSource(source);
        return;
    }
    // Records dropped while this source was open are told before it goes.
    QueueDropReport(*shared);
    Entry close;
    close.kind = Entry::Kind::CloseSource;
    close.source = source;
    shared->entries.push_back(std::move(close));
    ++CEventLogQueue::s_posted;
    shared->changed.notify_all();
    if (g_sources != 0) return;
    // The last source: the writer ends once it has written what is left.
    boost::thread* thread = g_pThread;
    g_pThread = nullptr;
    lock.unlock();
    if (thread == nullptr) return;
    // A sink that does not take records keeps the writer: it finishes alone.
    if (!thread->timed_join(boost::posix_time::milliseconds(kCloseWaitMs))) thread->detach();
    delete thread;
}
