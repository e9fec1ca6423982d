// Thin stand-ins for the few operating-system calls the module makes. Each function
// has the meaning of the Windows call named beside it, so callers read like the
// Windows algorithm; platform_posix.cpp and platform_win32.cpp implement them.
// Nothing here may need an OS header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace hxplat {

using EventSourceHandle = void*;

// Event types as ReportEventA knows them.
enum : std::uint16_t {
    kEventTypeError = 1,        // EVENTLOG_ERROR_TYPE
    kEventTypeWarning = 2,      // EVENTLOG_WARNING_TYPE
    kEventTypeInformation = 4,  // EVENTLOG_INFORMATION_TYPE
};

// The handle value a fresh source handle holds before registration.
EventSourceHandle InvalidHandleValue();

// RegisterEventSourceA(NULL, sourceName): null on failure, with the reason in LastError().
EventSourceHandle RegisterEventSource(const char* sourceName);

// ReportEventA with one insertion string, no user SID and no raw data. Waits
// as long as the sink does: the log calls it, DeregisterEventSource and
// OutputDebugString from a writer thread of its own alone.
bool ReportEvent(EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, const char* text);

// DeregisterEventSource.
void DeregisterEventSource(EventSourceHandle source);

// OutputDebugStringA: the text exactly as given; the POSIX stand-in (standard
// error) ends each record with a line end unless it has one.
void OutputDebugString(const char* text);

// GetLastError.
std::uint32_t LastError();

// FormatMessageW(FROM_SYSTEM | IGNORE_INSERTS | ALLOCATE_BUFFER, code, language 0),
// converted to the thread's ANSI code page, system buffer freed. False when the
// system has no text for the code.
bool SystemErrorText(std::uint32_t code, std::string& text);

// GetCurrentThreadId.
std::uint32_t CurrentThreadId();

// SHGetFolderPathW(CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT) converted to UTF-8.
// Returns the HRESULT-style result: negative on failure (LastError() then tells why).
long CommonAppDataFolder(std::string& folderUtf8);

// _time64 (Windows), time (POSIX): seconds since 1970, UTC, in 64 bits on every
// target (the 32-bit Windows run-time's time_t is 32 bits by default).
std::int64_t CurrentTime();

// _localtime64_s (Windows), localtime_r (POSIX): t broken down into local
// calendar time. Reentrant: notices are built on two threads. False when the run-time
// cannot represent t (before 1970 on Windows, after its last year); `local`
// must then not be used.
bool LocalTime(std::int64_t t, std::tm& local);

// The separator that joins folder names ('\\' on Windows, '/' elsewhere).
extern const char kPathSeparator;

// A file-system path from UTF-8 text (UTF-16 on Windows), for Boost.Filesystem queries.
boost::filesystem::path PathFromUtf8(const std::string& utf8);

// Who owns the agent's end of a loopback TCP connection.
struct TcpPeerOwner {
    enum class Verdict {
        Trusted,    // the system itself or this process's own user
        Untrusted,  // anyone else
        Unknown,    // the system names no owner for it
    };
    Verdict verdict = Verdict::Unknown;
    // The owner as found, for the log: "uid 0", "pid 1234, session 1", or why
    // none could be named.
    std::string description;
};

// The owner of the row of the system's IPv4 TCP table whose local end is
// agentAddress:agentPort and whose remote end is ourAddress:ourPort, that is,
// the far end of our own connection (addresses and ports in host order).
// Windows: GetExtendedTcpTable(AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS) gives the
// owning process; trusted when it runs in session 0 (ProcessIdToSessionId) or its
// token's user is this process's user. POSIX: the row's uid in /proc/net/tcp;
// trusted when it is 0 or this process's effective uid. A connection already
// closed by its owner, or one the table does not list, has no known owner.
TcpPeerOwner LoopbackPeerOwner(std::uint32_t ourAddress, std::uint16_t ourPort, std::uint32_t agentAddress,
                               std::uint16_t agentPort);

// A counted reference to this module, the DLL or shared object that holds the code.
using ModuleReference = void*;

// Called first thing on every thread of the module's own: keeps the module
// loaded for as long as the calling thread lives. Windows: nothing (a thread
// that outlives its object takes a reference, PinModule, and ends with
// FreeLibraryAndExitThread). POSIX, which has no call that gives a reference back
// and ends the thread in one step: a thread-exit destructor registered for the
// module. The C library counts those per module, dlclose leaves a module loaded
// while its count is not 0, and the count drops only after the destructor has
// returned, that is once the thread has left the module's code for good; a
// dlclose from then on unloads it.
void HoldModuleForThisThread();

// GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) on an address of this
// module: one more reference, so the module stays loaded while a thread of its
// own still runs its code after the host has let it go. Null when none could be
// taken. POSIX: null, nothing to take (HoldModuleForThisThread holds it).
ModuleReference PinModule();

// FreeLibraryAndExitThread(module, 0): gives the reference back and ends the
// calling thread in one step, so no code of the module runs once it may be
// unloaded. Returns at once for a null reference (always, on POSIX), for the
// thread to end by returning.
void ExitThreadReleasingModule(ModuleReference module);

// FreeLibrary(module): gives back a reference that no thread needs after all.
// Nothing for a null reference.
void ReleaseModule(ModuleReference module);

}  // namespace hxplat
