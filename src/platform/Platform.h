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

// ReportEventA with one insertion string, no user SID and no raw data.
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

// Test-only recording. Production code never calls any of this: while recording is
// off every call above goes to the real system.
namespace testing {

struct EventRecord {
    std::string source;
    std::uint16_t type = 0;
    std::uint16_t category = 0;
    std::uint32_t eventId = 0;
    std::string text;
};

// Starts capturing event records and debugger output instead of sending them to
// the system; clears what was captured before.
void StartRecording();
void StopRecording();
std::vector<EventRecord> EventRecords();
std::vector<std::string> DebugOutput();
void ClearRecords();

// While set (non-zero), RegisterEventSource fails with this error code.
void SetEventSourceFailure(std::uint32_t errorCode);
// While set (non-zero), CommonAppDataFolder fails with this error code.
void SetCommonAppDataFailure(std::uint32_t errorCode);
// While set (non-empty), CommonAppDataFolder answers this folder instead of the
// system's, so a test gets a profile folder of its own.
void SetCommonAppDataFolder(const std::string& folderUtf8);
// While set (non-zero code), SystemErrorText answers this text for that code, so
// a test can give the system's text characters the real tables never hold.
void SetSystemErrorText(std::uint32_t code, const std::string& text);

}  // namespace testing
}  // namespace hxplat
