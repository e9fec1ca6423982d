// A tool run as a whole process, its standard output and error read through
// pipes. Every wait has a deadline; a process still running when the object
// goes is killed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace hxe2e {

class ChildProcess {
public:
    struct Options {
        // "NAME=value" entries added to (or replacing in) this process's environment.
        std::vector<std::string> env;
        // A Windows program under Wine ends its lines with CR LF; the CRs go.
        bool dropCarriageReturns = false;
    };

    explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }

    // Reads output until a complete line of standard output satisfies `match`.
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout);
    // Reads both outputs to their end and reaps the process; false on time-out.
    // `status` is the exit status, or 128 + the signal that ended it.
    bool WaitExit(std::chrono::milliseconds timeout, int& status);
    void Signal(int signal) const;
    // Stops reading standard output, as a pipe's reader that goes away
    // (`head -2`): the tool's further writes there fail.
    void CloseOut();
    // The process was ended by a signal rather than exiting by itself.
    bool KilledBySignal() const { return m_killedBySignal; }

    std::vector<std::string> OutLines() const;
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    // One poll round over the open pipes; false when the deadline passed first.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    int m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    bool m_dropCarriageReturns = false;
    bool m_reaped = false;
    bool m_killedBySignal = false;
};

}  // namespace hxe2e
