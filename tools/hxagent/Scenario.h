// The agent simulator's scenario: one step per line, parsed and checked as a whole
// before the agent listens, so that a typo never shows up half-way through a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hxagent {

using Millis = std::chrono::milliseconds;

enum class StepKind {
    Accept,     // wait for the module's connection
    Close,      // close the connection; the listener stays
    Unlisten,   // close the listening socket: connects are refused
    Listen,     // open the listening socket again
    Pause,      // do nothing for a while
    WaitClose,  // wait until the module closes the connection
    Send,       // write one frame, or raw bytes, possibly in pieces
};

struct Step {
    StepKind kind = StepKind::Pause;
    int line = 0;         // 1-based line of the scenario text
    std::string source;   // the line as written, for the step log
    std::string caption;  // the comment lines just before the step, joined, or empty
    Millis duration{0};   // Pause: how long; Accept / WaitClose: the deadline

    // Send only.
    bool raw = false;     // payload holds the bytes as they go on the wire
    char frameType = 0;   // the type byte of a frame
    std::string payload;  // the frame's payload, or the raw bytes
    // "connected=now..." asks for the send time: the payload is then
    // payload + decimal(now - nowOffset) + payloadTail.
    bool insertNow = false;
    std::int64_t nowOffset = 0;
    std::string payloadTail;
    std::vector<std::size_t> split;  // sizes of the first pieces; the rest follows last

    // What the module will make of the step, when it is not what the writer
    // likely meant (a status word the module rejects); --check shows these.
    std::vector<std::string> warnings;
};

struct ParseError {
    int line = 0;
    std::string message;
};

struct Scenario {
    std::vector<Step> steps;
};

// Parses and checks the whole text. On any error, errors holds one entry per bad
// line (in line order) and the result is false; scenario is then incomplete.
bool ParseScenario(const std::string& text, Scenario& scenario, std::vector<ParseError>& errors);

// The bytes a Send step puts on the wire when run at `now` (seconds since 1970):
// a frame as src/ipc/WireFormat.h describes it, or the raw bytes.
std::string WireBytes(const Step& step, std::int64_t now);

// The payload text a Send step carries at `now` (the raw bytes for a raw step).
std::string PayloadText(const Step& step, std::int64_t now);

// What a step sends, for --check and the step log: its size, the pieces of a
// split send and, for a frame, its type and its payload at `now`; empty for a
// step that sends nothing. `payload` false leaves the payload out unless the
// send time went into it (the step as written shows the rest).
std::string DescribeStep(const Step& step, std::int64_t now, bool payload = true);

// Time between the pieces of a split send, so that they reach the module as
// separate reads.
constexpr Millis kSplitGap{200};

// Longest pause and longest wait a scenario may ask for: every run ends by itself.
constexpr Millis kLongestWait{600 * 1000};

// Default deadline of "accept" and "wait-close".
constexpr Millis kDefaultWait{30 * 1000};

// The words the module accepts as the agent status ("agent"), as a DNS
// protection state ("dns4", "dns6") and as an IP-blocking state ("ip4", "ip6").
// Any other word makes it drop the whole status.
extern const std::vector<std::string> kAgentStatusWords;
extern const std::vector<std::string> kProtectionStatusWords;
extern const std::vector<std::string> kIpBlockingStatusWords;

// The built-in walk-through.
extern const char* const kDemoScenario;

// The scenario language, as --help shows it.
extern const char* const kLanguageHelp;

}  // namespace hxagent
