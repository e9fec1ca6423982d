// hxhost's command line.
#pragma once

#include <optional>
#include <string>

namespace hxhost {

enum class Mode {
    View,   // the live view on a terminal, plain event lines otherwise
    Raw,    // every notice's XML
    Jsonl,  // one JSON object per event
    Once,   // the first agent status in one line (or one JSON object), then end
};

struct Options {
    std::string module;  // the module to load, never a bare file name
    std::string strings;
    Mode mode = Mode::View;
    bool json = false;   // --once --json
    double seconds = 0;  // 0: no time limit
    bool verbose = false;
    std::string captions;  // a feed of caption lines ("-": standard input), or empty
};

// How long --once waits for the first status when --seconds does not say: the
// module's connect time-out with room to spare.
constexpr double kOnceSeconds = 20;

// Nullopt: run with `options`. Otherwise the status to exit with at once
// (after --help, --version or a bad command line).
std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options);

// Where the host looks when no module or string table is given: beside or
// below its own executable (the install layout, then the build tree), never
// the folder it was built in. The first candidate that exists, else the first.
std::string DefaultModule();
std::string DefaultStrings();

}  // namespace hxhost
