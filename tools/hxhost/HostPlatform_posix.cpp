#include "HostPlatform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace hxhost {

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path, std::string& error) {
    // RTLD_LOCAL: the module's symbols serve only the lookups below, as on Windows.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "unknown loader error";
        return nullptr;
    }
    return std::unique_ptr<LoadedModule>(new LoadedModule(handle));
}

LoadedModule::~LoadedModule() { ::dlclose(m_handle); }

void* LoadedModule::Entry(const char* name) const { return ::dlsym(m_handle, name); }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

bool StdoutIsTerminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

namespace {

// SIGUSR1 is the host's own word to the watcher that it is time to end.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    const sigset_t set = WatchedSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_watcher = std::thread([this] {
        const sigset_t watched = WatchedSignals();
        for (;;) {
            int signal = 0;
            if (::sigwait(&watched, &signal) != 0) continue;
            if (signal == SIGUSR1) {
                if (m_ending.load()) return;
                continue;  // someone else's SIGUSR1: not ours to act on
            }
            m_onSignal(signal);
        }
    });
}

StopSignals::~StopSignals() {
    m_ending.store(true);
    ::pthread_kill(m_watcher.native_handle(), SIGUSR1);
    m_watcher.join();
}

bool MakePrivateFolder(std::string& path, std::string& error) {
    std::error_code ec;
    const std::string pattern = (std::filesystem::temp_directory_path(ec) / "hxhost-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error = "cannot make a private folder from '" + pattern + "': " + std::strerror(errno);
        return false;
    }
    path = name.data();
    return true;
}

bool SetEnvironment(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

}  // namespace hxhost
