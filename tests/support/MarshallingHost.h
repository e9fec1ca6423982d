// A GUI host as real ones are built: a call that arrives on any thread but its
// GUI thread (the thread that made the host) is handed to the GUI thread, and the
// caller waits until the GUI thread has served it (SendMessage style). The GUI
// thread is also the one that drives the plug-in, so while it is inside one of
// the plug-in's slots nothing is served. Which calls are marshalled is chosen
// per host: the notices, or the texts. The host can also be slow: each notice
// from another thread (or only the first few of them) then takes a fixed time
// to draw. And it can act from inside a notice from another thread, as a host
// that disposes of the plug-in there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeHost.h"

namespace hxtest {

class MarshallingHost : public FakeHost {
public:
    enum class Marshal { Nothing, Notices, Texts };

    // One call as the plug-in made it, in the order the calls began: "SendNotice",
    // "GetString", "PluginStopped"; or a mark the test set between its own calls.
    struct Entry {
        std::string what;
        std::uint32_t threadId = 0;
        bool mark = false;
    };

    static constexpr std::size_t kEveryNotice = static_cast<std::size_t>(-1);

    explicit MarshallingHost(Marshal marshal, std::chrono::milliseconds noticeTime = std::chrono::milliseconds(0),
                             std::size_t slowNotices = kEveryNotice);
    // Serves what is still queued and ends any drawing under way, so that no
    // caller is left waiting for a host that is gone.
    ~MarshallingHost() override;

    int SendNotice(int moduleHandle, const char* noticeXml) override;
    int PluginStopped(int moduleHandle) override;
    int GetString(int id, char* buffer, std::uint32_t* length) override;

    // Serves every call queued so far on the calling thread, which stands in for
    // the GUI thread; how many it served.
    std::size_t ServeQueue();
    std::size_t Queued() const;
    // Waits until some call waits in the queue.
    bool WaitUntilQueued(std::chrono::milliseconds timeout = kDefaultWait) const;
    // Waits until a notice from another thread than the GUI thread has begun.
    bool WaitUntilNoticeFromElsewhere(std::chrono::milliseconds timeout = kDefaultWait) const;

    std::uint32_t GuiThread() const { return m_guiThread; }
    // The thread of the first call from another thread than the GUI thread; 0 if none.
    std::uint32_t FirstForeignCaller() const;

    // Runs `act` once, on the caller's thread, inside the next notice from
    // another thread than the GUI thread, before the notice is drawn.
    void ActInNextForeignNotice(std::function<void()> act);

    void Mark(const std::string& what);
    std::vector<Entry> Entries() const;

private:
    // Runs `call` on the GUI thread: at once when the caller is that thread,
    // otherwise once the GUI thread serves it.
    void OnGuiThread(const std::function<void()>& call);
    void Enter(const char* what);
    void Draw();

    const Marshal m_marshal;
    const std::chrono::milliseconds m_noticeTime;
    const std::size_t m_slowNotices;
    const std::uint32_t m_guiThread;

    struct Item {
        std::function<void()> call;
        bool done = false;
    };
    mutable std::mutex m_queueMutex;
    mutable std::condition_variable m_queueChanged;
    std::deque<Item*> m_queue;
    std::vector<Entry> m_entries;
    std::uint32_t m_firstForeign = 0;
    std::size_t m_drawn = 0;
    std::function<void()> m_act;
    bool m_bClosing = false;
};

}  // namespace hxtest
