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
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen) return false;
    m_busy = std::this_thread::get_id();
    return true;
}

void CCallbackGate::Leave() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = std::thread::id();
    }
    m_idle.notify_all();
}

bool CCallbackGate::Suspend() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closed: the job only unwinds from here, still counted as busy, which
        // takes no time.
        if (!m_bOpen) return false;
        m_busy = std::thread::id();
    }
    t_current = nullptr;
    m_idle.notify_all();
    return true;
}

bool CCallbackGate::Resume() {
    t_current = this;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Closed meanwhile: the receiver may be gone, so the job is not busy with
    // it any more; it unwinds touching nothing but this gate.
    if (!m_bOpen) return false;
    m_busy = std::this_thread::get_id();
    return true;
}

bool CCallbackGate::Close(Clock::time_point deadline) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bOpen = false;
    return m_idle.wait_until(lock, deadline, [&] { return m_busy == std::thread::id() || m_busy == self; });
}

bool CCallbackGate::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
}

CCallbackGate* CCallbackGate::Current() { return t_current; }

bool CCallbackGate::CurrentClosed() {
    const CCallbackGate* gate = t_current;
    return gate != nullptr && !gate->IsOpen();
}

}  // namespace hxplugin
