#include "HostPlatform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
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

const char* const kPathSeparators = "/";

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

struct StopSignals::Watch {
    explicit Watch(std::function<void(int)> callback) : onSignal(std::move(callback)) {}
    std::function<void(int)> onSignal;
    std::atomic<bool> ending{false};
    std::thread watcher;
};

StopSignals::StopSignals(std::function<void(int)> onSignal) : m_watch(new Watch(std::move(onSignal))) {
    const sigset_t set = WatchedSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Watch& watch = *m_watch;
    watch.watcher = std::thread([&watch] {
        const sigset_t watched = WatchedSignals();
        for (;;) {
            int signal = 0;
            if (::sigwait(&watched, &signal) != 0) continue;
            if (signal == SIGUSR1) {
                if (watch.ending.load()) return;
                continue;  // someone else's SIGUSR1: not ours to act on
            }
            watch.onSignal(signal);
        }
    });
}

StopSignals::~StopSignals() {
    m_watch->ending.store(true);
    ::pthread_kill(m_watch->watcher.native_handle(), SIGUSR1);
    m_watch->watcher.join();
}

bool MakePrivateProfileRoot(std::string& path, std::string& error) {
    std::error_code ec;
    const std::string pattern = (std::filesystem::temp_directory_path(ec) / "hxhost-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error = "cannot make a private folder from '" + pattern + "': " + std::strerror(errno);
        return false;
    }
    path = name.data();
    if (::setenv("HX_COMMON_APPDATA", path.c_str(), 1) != 0) {
        error = std::string("cannot set HX_COMMON_APPDATA: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace hxhost
