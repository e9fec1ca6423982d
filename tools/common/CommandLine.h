// The command line of both tools, read with CLI11: "--name value" and
// "--name=value", --help with the tool's own text, --version, and every error
// as one line "TOOL: reason (see --help)" with the usage status.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace hxtools {

// The version both tools print for --version.
const char* ToolVersion();

// Sets up --help (printing `usage`) and --version on `app`.
void AddStandardFlags(CLI::App& app, const std::string& tool, const char* usage);

// Parses argv with `app`. Nullopt: go on. Otherwise the status to exit with at
// once: 0 after --help or --version (printed on standard output), kExitUsage
// after an error (one line on standard error).
std::optional<int> ParseCommandLine(CLI::App& app, const std::string& tool, int argc, const char* const* argv);

// Reports a command-line error found after parsing, as ParseCommandLine does;
// returns kExitUsage.
int UsageError(const std::string& tool, const std::string& reason);

}  // namespace hxtools
