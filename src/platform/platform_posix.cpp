// POSIX stand-ins: syslog for the event log, standard error for the debugger
// output, errno texts for system messages. Socket owners: sock_diag_posix.cpp.
#include "platform/Platform.h"

#include <syslog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/TestHooks.h"

namespace hxplat {
namespace {

// syslog has one ident per process; a handle remembers its own source name so a
// record carries it even when two sources were registered.
struct EventSource {
    std::string name;
};

// The source syslog was last opened for: each record goes out under its own
// source's name, and a source that goes closes syslog only if it is still the
// one opened, so a log that ends while the next one writes takes nothing from
// it. openlog, syslog and closelog each take the C library's one syslog lock,
// which a stalled /dev/log holds: only the log's writer thread calls them, and
// registration makes no syslog call at all. Trivially destructible, both: the
// writer may still be here while the process ends.
std::mutex g_syslogMutex;
const EventSource* g_pOpenedSource = nullptr;

int SyslogPriority(std::uint16_t type) {
    switch (type) {
        case kEventTypeError: return LOG_ERR;
        case kEventTypeWarning: return LOG_WARNING;
        default: return LOG_INFO;
    }
}

}  // namespace

namespace {

// Its destructor, module code, is what the C library counts for the module until
// the thread has run it on its way out.
struct ThreadModuleHold {
    bool held = false;
    ~ThreadModuleHold() { held = false; }
};
thread_local ThreadModuleHold t_moduleHold;

}  // namespace

void HoldModuleForThisThread() { t_moduleHold.held = true; }

ModuleReference PinModule() { return nullptr; }

void ExitThreadReleasingModule(ModuleReference) {}

void ReleaseModule(ModuleReference) {}

const char kPathSeparator = '/';

std::int64_t CurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool LocalTime(std::int64_t t, std::tm& local) {
    const std::time_t asTimeT = static_cast<std::time_t>(t);
    if (static_cast<std::int64_t>(asTimeT) != t) return false;
    std::tm broken{};
    if (localtime_r(&asTimeT, &broken) == nullptr) return false;
    local = broken;
    return true;
}

EventSourceHandle InvalidHandleValue() { return reinterpret_cast<EventSourceHandle>(static_cast<std::intptr_t>(-1)); }

EventSourceHandle RegisterEventSource(const char* sourceName) {
    if (sourceName == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (const std::uint32_t failure = testhooks::EventSourceFailure()) {
        errno = static_cast<int>(failure);
        return nullptr;
    }
    // syslog is opened with the source's first record (ReportEvent).
    return new EventSource{sourceName};
}

bool ReportEvent(EventSourceHandle handle, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                 const char* text) {
    if (handle == nullptr || handle == InvalidHandleValue() || text == nullptr) {
        errno = EINVAL;
        return false;
    }
    auto* source = static_cast<EventSource*>(handle);
    if (testhooks::TakeEvent(source->name, type, category, eventId, text)) return true;
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    if (g_pOpenedSource != source) {
        // openlog keeps the pointer: the name stays with the handle until deregistration.
        openlog(source->name.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
        g_pOpenedSource = source;
    }
    syslog(SyslogPriority(type), "%s", text);
    return true;
}

void DeregisterEventSource(EventSourceHandle handle) {
    if (handle == nullptr || handle == InvalidHandleValue()) return;
    auto* source = static_cast<EventSource*>(handle);
    {
        std::lock_guard<std::mutex> lock(g_syslogMutex);
        if (g_pOpenedSource == source) {
            closelog();
            g_pOpenedSource = nullptr;
        }
    }
    delete source;
}

void OutputDebugString(const char* text) {
    if (text == nullptr || testhooks::TakeDebugOutput(text)) return;
    // A debugger shows each record on its own; on a terminal the records would
    // run together without a line end. One write, so that threads do not interleave.
    std::string record = text;
    if (record.empty() || record.back() != '\n') record += '\n';
    std::fwrite(record.data(), 1, record.size(), stderr);
    std::fflush(stderr);
}

std::uint32_t LastError() { return static_cast<std::uint32_t>(errno); }

bool SystemErrorText(std::uint32_t code, std::string& text) {
    if (testhooks::ErrorTextOverride(code, text)) return true;
    char buffer[512] = {};
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (message == nullptr || std::strncmp(message, "Unknown error", 13) == 0) {
        return false;
    }
    text = message;
    return true;
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

long CommonAppDataFolder(std::string& folderUtf8) {
    if (const std::uint32_t failure = testhooks::CommonAppDataFailure()) {
        errno = static_cast<int>(failure);
        return -1;
    }
    const std::string named = testhooks::CommonAppDataOverride();
    if (!named.empty()) {
        folderUtf8 = named;
        return 0;
    }
    const char* overridden = std::getenv("HX_COMMON_APPDATA");
    folderUtf8 = (overridden != nullptr && *overridden != '\0') ? overridden : "/var/lib";
    return 0;
}

boost::filesystem::path PathFromUtf8(const std::string& utf8) { return boost::filesystem::path(utf8); }

}  // namespace hxplat
