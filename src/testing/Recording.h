// Test-only recording of the platform layer: event-log records and debugger
// output captured instead of reaching the system, and failures or answers a
// test asks the system calls to give. Part of the test library; the module
// never includes this, so production code cannot switch any of it on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hxplat {
// While recording is off every platform call goes to the real system.
namespace testing {

struct EventRecord {
    std::string source;
    std::uint16_t type = 0;
    std::uint16_t category = 0;
    std::uint32_t eventId = 0;
    std::string text;
};

// Starts capturing event records and debugger output instead of sending them to
// the system; clears what was captured before. The log hands its texts on
// from a writer thread of its own: each of these first waits (within a bound)
// until everything logged before the call has reached the recorder, so a test
// reads what it logged, in order.
void StartRecording();
void StopRecording();
std::vector<EventRecord> EventRecords();
std::vector<std::string> DebugOutput();
void ClearRecords();

// A sink that stops taking records: while stalled, every event record and
// debugger text that reaches the recorder waits there until ReleaseSinks, as
// a write to a /dev/log nobody reads does. ReleaseSinks lets them all through.
void StallSinks();
void ReleaseSinks();
// True once a write waits in the stalled sink, within `bound`.
bool WaitForStalledWrite(std::chrono::milliseconds bound);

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

// While set, LoopbackPeerOwner takes this as the owner named by the connection's
// own entry (a uid on POSIX, a process id on Windows) and judges it as the
// system's own; 0 on Windows stands for a row no process holds.
void SetTcpPeerOwnerOverride(std::uint32_t ownerId);
void ClearTcpPeerOwnerOverride();
// The same for the listener's entry, when the connection's end has no owner.
void SetTcpListenerOwnerOverride(std::uint32_t ownerId);
void ClearTcpListenerOwnerOverride();

}  // namespace testing
}  // namespace hxplat
