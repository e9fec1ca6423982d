// The agent link's wire format, the one description shared by the module, the
// test agent and the agent simulator: every frame is a 4-byte little-endian
// length field counting the type byte and the payload, the type byte, then the
// payload (JSON text).
#pragma once

#include <cstdint>
#include <string>

namespace hxwire {

constexpr const char* kAgentAddress = "127.0.0.1";
constexpr std::uint16_t kAgentPort = 62722;

constexpr std::uint32_t kLengthFieldSize = 4;
constexpr std::uint32_t kFrameHeaderSize = kLengthFieldSize + 1;  // length field and type byte
// The module reads into a buffer of this size; no frame may be longer.
constexpr std::uint32_t kMaxFrameSize = 2048;
constexpr std::uint32_t kMaxLengthField = kMaxFrameSize - kLengthFieldSize;

constexpr char kStatusType = 'A';
constexpr char kStatisticsType = 'B';
constexpr char kCommandType = 'C';

// The name the logs give a type byte.
constexpr const char* TypeName(char type) {
    return type == kStatusType       ? "status"
           : type == kStatisticsType ? "stats"
           : type == kCommandType    ? "command"
                                     : "unknown";
}

inline std::uint32_t DecodeLengthField(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::string EncodeLengthField(std::uint32_t length) {
    std::string bytes(kLengthFieldSize, '\0');
    for (std::uint32_t i = 0; i < kLengthFieldSize; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// A whole frame: length field, type byte, payload.
inline std::string EncodeFrame(char type, const std::string& payload) {
    return EncodeLengthField(static_cast<std::uint32_t>(payload.size() + 1)) + type + payload;
}

}  // namespace hxwire
