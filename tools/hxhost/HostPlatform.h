// The few operating-system services the host needs: the module loader, the
// thread id, the terminal test, stop signals and a private folder. One source
// file per OS implements them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

// Standard output is a terminal that understands cursor codes.
bool StdoutIsTerminal();

// Ctrl-C and the termination request reach `onSignal` on a thread of its own
// instead of ending the process, so that the host can shut the plug-in down in
// order. Create it before any other thread starts: the threads started later
// (the module's among them) inherit the blocked signals.
class StopSignals {
public:
    explicit StopSignals(std::function<void(int signal)> onSignal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::function<void(int)> m_onSignal;
    std::atomic<bool> m_ending{false};
    std::thread m_watcher;
};

// A new folder only this user can use, in the system's temporary folder.
bool MakePrivateFolder(std::string& path, std::string& error);

// Sets an environment variable for this process and the module.
bool SetEnvironment(const char* name, const std::string& value);

}  // namespace hxhost
