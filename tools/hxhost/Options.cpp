#include "Options.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "CommandLine.h"
#include "HostPlatform.h"

namespace hxhost {
namespace {

// A raw string, so line breaks and columns print as typed. Option names and the 20 seconds of
// --once are repeated by hand: change them together with ParseOptions and kOnceSeconds.
const char* const kUsage = R"(Usage: hxhost [options] [MODULE]

Loads MODULE, creates its presentation plug-in, starts it and shows what its
notices put on the screen: the home tile with its state, the tray text, the
message history and the lists.

  MODULE, --module FILE  the module to load; default: the one installed beside
                         this host (../lib), else the one built with it
  --strings FILE         the string table: lines of id, TAB, text ('#' lines and
                         blank lines are skipped); default: strings-en.tsv
                         installed beside this host (../share/hxvelmor), else
                         the source tree's data/strings-en.tsv
  --raw                  print every notice's XML as it arrives
  --jsonl                one JSON object per line for every event: "interfaces",
                         "slot" (a slot's result), "notice" (its type, tag,
                         handle, thread "host" or "other", tid, what it shows as
                         "view" and its XML), "PluginStopped", "signal",
                         "caption", "missingStrings", "end"
  --once                 wait for the agent's first status (or for the module
                         to find the agent unavailable), print the tile in one
                         line and end; the exit status tells the state
  --json                 with --once: print one JSON object instead, with
                         "state", "agentStatus" (the last status's
                         "AgentStatus", empty before one), "title", "status",
                         "secondStatus", "tray", "history" (the latest entries,
                         oldest first), "lists" (groups: "id", "title", "rows"
                         of "id", "caption", "value"), "answered" (true when
                         the module reported a status in time, the agent's or
                         that it is unavailable; false when the time ran out)
                         and "exit" (the exit status below)
  --seconds N            end after N seconds (--once: give up after N seconds,
                         20 when not given)
  --captions FILE        show each line read from FILE ("-": standard input) as
                         the caption of the live view
  --verbose              switch the module's verbose logging on, through a marker
                         file in a private profile folder (HX_COMMON_APPDATA);
                         its debug output then appears on standard error. Not
                         on Windows, where the module asks the system for that
                         folder: put the marker into its profile folder there
  --version              the host's version
  --help                 this text

Options take their value as "--name value" or "--name=value".

On a terminal the view is redrawn on every notice, on the terminal's alternate
screen, and printed once more at the end; NO_COLOR turns the state's colour off.
Otherwise each event is one plain line and the view is printed at the end. The
host ends on the module's "quit" notice, on Ctrl-C or SIGTERM (Ctrl-Break on
Windows), after --seconds, or when its standard output is closed; it then stops,
uninitialises and disposes of the plug-in in that order.

Exit status:
  0    an orderly end; --once: the state is Good or Trusted
  1    the module cannot be loaded, is no plug-in module, or its plug-in cannot
       be made, initialised or started
  2    a bad command line or string table
  3    --once: the state is Error, or the agent is unavailable
  4    --once: any other state, or no status in time
  130  ended by Ctrl-C or SIGTERM
  141  standard output was closed (a pipe whose reader has gone)
)";

// lexically_normal folds ".." by text alone, without looking at the disk or following links:
// "/opt/hx/bin" with "../lib/m.so" gives "/opt/hx/lib/m.so". An absolute second path would replace
// the folder.
std::string Join(const std::filesystem::path& folder, const char* relative) {
    return (folder / std::filesystem::path(relative)).lexically_normal().string();
}

// The candidates relative to the executable's folder, first existing wins.
std::string FirstExisting(const std::vector<const char*>& relatives) {
    // ExecutablePath gives an empty string when it fails; the candidates are then taken relative
    // to the current folder.
    const std::string self = ExecutablePath();
    const std::filesystem::path folder =
        self.empty() ? std::filesystem::path(".") : std::filesystem::path(self).parent_path();
    for (const char* relative : relatives) {
        const std::string candidate = Join(folder, relative);
        std::error_code ec;
        // With the error code given, a missing or unreadable path counts as false and does not
        // throw; a folder of that name is passed over too.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    // With no match the first candidate is returned all the same, so the result need not exist.
    // The list must not be empty.
    return Join(folder, relatives.front());
}

}  // namespace

// The build passes each candidate as a path relative to the executable's folder.
std::string DefaultModule() { return FirstExisting({HX_MODULE_INSTALLED, HX_MODULE_BESIDE, HX_MODULE_BUILT}); }

std::string DefaultStrings() { return FirstExisting({HX_STRINGS_INSTALLED, HX_STRINGS_BESIDE, HX_STRINGS_SOURCE}); }

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options) {
    CLI::App app("hxhost", "hxhost");
    hxtools::AddStandardFlags(app, "hxhost", kUsage);
    std::vector<std::string> modules;
    std::string moduleOption;
    bool raw = false, jsonl = false, once = false;
    app.add_option("MODULE", modules);
    app.add_option("--module", moduleOption);
    app.add_option("--strings", options.strings);
    app.add_flag("--raw", raw);
    app.add_flag("--jsonl", jsonl);
    app.add_flag("--once", once);
    app.add_flag("--json", options.json);
    app.add_option("--seconds", options.seconds)->check([](const std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const bool ok =
            end != text.c_str() && *end == '\0' && std::isfinite(value) && value > 0 && value <= 86400 * 365.0;
        return ok ? std::string() : "takes a positive number of seconds, not '" + text + "'";
    });
    app.add_option("--captions", options.captions);
    app.add_flag("--verbose", options.verbose);
    if (auto status = hxtools::ParseCommandLine(app, "hxhost", argc, argv)) return status;

    if (!moduleOption.empty()) modules.push_back(moduleOption);
    if (modules.size() > 1) return hxtools::UsageError("hxhost", "only one module may be given");
    if ((raw ? 1 : 0) + (jsonl ? 1 : 0) + (once ? 1 : 0) > 1) {
        return hxtools::UsageError("hxhost", "--raw, --jsonl and --once exclude each other");
    }
    if (options.json && !once) return hxtools::UsageError("hxhost", "--json goes with --once");
    options.mode = once ? Mode::Once : raw ? Mode::Raw : jsonl ? Mode::Jsonl : Mode::View;
    if (options.mode == Mode::Once && options.seconds == 0) options.seconds = kOnceSeconds;

    options.module = modules.empty() ? DefaultModule() : modules.front();
    if (options.module.empty()) return hxtools::UsageError("hxhost", "the module's name is empty");
    // A bare file name would send the loader searching the library path.
    if (options.module.find_first_of(kPathSeparators) == std::string::npos) options.module = "./" + options.module;
    if (options.strings.empty()) options.strings = DefaultStrings();
    return std::nullopt;
}

}  // namespace hxhost
