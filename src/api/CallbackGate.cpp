#include "api/CallbackGate.h"

namespace hxplugin {
namespace {

thread_local CCallbackGate* t_current = nullptr;

}  // namespace

CCallbackGate::Job::Job(CCallbackGate& gate) : m_gate(gate), m_pOuter(t_current), m_bEntered(gate.Enter()) {
    if (m_bEntered) t_current = &m_gate;
}

CCallbackGate::Job::~Job() {
    if (!m_bEntered) return;
    t_current = m_pOuter;
    m_gate.Leave();
}

bool CCallbackGate::Enter() {
    unsigned state = m_state.load();
    do {
        if ((state & kClosed) != 0) return false;
    } while (!m_state.compare_exchange_weak(state, state | kBusy));
    return true;
}

void CCallbackGate::Leave() {
    if ((m_state.fetch_and(~kBusy) & kWaiter) != 0) WakeCloser();
}

bool CCallbackGate::Suspend() {
    // No Close waits while the gate is open: nobody to wake.
    unsigned state = m_state.load();
    do {
        if ((state & kClosed) != 0) return false;
    } while (!m_state.compare_exchange_weak(state, state & ~kBusy));
    return true;
}

void CCallbackGate::WakeCloser() {
    // Through the mutex: a Close between its test and its wait holds it, so the
    // wake-up cannot fall into that gap.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_idle.notify_all();
}

bool CCallbackGate::Close(Clock::time_point deadline) {
    // The calling thread's own job (Stop from inside a callback) is not waited for.
    const bool ownJob = t_current == this;
    std::unique_lock<std::mutex> lock(m_mutex);
    const unsigned before = m_state.fetch_or(kClosed | kWaiter);
    if (ownJob || (before & kBusy) == 0) return true;
    return m_idle.wait_until(lock, deadline, [this] { return (m_state.load() & kBusy) == 0; });
}

CCallbackGate* CCallbackGate::Current() { return t_current; }

}  // namespace hxplugin
