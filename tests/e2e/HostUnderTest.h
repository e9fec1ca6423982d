// The host the e2e suite drives, this build's or another build's (the Windows
// host under Wine), and how a test starts it and the agent.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Process.h"

namespace hxe2e {

inline bool Listening(const std::string& line) { return line.rfind("hxagent: listening", 0) == 0; }

// The host the suite drives: the hxhost and module of this build, or another
// build's given by HX_E2E_HOST_COMMAND (words split at spaces, such as
// "/usr/lib/wine/wine64 build-win64/bin/hxhost.exe") and HX_E2E_MODULE. A host command
// ending in ".exe" is the Windows host under Wine; the agent stays this build's.
struct HostUnderTest {
    std::vector<std::string> command;
    std::string module;
    std::string notAPlugin;  // a library without the plug-in entry points
    bool windows = false;
};

inline const HostUnderTest& Host() {
    static const HostUnderTest host = [] {
        HostUnderTest h;
        const char* command = std::getenv("HX_E2E_HOST_COMMAND");
        std::istringstream words(command != nullptr ? command : "");
        for (std::string word; words >> word;) h.command.push_back(word);
        if (h.command.empty()) h.command.push_back(HX_HOST_PATH);
        const char* module = std::getenv("HX_E2E_MODULE");
        h.module = module != nullptr && *module != '\0' ? module : HX_MODULE_PATH;
        const char* notAPlugin = std::getenv("HX_E2E_NOT_A_PLUGIN");
        h.notAPlugin = notAPlugin != nullptr && *notAPlugin != '\0' ? notAPlugin : HX_NOT_A_PLUGIN_PATH;
        const std::string& program = h.command.back();
        h.windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
        return h;
    }();
    return host;
}

// The agent simulator the suite starts: this build's, or another given by
// HX_E2E_AGENT_COMMAND (words split at spaces, such as a script that runs
// hxagent.exe under Wine).
inline std::vector<std::string> AgentCommand(std::vector<std::string> arguments) {
    static const std::vector<std::string> program = [] {
        std::vector<std::string> words;
        const char* command = std::getenv("HX_E2E_AGENT_COMMAND");
        std::istringstream text(command != nullptr ? command : "");
        for (std::string word; text >> word;) words.push_back(word);
        if (words.empty()) words.push_back(HX_AGENT_PATH);
        return words;
    }();
    arguments.insert(arguments.begin(), program.begin(), program.end());
    return arguments;
}

// A file of this machine as the host names it. Under Wine drive Z: is the root
// folder; a Windows program reads a word starting with '/' as an option.
inline std::string HostPath(const std::string& path) {
    if (!Host().windows || path.empty() || path.front() != '/') return path;
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// Stand for the module under test and for a file that is no library in a
// table of arguments.
inline const char* const kModule = "<module>";
inline const char* const kNoLibrary = "<no-library>";

inline ChildProcess RunHost(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = Host().command;
    for (const std::string& a : args) {
        argv.push_back(a == kModule      ? HostPath(Host().module)
                       : a == kNoLibrary ? HostPath(HX_SOURCE_DIR "/data/strings-en.tsv")
                                         : a);
    }
    ChildProcess::Options options;
    options.env = std::move(env);
    options.dropCarriageReturns = Host().windows;
    return ChildProcess(argv, options);
}

#define HX_SKIP_FOR_WINDOWS_HOST(why) \
    if (hxe2e::Host().windows) GTEST_SKIP() << "not with the Windows host: " << why

}  // namespace hxe2e
