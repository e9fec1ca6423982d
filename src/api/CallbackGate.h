// The door between the service thread's jobs and the object they report to.
//
// A GUI host hands our calls into it (a notice, a text) to its GUI thread and
// waits there, and that same thread is the one that stops, unbinds and disposes
// of the plug-in. So a job may be stuck inside a host call for as long as the
// host's thread is busy with us, and nothing on the host's thread may wait for
// it. The gate lets the host's thread close the road at once and wait only for
// the module's own code, never for a host call in progress:
//
//   job:   Enter --- receiver's code --- CallOut(host call) --- receiver's code --- Leave
//                    (busy)               (not busy)             (busy)
//   close: no Enter any more; no CallOut starts; a CallOut that returns finds the
//          gate closed and the job unwinds without touching the receiver, which
//          may be gone by then.
//
// Whether the gate is open is shared by every thread; a thread-local only names
// the gate of the job this thread runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace hxplugin {

class CCallbackGate {
public:
    using Clock = std::chrono::steady_clock;

    // One job's passage: entered when the gate is open, and while it lives the
    // gate of the job this thread runs.
    class Job {
    public:
        explicit Job(CCallbackGate& gate);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        explicit operator bool() const { return m_bEntered; }

    private:
        CCallbackGate& m_gate;
        CCallbackGate* m_pOuter;
        bool m_bEntered;
    };

    CCallbackGate() = default;
    CCallbackGate(const CCallbackGate&) = delete;
    CCallbackGate& operator=(const CCallbackGate&) = delete;

    // From now on no job enters and no call out starts. Then waits, until
    // `deadline` at the latest, while a job runs the receiver's code; a job
    // inside a call out does not count, nor does the calling thread's own. False
    // when the deadline came first.
    bool Close(Clock::time_point deadline);
    bool IsOpen() const;

    // The gate of the job this thread runs; null outside a job and while the
    // job is inside a call out (what the host calls us for meanwhile is the
    // host's own business, not the job's).
    static CCallbackGate* Current();
    // Whether this thread runs a job whose gate has closed: it must then touch
    // nothing of the receiver any more.
    static bool CurrentClosed();

    // Makes one call out of the module (into the host). Inside a job it is made
    // only while the gate is open and the job does not count as busy meanwhile;
    // the answer is false when the call was not made or the gate closed while
    // it ran. Outside a job the call is simply made.
    template <typename Call>
    static bool CallOut(Call&& call) {
        CCallbackGate* gate = Current();
        if (gate == nullptr) {
            call();
            return true;
        }
        if (!gate->Suspend()) return false;
        call();
        return gate->Resume();
    }

private:
    bool Enter();
    void Leave();
    bool Suspend();
    bool Resume();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_bOpen = true;
    // The thread that runs the receiver's code, if one does.
    std::thread::id m_busy;
};

}  // namespace hxplugin
