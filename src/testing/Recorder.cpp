// The recorder behind hxplat::testing: the state a test sets and reads, and
// the hooks through which the platform layer consults it.
#include "testing/Recording.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "log/EventLogQueue.h"
#include "platform/TestHooks.h"

namespace hxplat {
namespace {

struct State {
    std::mutex mutex;
    std::condition_variable sinkChanged;
    bool recording = false;
    bool stalled = false;
    int stalledWrites = 0;
    std::uint32_t eventSourceFailure = 0;
    std::uint32_t appDataFailure = 0;
    std::string appDataFolder;
    // 0 means that no text is set, so code 0 itself cannot be overridden.
    std::uint32_t errorTextCode = 0;
    std::string errorText;
    // A flag of its own is needed because 0 is a usable owner id and cannot mean "not set".
    bool peerOwnerOverridden = false;
    std::uint32_t peerOwner = 0;
    bool listenerOwnerOverridden = false;
    std::uint32_t listenerOwner = 0;
    std::vector<testing::EventRecord> events;
    std::vector<std::string> debugOutput;
};

// Declared ahead because the hooks call it, while its definition needs kHooks, which names the
// hooks.
State& state();

// Long enough for a loaded machine under Wine; only a stalled sink that a test
// forgot to release runs into it.
constexpr std::chrono::seconds kFlushBound{20};

// Everything logged so far reaches the recorder before a test looks.
void FlushLog() { CEventLogQueue::Flush(kFlushBound); }

// A write into a stalled sink waits here, as on a socket nobody reads.
void WaitWhileStalled(State& s, std::unique_lock<std::mutex>& lock) {
    if (!s.stalled) return;
    ++s.stalledWrites;
    s.sinkChanged.notify_all();
    s.sinkChanged.wait(lock, [&] { return !s.stalled; });
    --s.stalledWrites;
}

bool TakeEvent(const std::string& source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
               const char* text) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.recording) return false;
    WaitWhileStalled(s, lock);
    s.events.push_back({source, type, category, eventId, text});
    return true;
}

bool TakeDebugOutput(const char* text) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.recording) return false;
    WaitWhileStalled(s, lock);
    s.debugOutput.emplace_back(text);
    return true;
}

std::uint32_t EventSourceFailure() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.eventSourceFailure;
}

std::uint32_t CommonAppDataFailure() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.appDataFailure;
}

// The copy is made before the lock is released, so a test changing the folder meanwhile cannot
// disturb it.
std::string CommonAppDataOverride() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.appDataFolder;
}

// With a text set for code 5, asking for 5 answers it; asking for 6 returns false and leaves
// `text` untouched.
bool ErrorTextOverride(std::uint32_t code, std::string& text) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.errorTextCode == 0 || s.errorTextCode != code) return false;
    text = s.errorText;
    return true;
}

// `ownerId` is written only when the result is true, so an answer of 0 differs from no answer.
bool TcpPeerOwnerOverride(std::uint32_t& ownerId) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.peerOwnerOverridden) return false;
    ownerId = s.peerOwner;
    return true;
}

bool TcpListenerOwnerOverride(std::uint32_t& ownerId) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.listenerOwnerOverridden) return false;
    ownerId = s.listenerOwner;
    return true;
}

// Each hook set by name: several share a signature, so a table filled by
// position would still compile after a reorder, with the hooks swapped.
constexpr testhooks::Hooks MakeHooks() {
    testhooks::Hooks hooks{};
    hooks.takeEvent = &TakeEvent;
    hooks.takeDebugOutput = &TakeDebugOutput;
    hooks.eventSourceFailure = &EventSourceFailure;
    hooks.commonAppDataFailure = &CommonAppDataFailure;
    hooks.commonAppDataOverride = &CommonAppDataOverride;
    hooks.errorTextOverride = &ErrorTextOverride;
    hooks.tcpPeerOwnerOverride = &TcpPeerOwnerOverride;
    hooks.tcpListenerOwnerOverride = &TcpListenerOwnerOverride;
    return hooks;
}
// A hook added to the table but not set above would be called as null.
static_assert(sizeof(testhooks::Hooks) == 8 * sizeof(&TakeDebugOutput), "set every hook in MakeHooks");

constexpr testhooks::Hooks kHooks = MakeHooks();

// Installs the hooks the first time a test touches the recorder; until then
// the platform layer goes to the system as the shipped module does.
State& state() {
    static State s;
    static const bool installed = (testhooks::InstallHooks(&kHooks), true);
    (void)installed;
    return s;
}

}  // namespace

namespace testing {

// Only one code is held at a time; a second call replaces the first code and its text.
void SetSystemErrorText(std::uint32_t code, const std::string& text) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.errorTextCode = code;
    s.errorText = text;
}

void StartRecording() {
    FlushLog();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recording = true;
    s.events.clear();
    s.debugOutput.clear();
}

void StopRecording() {
    FlushLog();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recording = false;
}

std::vector<EventRecord> EventRecords() {
    FlushLog();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.events;
}

std::vector<std::string> DebugOutput() {
    FlushLog();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.debugOutput;
}

void ClearRecords() {
    FlushLog();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.events.clear();
    s.debugOutput.clear();
}

void StallSinks() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stalled = true;
}

void ReleaseSinks() {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stalled = false;
    }
    s.sinkChanged.notify_all();
}

bool WaitForStalledWrite(std::chrono::milliseconds bound) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.sinkChanged.wait_for(lock, bound, [&] { return s.stalledWrites > 0; });
}

// Works independently of `recording`: StopRecording does not reset it, and it holds until a call
// with 0.
void SetEventSourceFailure(std::uint32_t errorCode) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.eventSourceFailure = errorCode;
}

void SetCommonAppDataFailure(std::uint32_t errorCode) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.appDataFailure = errorCode;
}

void SetCommonAppDataFolder(const std::string& folderUtf8) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.appDataFolder = folderUtf8;
}

void SetTcpPeerOwnerOverride(std::uint32_t ownerId) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.peerOwnerOverridden = true;
    s.peerOwner = ownerId;
}

// The old owner id stays stored but is not read again until the flag is set, which also sets a new
// id.
void ClearTcpPeerOwnerOverride() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.peerOwnerOverridden = false;
}

void SetTcpListenerOwnerOverride(std::uint32_t ownerId) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listenerOwnerOverridden = true;
    s.listenerOwner = ownerId;
}

// Leaves an override of the connection's own owner in place; the two are set and cleared
// separately.
void ClearTcpListenerOwnerOverride() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listenerOwnerOverridden = false;
}

}  // namespace testing
}  // namespace hxplat
