// The test recorder behind hxplat::testing, shared by the platform sources of
// every OS. Production code never switches it on: then every Take* answers false
// and every failure or folder override is unset.
#pragma once

#include <cstdint>
#include <string>

namespace hxplat {
namespace recorder {

// True when recording is on and the record was captured instead of reaching the system.
bool TakeEvent(const std::string& source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
               const char* text);
bool TakeDebugOutput(const char* text);

// The error code a test asked RegisterEventSource or CommonAppDataFolder to fail with, or 0.
std::uint32_t EventSourceFailure();
std::uint32_t CommonAppDataFailure();
// The folder a test named as the common application-data folder, or empty.
std::string CommonAppDataOverride();
// True, with the text, when a test gave the system's text for this code.
bool ErrorTextOverride(std::uint32_t code, std::string& text);
// True, with the id, when a test named the owner of the agent's end of the connection.
bool TcpPeerOwnerOverride(std::uint32_t& ownerId);
// The same for the owner of the listener it was found by.
bool TcpListenerOwnerOverride(std::uint32_t& ownerId);

}  // namespace recorder
}  // namespace hxplat
