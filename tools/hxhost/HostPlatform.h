// The few operating-system services the host needs: the module loader, the
// thread id, the terminal test, stop signals and a private folder. One source
// file per OS implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hxhost {

// A loaded module; unloaded when the object goes.
class LoadedModule {
public:
    // Null with the loader's reason in `error` when the file cannot be loaded.
    static std::unique_ptr<LoadedModule> Load(const std::string& path, std::string& error);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The exported entry point of that name, or null.
    void* Entry(const char* name) const;

private:
    explicit LoadedModule(void* handle) : m_handle(handle) {}
    void* m_handle;
};

std::uint32_t CurrentThreadId();

// The characters that separate folder names in a path given to the host.
extern const char* const kPathSeparators;

// Standard output is a terminal that understands cursor codes.
bool StdoutIsTerminal();

// Ctrl-C and the termination request (SIGINT and SIGTERM; on Windows Ctrl-C
// and Ctrl-Break, as SIGINT and SIGBREAK) reach `onSignal` on a thread of its
// own instead of ending the process, so that the host can shut the plug-in down
// in order. Create it before any other thread starts: on POSIX the threads
// started later (the module's among them) inherit the blocked signals.
class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> onSignal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Watch;  // what each OS needs to deliver them
    std::unique_ptr<Watch> m_watch;
};

// A new folder only this user can use, in the system's temporary folder, made
// the module's common application-data folder for this process through
// HX_COMMON_APPDATA. Fails with the reason where the module takes that folder
// from the system alone (Windows).
bool MakePrivateProfileRoot(std::string& path, std::string& error);

}  // namespace hxhost
