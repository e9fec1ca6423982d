#include "support/MarshallingHost.h"

#include "platform/Platform.h"

namespace hxtest {

MarshallingHost::MarshallingHost(Marshal marshal, std::chrono::milliseconds noticeTime, std::size_t slowNotices)
    : m_marshal(marshal),
      m_noticeTime(noticeTime),
      m_slowNotices(slowNotices),
      m_guiThread(hxplat::CurrentThreadId()) {}

void MarshallingHost::ActInNextForeignNotice(std::function<void()> act) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_act = std::move(act);
}

MarshallingHost::~MarshallingHost() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_bClosing = true;
    }
    m_queueChanged.notify_all();
    ServeQueue();
}

void MarshallingHost::Enter(const char* what) {
    const std::uint32_t thread = hxplat::CurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_entries.push_back({what, thread, false});
        if (m_firstForeign == 0 && thread != m_guiThread) m_firstForeign = thread;
    }
    m_queueChanged.notify_all();
}

void MarshallingHost::Mark(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_entries.push_back({what, hxplat::CurrentThreadId(), true});
}

std::vector<MarshallingHost::Entry> MarshallingHost::Entries() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_entries;
}

std::uint32_t MarshallingHost::FirstForeignCaller() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_firstForeign;
}

void MarshallingHost::OnGuiThread(const std::function<void()>& call) {
    if (hxplat::CurrentThreadId() == m_guiThread) {
        call();
        return;
    }
    Item item;
    item.call = call;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (m_bClosing) {
        lock.unlock();
        call();
        return;
    }
    m_queue.push_back(&item);
    m_queueChanged.notify_all();
    m_queueChanged.wait(lock, [&] { return item.done; });
}

std::size_t MarshallingHost::ServeQueue() {
    std::size_t served = 0;
    for (;;) {
        Item* item = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) return served;
            item = m_queue.front();
            m_queue.pop_front();
        }
        item->call();
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            item->done = true;
        }
        m_queueChanged.notify_all();
        ++served;
    }
}

std::size_t MarshallingHost::Queued() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

bool MarshallingHost::WaitUntilQueued(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_queueChanged.wait_for(lock, timeout, [this] { return !m_queue.empty(); });
}

bool MarshallingHost::WaitUntilNoticeFromElsewhere(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_queueChanged.wait_for(lock, timeout, [this] {
        for (const Entry& e : m_entries)
            if (!e.mark && e.what == "SendNotice" && e.threadId != m_guiThread) return true;
        return false;
    });
}

// The host's own drawing time: over early only when the host goes away.
void MarshallingHost::Draw() {
    if (hxplat::CurrentThreadId() == m_guiThread) return;
    std::function<void()> act;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        act.swap(m_act);
    }
    if (act) act();
    if (m_noticeTime.count() == 0) return;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (m_drawn >= m_slowNotices) return;
    ++m_drawn;
    m_queueChanged.wait_for(lock, m_noticeTime, [this] { return m_bClosing; });
}

int MarshallingHost::SendNotice(int moduleHandle, const char* noticeXml) {
    Enter("SendNotice");
    Draw();
    const std::string text = noticeXml != nullptr ? noticeXml : "";
    if (m_marshal != Marshal::Notices) return FakeHost::SendNotice(moduleHandle, text.c_str());
    int answer = 0;
    OnGuiThread([&] { answer = FakeHost::SendNotice(moduleHandle, text.c_str()); });
    return answer;
}

int MarshallingHost::PluginStopped(int moduleHandle) {
    Enter("PluginStopped");
    return FakeHost::PluginStopped(moduleHandle);
}

int MarshallingHost::GetString(int id, char* buffer, std::uint32_t* length) {
    Enter("GetString");
    if (m_marshal != Marshal::Texts) return FakeHost::GetString(id, buffer, length);
    int answer = 0;
    OnGuiThread([&] { answer = FakeHost::GetString(id, buffer, length); });
    return answer;
}

}  // namespace hxtest
