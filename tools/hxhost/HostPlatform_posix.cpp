/*
 * Gives the host its POSIX side: process and terminal queries, signals and caption lines turned
 * into callbacks, and a private folder for the module's profile. StopSignals blocks its signals
 * and takes them with sigwait on a watcher thread, so its callbacks run as ordinary thread code,
 * free of a signal handler's limits. LineFeed has a thread that cuts a file or standard input into
 * lines. Both destructors wake their thread and join it before its state goes, so a callback must
 * not destroy its own object.
 */
#include "HostPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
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

const char* const kPathSeparators = "/";

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::string ExecutablePath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

bool StdoutIsTerminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

bool TerminalSize(int& columns, int& rows) {
    winsize size{};
    // A terminal can report success with a size of 0, so zero counts as unknown; columns and rows
    // keep their old values on failure.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

// SIGUSR1 is the host's own word to the watcher that it is time to end.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

struct StopSignals::Watch {
    Watch(std::function<void(int)> signal, std::function<void()> resize)
        : onSignal(std::move(signal)), onResize(std::move(resize)) {}
    std::function<void(int)> onSignal;
    std::function<void()> onResize;
    std::atomic<bool> ending{false};
    std::thread watcher;
};

StopSignals::StopSignals(std::function<void(int)> onSignal, std::function<void()> onResize)
    : m_watch(new Watch(std::move(onSignal), std::move(onResize))) {
    // A new thread inherits its creator's mask, so blocking before the start covers the watcher
    // and later threads; one started earlier could still take SIGINT and end the process.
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
            if (signal == SIGWINCH) {
                if (watch.onResize) watch.onResize();
                continue;
            }
            watch.onSignal(signal);
        }
    });
}

StopSignals::~StopSignals() {
    // Set before the signal is sent: a watcher that woke and still read false would wait again,
    // and the join would hang.
    m_watch->ending.store(true);
    ::pthread_kill(m_watch->watcher.native_handle(), SIGUSR1);
    m_watch->watcher.join();
}

// The reader waits on the input and on a pipe of its own, which the destructor
// closes to end the wait.
struct LineFeed::Reader {
    int fd = -1;
    bool ownsFd = false;
    int wake[2] = {-1, -1};
    std::function<void(const std::string&)> onLine;
    std::thread thread;

    void Run() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            const int n = ::poll(p, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            // Closing the write end raises POLLHUP here although only POLLIN was asked for;
            // returning at once drops an unfinished line.
            if (n < 0 || p[1].revents != 0) return;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Zero is the end of the input; leaving the loop, not the method, still delivers a
            // last line that has no newline.
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            // One read may hold several lines or part of one: "a\r\nb" delivers "a" and keeps "b"
            // for the next read.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                onLine(line);
            }
        }
        if (!pending.empty()) onLine(pending);
    }
};

std::unique_ptr<LineFeed> LineFeed::Open(const std::string& path, std::function<void(const std::string&)> onLine,
                                         std::string& error) {
    auto reader = std::make_unique<Reader>();
    reader->onLine = std::move(onLine);
    if (path == "-") {
        reader->fd = STDIN_FILENO;
    } else {
        reader->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        reader->ownsFd = true;
        if (reader->fd < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            return nullptr;
        }
    }
    if (::pipe2(reader->wake, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        // Reader has no destructor that closes descriptors, so this path does it by hand; standard
        // input is not ours to close.
        if (reader->ownsFd) ::close(reader->fd);
        return nullptr;
    }
    // The thread refers to the heap object, whose address stays the same when the unique_ptr moves
    // into the LineFeed.
    Reader& r = *reader;
    r.thread = std::thread([&r] { r.Run(); });
    return std::unique_ptr<LineFeed>(new LineFeed(std::move(reader)));
}

LineFeed::LineFeed(std::unique_ptr<Reader> reader) : m_reader(std::move(reader)) {}

LineFeed::~LineFeed() {
    ::close(m_reader->wake[1]);
    // The thread may use wake[0] and fd until it ends, so both stay open until after the join.
    m_reader->thread.join();
    ::close(m_reader->wake[0]);
    if (m_reader->ownsFd) ::close(m_reader->fd);
}

bool MakePrivateProfileRoot(std::string& path, std::string& error) {
    std::error_code ec;
    const std::string pattern = (std::filesystem::temp_directory_path(ec) / "hxhost-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable, zero-terminated
    // copy.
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
