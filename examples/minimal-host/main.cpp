// A complete, minimal GUI host: loads the module, drives its presentation
// plug-in and prints every notice's XML to standard output. It ends after five
// seconds, or at once when the module sends its quit notice.
//
//   minimal-host [MODULE]     (default: the module found at build time)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <hxvelmor/NoticeVocabulary.h>
#include <hxvelmor/PresentationPlugin.h>

#if defined(_WIN32)
#include <windows.h>
static void* OpenModule(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
static void* FindEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
static void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
#include <dlfcn.h>
static void* OpenModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* FindEntry(void* module, const char* name) { return dlsym(module, name); }
static void CloseModule(void* module) { dlclose(module); }
#endif

// The host's side of the link. SendNotice and GetString come on this program's
// thread inside Start and on the module's service thread afterwards, so
// everything here is either read-only or guarded by the mutex.
class MinimalHost : public IPresentationHost, public IHostStrings {
public:
    int SendNotice(int, const char* noticeXml) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fputs(noticeXml, stdout);
        std::fflush(stdout);
        // A real host parses the notice; its root's type attribute is enough here.
        if (std::strstr(noticeXml, m_quitType.c_str()) != nullptr) m_quit = true;
        m_changed.notify_all();
        return 0;
    }
    int PluginStopped(int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        return 0;
    }
    // The two-call buffer protocol: with no buffer (or one too small) answer -3
    // and the size needed; with a buffer of that size copy the text and answer 0.
    // An id without text answers -1: the module then shows an empty string.
    int GetString(int id, char* buffer, std::uint32_t* length) override {
        const auto found = m_texts.find(id);
        if (found == m_texts.end() || length == nullptr) return -1;
        const std::uint32_t needed = static_cast<std::uint32_t>(found->second.size() + 1);
        if (buffer == nullptr || *length < needed) {
            *length = needed;
            return -3;
        }
        std::memcpy(buffer, found->second.c_str(), needed);
        return 0;
    }
    // Waits until the quit notice came or the time is up; true on the quit.
    bool WaitForQuit(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_quit; });
    }
    bool Stopped() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

private:
    // Never changed after construction: safe to read from both threads.
    // The ids and names are the module's vocabulary (hxvelmor/NoticeVocabulary.h).
    const std::map<int, std::string> m_texts{{hxnotice::kMissingTextId, "-"},
                                             {hxnotice::kDisplayNameId, "DNS protection"},
                                             {hxnotice::kStartingStatusTextId, "Starting"},
                                             {hxnotice::kWaitingForAgentTextId, "Waiting for the agent"},
                                             {hxnotice::kAgentNotAvailableTextId, "Please restart the client"},
                                             {hxnotice::kNotProtectedTextId, "Not available"}};
    const std::string m_quitType = std::string(hxnotice::kTypeAttribute) + "=\"" + hxnotice::kTypeQuit + "\"";
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_quit = false;
    bool m_stopped = false;
};

static int Fail(const char* what, int result = 0) {
    std::fprintf(stderr, "minimal-host: %s (%d)\n", what, result);
    return 1;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : MINIMAL_HOST_MODULE;
    void* module = OpenModule(path);
    if (module == nullptr) return Fail("cannot load the module");
    auto getInterfaces = reinterpret_cast<GetAvailableInterfacesFn>(FindEntry(module, "GetAvailableInterfaces"));
    auto create = reinterpret_cast<CreatePluginFn>(FindEntry(module, "CreatePlugin"));
    auto dispose = reinterpret_cast<DisposePluginFn>(FindEntry(module, "DisposePlugin"));
    if (getInterfaces == nullptr || create == nullptr || dispose == nullptr) return Fail("not a plug-in module");

    bool offered = false;
    const PluginInterfaceList list = getInterfaces();
    for (std::uint32_t i = 0; i < list.count; ++i) {
        offered = offered || std::strcmp(list.entries[i].name, hxplugin::kPresentationInterface) == 0;
    }
    if (!offered) return Fail("the module offers no presentation plug-in");

    // CreatePlugin answers a Plugin*; the presentation interface derives from it.
    Plugin* object = create(hxplugin::kPresentationInterface);
    if (object == nullptr) return Fail("CreatePlugin made no object");
    auto* plugin = static_cast<IPresentationPlugin*>(object);

    MinimalHost host;
    int hostContext = 0;  // opaque to the module, but it must not be null
    int result = plugin->Init(&hostContext, 1, &host, &host);
    if (result != Ok) {
        dispose(object);
        return Fail("Init failed", result);
    }
    result = plugin->Start();  // sends the four setup notices before it returns
    if (result != Ok) {
        plugin->Uninit();
        dispose(object);
        return Fail("Start failed", result);
    }

    const bool quit = host.WaitForQuit(std::chrono::seconds(5));
    // Stop waits at most a second for the service thread; afterwards the plug-in
    // calls the host no more, apart from the PluginStopped inside Stop.
    const int stop = plugin->Stop();
    const int uninit = plugin->Uninit();
    dispose(object);
    CloseModule(module);
    if (stop != Ok || uninit != Ok || !host.Stopped()) return Fail("the plug-in did not stop cleanly", stop);
    std::fprintf(stderr, "minimal-host: %s\n", quit ? "the module asked to quit" : "five seconds are up");
    return 0;
}
