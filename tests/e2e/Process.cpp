/*
 * Spawns a program with its standard output and error on two pipes, and gathers what it writes
 * into two strings. The constructor starts the process. WaitForLine and WaitExit then loop over
 * ReadSome, which does one poll round and marks a finished pipe by setting its descriptor to -1.
 * Both read both pipes, so a child that fills one while the caller waits on the other does not
 * block. The destructor kills and reaps a child that WaitExit has not reaped.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace hxe2e {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
    : m_dropCarriageReturns(options.dropCarriageReturns) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::size_t nameLength = eq == nullptr ? std::strlen(*e) : static_cast<std::size_t>(eq - *e);
        // An inherited entry is dropped only when the whole name matches: for "HOME=/root"
        // nameLength is 4, so "HOME=/tmp" replaces it but "HOMEDIR=x" does not, its character 4
        // being 'D'.
        const bool replaced = std::any_of(options.env.begin(), options.env.end(), [&](const std::string& extra) {
            return extra.size() > nameLength && extra[nameLength] == '=' &&
                   extra.compare(0, nameLength, *e, nameLength) == 0;
        });
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    // These pointers reach into the strings of env, which must not change until the spawn is done.
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of other children running at the same time; a
    // write end inherited there would hold back the end of file. The copies made by dup2 below
    // stay open in the child.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // No PATH search is made, so args[0] must be a path. On failure m_pid stays -1 and started()
    // is false.
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_outFd >= 0) ::close(m_outFd);
    if (m_errFd >= 0) ::close(m_errFd);
}

bool ChildProcess::ReadSome(std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2];
    nfds_t n = 0;
    if (m_outFd >= 0) fds[n++] = pollfd{m_outFd, POLLIN, 0};
    if (m_errFd >= 0) fds[n++] = pollfd{m_errFd, POLLIN, 0};
    if (n == 0) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, n, static_cast<int>(left.count()));
    // An interrupted poll counts as a round: the caller loops and the time left is computed anew.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        int& fd = fds[i].fd == m_outFd ? m_outFd : m_errFd;
        std::string& sink = fds[i].fd == m_outFd ? m_out : m_err;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // Only the bytes just appended are searched for carriage returns; earlier ones are
            // already stripped.
            const std::size_t start = sink.size();
            sink.append(buffer, static_cast<std::size_t>(got));
            if (m_dropCarriageReturns)
                sink.erase(std::remove(sink.begin() + static_cast<std::ptrdiff_t>(start), sink.end(), '\r'),
                           sink.end());
        } else if (got == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }
    return true;
}

bool ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t checked = 0;  // complete lines of m_out already looked at
    for (;;) {
        std::size_t end;
        // With "ab\ncd" read so far, "ab" is matched and checked becomes 3; "cd" waits for its
        // newline. Each call starts again at the first line.
        while ((end = m_out.find('\n', checked)) != std::string::npos) {
            if (match(m_out.substr(checked, end - checked))) return true;
            checked = end + 1;
        }
        if (m_outFd < 0 || !ReadSome(deadline)) return false;
    }
}

bool ChildProcess::WaitExit(std::chrono::milliseconds timeout, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_outFd >= 0 || m_errFd >= 0) {
        if (!ReadSome(deadline)) return false;
    }
    // Both pipes are at their end: the tools close them only by exiting.
    int raw = 0;
    if (::waitpid(m_pid, &raw, 0) != m_pid) return false;
    m_reaped = true;
    m_killedBySignal = !WIFEXITED(raw);
    // A child ended by SIGKILL (9) gives 137, as would a plain exit with 137; m_killedBySignal
    // tells them apart.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

void ChildProcess::CloseOut() {
    if (m_outFd >= 0) ::close(m_outFd);
    // With -1 here ReadSome skips this pipe and WaitExit waits for standard error alone; m_out
    // keeps what was read.
    m_outFd = -1;
}

void ChildProcess::Signal(int signal) const {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, signal);
}

std::vector<std::string> ChildProcess::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(m_out);
    // Unlike WaitForLine, this also returns a last line that has no newline.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace hxe2e
