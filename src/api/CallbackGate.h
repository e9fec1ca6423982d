// The door between the service thread's jobs and the object they report to.
//
// A GUI host hands our calls into it (a notice, a text) to its GUI thread and
// waits there, and that same thread is the one that stops, unbinds and disposes
// of the plug-in. So a job may be stuck inside a host call for as long as the
// host's thread is busy with us, and nothing on the host's thread may wait for
// it. The gate lets the host's thread close the road and wait only for the
// module's own code, never for a host call in progress:
//
//   job:   Enter --- receiver's code --- CallOut(host call) --- receiver's code --- Leave
//                    (busy)               (not busy)             (busy)
//   close: no Enter any more; no CallOut starts; a CallOut that returns finds the
//          gate closed and the job unwinds without touching the receiver, which
//          may be gone by then.
//
// The job's side is a few atomic operations on one word: it takes the mutex only
// to wake a Close that waits for it. A job finds its gate once (Current) and
// makes the calls out of its update from a stretch outside the receiver's code
// (Outside), which reads the gate per call and updates it only at its ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
    bool IsOpen() const { return (m_state.load() & kClosed) == 0; }

    // The gate of the job this thread runs (also while the job is inside a call
    // out); null outside a job. Read it once per update.
    static CCallbackGate* Current();
    // Whether `gate` (a job's, or null outside a job) has closed: the job must
    // then touch nothing of the receiver any more.
    static bool Closed(const CCallbackGate* gate) { return gate != nullptr && !gate->IsOpen(); }

    // Makes one call out of the module (into the host) for the job of `gate`:
    // made only while the gate is open, and the job does not count as busy
    // meanwhile; the answer is false when the call was not made or the gate
    // closed while it ran. With a null gate (no job) the call is simply made.
    template <typename Call>
    static bool CallOut(CCallbackGate* gate, Call&& call) {
        if (gate == nullptr) {
            call();
            return true;
        }
        if (!gate->Suspend()) return false;
        call();
        return gate->Resume();
    }

    // A stretch of a job outside the receiver's code: its calls out and the
    // module's own code between them (building a notice, asking the next
    // text), which reaches for nothing of the receiver. The job does not count
    // as busy for the whole stretch, so each call out in it costs one read of
    // the gate instead of two atomic updates. What the stretch needs of the
    // receiver is read before it begins. With a null gate (no job) every call
    // is simply made.
    class Outside {
    public:
        explicit Outside(CCallbackGate* gate)
            : m_pGate(gate), m_bBegun(gate != nullptr && gate->Suspend()), m_bOut(m_bBegun) {}
        ~Outside() { Return(); }
        Outside(const Outside&) = delete;
        Outside& operator=(const Outside&) = delete;

        // As CallOut: made only while the gate is open; false when the call was
        // not made or the gate closed while it ran.
        template <typename Call>
        bool CallOut(Call&& call) const {
            if (m_pGate == nullptr) {
                call();
                return true;
            }
            if (Closed()) return false;
            call();
            return !Closed();
        }
        // Whether the gate has closed (or had already when the stretch began).
        bool Closed() const { return m_pGate != nullptr && !(m_bBegun && m_pGate->IsOpen()); }
        // Back into the receiver's code, busy again, while the gate is open;
        // false, touching nothing of the receiver from here, once it has closed.
        bool Return() {
            if (m_bOut) {
                m_bOut = false;
                m_bBack = m_pGate->Resume();
            }
            return m_pGate == nullptr || m_bBack;
        }

    private:
        CCallbackGate* m_pGate;
        // Suspend's answer: false when the gate had closed before the stretch.
        bool m_bBegun;
        bool m_bOut;
        bool m_bBack = false;
    };

private:
    static constexpr unsigned kClosed = 1u;
    // A job runs the receiver's code.
    static constexpr unsigned kBusy = 2u;
    // A Close waits (or waited) for the job: leaving the receiver's code wakes it.
    static constexpr unsigned kWaiter = 4u;

    // Sets kBusy while the gate is open; false, busy unchanged, once closed.
    bool Enter();
    void Leave();
    // Clears kBusy while the gate is open; false, still busy, once closed: the
    // job only unwinds from there, which takes no time.
    bool Suspend();
    bool Resume() { return Enter(); }
    void WakeCloser();

    std::atomic<unsigned> m_state{0};
    std::mutex m_mutex;
    std::condition_variable m_idle;
};

}  // namespace hxplugin
