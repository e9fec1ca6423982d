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

#include "platform/PeerTrust.h"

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
bool ReportEvent(EventSourceHandle source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                 const char* text);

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

// The listener that an IPv4 connection to agentAddress:agentPort reaches now,
// and its owner (address and port in host order): asked before each connect,
// so that an end no process holds afterwards is judged by the listener the
// connection reached (PeerTrust.h). Linux: sock_diag, the uid and inode of the
// listening socket. Windows: the listener's row of the TCP tables, and the
// pid and start time of the process that owns it (its user is asked later).
ListenerFacts AgentListener(std::uint32_t agentAddress, std::uint16_t agentPort);

// Who owns the far end of our own connection ourAddress:ourPort ->
// agentAddress:agentPort, judged by JudgeAgentEnd with the listener learnt
// before its connect. Linux: sock_diag, the uid of the socket; trusted when it
// is 0 or this process's effective uid. Windows: the connection's row of the
// TCP tables and the user of its owning process; trusted when it is
// LocalSystem or this process's user.
TcpPeerOwner LoopbackPeerOwner(const ListenerFacts& atConnect, std::uint32_t ourAddress, std::uint16_t ourPort,
                               std::uint32_t agentAddress, std::uint16_t agentPort);

// A counted reference to this module, the DLL or shared object that holds the code.
using ModuleReference = void*;

// Called first thing on every thread of the module's own: keeps the module
// loaded for as long as the calling thread lives. Windows: nothing (the
// thread's creator takes a reference for it, PinModule, and a thread that
// outlives its object ends with FreeLibraryAndExitThread). POSIX, which has no call that gives a reference back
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
