// The few operating-system services the host needs besides the module loader
// (tools/common/ModuleLoader.h): the thread id, the executable's own path, the
// terminal, stop signals, a private folder and a line feed from a file. One
// source file per OS implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hxhost {

std::uint32_t CurrentThreadId();

// The characters that separate folder names in a path given to the host.
extern const char* const kPathSeparators;

// The running executable's full path, or empty when the system does not say.
std::string ExecutablePath();

// Standard output is a terminal that understands cursor codes.
bool StdoutIsTerminal();

// The terminal's size in character cells; false when standard output is none.
bool TerminalSize(int& columns, int& rows);

// A write to a pipe whose reader has gone fails (EPIPE) instead of ending the
// process, so that the host can still shut the plug-in down in order.
void IgnoreBrokenPipe();

// Ctrl-C and the termination request (SIGINT and SIGTERM; on Windows Ctrl-C
// and Ctrl-Break, as SIGINT and SIGBREAK) reach `onSignal` on a thread of its
// own instead of ending the process, so that the host can shut the plug-in down
// in order; a change of the terminal's size reaches `onResize` (POSIX only).
// Create it before any other thread starts: on POSIX the threads started later
// (the module's among them) inherit the blocked signals.
class StopSignals {
public:
    StopSignals(std::function<void(int signal)> onSignal, std::function<void()> onResize);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Watch;  // what each OS needs to deliver them
    std::unique_ptr<Watch> m_watch;
};

// Reads lines from a file, a pipe or standard input ("-") on a thread of its
// own and hands each to `onLine` (without its line end) until the end of the
// input or until the object goes.
class LineFeed {
public:
    // Null with the reason in `error` when the file cannot be read (or, on
    // Windows, where the host does not offer it).
    static std::unique_ptr<LineFeed> Open(const std::string& path, std::function<void(const std::string&)> onLine,
                                          std::string& error);
    ~LineFeed();
    LineFeed(const LineFeed&) = delete;
    LineFeed& operator=(const LineFeed&) = delete;

private:
    struct Reader;
    explicit LineFeed(std::unique_ptr<Reader> reader);
    std::unique_ptr<Reader> m_reader;
};

// A new folder only this user can use, in the system's temporary folder, made
// the module's common application-data folder for this process through
// HX_COMMON_APPDATA. Fails with the reason where the module takes that folder
// from the system alone (Windows).
bool MakePrivateProfileRoot(std::string& path, std::string& error);

}  // namespace hxhost
