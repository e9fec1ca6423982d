// The test hooks: the seam between the platform sources of every OS and the
// test recorder. The recorder itself is test-only code (src/testing/, linked
// into the test programs, never into the module): it installs its hooks here
// on first use. In the module as shipped nothing is installed, every Take*
// answers false and every failure or folder override is unset.
#pragma once

#include <cstdint>
#include <string>

namespace hxplat {
namespace testhooks {

struct Hooks {
    bool (*takeEvent)(const std::string& source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                      const char* text);
    bool (*takeDebugOutput)(const char* text);
    std::uint32_t (*eventSourceFailure)();
    std::uint32_t (*commonAppDataFailure)();
    std::string (*commonAppDataOverride)();
    bool (*errorTextOverride)(std::uint32_t code, std::string& text);
    bool (*tcpPeerOwnerOverride)(std::uint32_t& ownerId);
    bool (*tcpListenerOwnerOverride)(std::uint32_t& ownerId);
};

// Only the test library calls this; the table must outlive every platform call.
void InstallHooks(const Hooks* hooks);
const Hooks* InstalledHooks();

// True when recording is on and the record was captured instead of reaching the system.
inline bool TakeEvent(const std::string& source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                      const char* text) {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr && hooks->takeEvent(source, type, category, eventId, text);
}
inline bool TakeDebugOutput(const char* text) {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr && hooks->takeDebugOutput(text);
}

// The error code a test asked RegisterEventSource or CommonAppDataFolder to fail with, or 0.
inline std::uint32_t EventSourceFailure() {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr ? hooks->eventSourceFailure() : 0;
}
inline std::uint32_t CommonAppDataFailure() {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr ? hooks->commonAppDataFailure() : 0;
}
// The folder a test named as the common application-data folder, or empty.
inline std::string CommonAppDataOverride() {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr ? hooks->commonAppDataOverride() : std::string();
}
// True, with the text, when a test gave the system's text for this code.
inline bool ErrorTextOverride(std::uint32_t code, std::string& text) {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr && hooks->errorTextOverride(code, text);
}
// True, with the id, when a test named the owner of the agent's end of the connection.
inline bool TcpPeerOwnerOverride(std::uint32_t& ownerId) {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr && hooks->tcpPeerOwnerOverride(ownerId);
}
// The same for the owner of the listener it was judged by.
inline bool TcpListenerOwnerOverride(std::uint32_t& ownerId) {
    const Hooks* hooks = InstalledHooks();
    return hooks != nullptr && hooks->tcpListenerOwnerOverride(ownerId);
}

}  // namespace testhooks
}  // namespace hxplat
