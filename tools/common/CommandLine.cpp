#include "CommandLine.h"

#include <iostream>

#include "ExitStatus.h"

#ifndef HX_TOOLS_VERSION
#define HX_TOOLS_VERSION "0"
#endif

namespace hxtools {
namespace {

// Help is the tool's own text, written as prose; CLI11's generated listing
// would repeat it less clearly.
class UsageFormatter : public CLI::FormatterBase {
public:
    explicit UsageFormatter(const char* usage) : m_usage(usage) {}
    std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override { return m_usage; }

private:
    std::string m_usage;
};

// CLI11's texts, made to read like the rest of the tools' messages.
std::string Reason(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("missing") != std::string::npos) {
        // "--seconds: 1 required FLOAT missing"
        return what.substr(0, what.find(':')) + " needs a value";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // "The following argument(s) were not expected: A B": name the first.
        const std::size_t colon = what.find(": ");
        std::string first = colon == std::string::npos ? what : what.substr(colon + 2);
        first = first.substr(0, first.find(' '));
        if (first.size() > 1 && first[0] == '-') return "unknown option '" + first + "'";
        return "unexpected argument '" + first + "'";
    }
    return e.what();
}

}  // namespace

const char* ToolVersion() { return HX_TOOLS_VERSION; }

void AddStandardFlags(CLI::App& app, const std::string& tool, const char* usage) {
    app.formatter(std::make_shared<UsageFormatter>(usage));
    app.set_help_flag("-h,--help");
    // Options are "--name" on every system: under Wine a Unix path such as
    // /tmp/run.scenario is an argument, not a Windows-style "/option".
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", tool + " " + ToolVersion());
}

std::optional<int> ParseCommandLine(CLI::App& app, const std::string& tool, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n" << std::flush;
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        return UsageError(tool, Reason(e));
    }
    return std::nullopt;
}

int UsageError(const std::string& tool, const std::string& reason) {
    std::cerr << tool << ": " << reason << " (see --help)\n";
    return kExitUsage;
}

}  // namespace hxtools
