// win32-gui-host: a small Win32 GUI host for the DNS-protection module. One
// window with its message loop; the module's notices reach it from the
// module's service thread through SendMessage, as the real host's do.
//
//   win32-gui-host [--module PATH] [--strings PATH] [--draw-delay MS]
//
// --module   the module to load (default: hxvelmor.dll beside the program;
//            ignored when built with the import library)
// --strings  the string table (default: strings-en.tsv beside the program)
// --draw-delay  a pause on the GUI thread per notice drawn: a GUI that takes
//            its time, to try the exit with a notice in flight
//
// Its controls (child ids below) hold exactly what it shows, so that a test can
// read them back with WM_GETTEXT. Closing the window, or the module's quit
// notice, stops the plug-in and ends the program with the notice's exit code
// (0 when the window is closed).
#include <windows.h>

#include <hxvelmor/PresentationPlugin.h>

#include "Notice.h"
#include "Texts.h"

namespace {

// The child controls, by id: a test finds them with GetDlgItem.
enum Control { kTitle = 101, kState, kStatus, kSecondStatus, kTray, kLists, kHistory };
const char kWindowClass[] = "HxGuiHostWindow";
// The notice text travels in lParam; SendMessage keeps it valid until the
// window procedure returns.
const UINT kNoticeMessage = WM_APP + 1;
// How long Close waits for senders to leave SendNotice before Stop.
const DWORD kReleaseLimitMs = 500;

// The module's three entry points: from the import library (the loader maps
// the DLL before the program starts) or from LoadLibrary at run time.
struct Module {
    HMODULE dll = nullptr;
    GetAvailableInterfacesFn getInterfaces = nullptr;
    CreatePluginFn create = nullptr;
    DisposePluginFn dispose = nullptr;
};

void Print(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

bool OpenModule(const char* path, Module& module) {
#if defined(HXGUI_IMPORT_LIBRARY)
    (void)path;
    module.getInterfaces = &GetAvailableInterfaces;
    module.create = &CreatePlugin;
    module.dispose = &DisposePlugin;
    return true;
#else
    module.dll = LoadLibraryA(path);
    if (module.dll == nullptr) {
        // 126: the DLL (or one it needs) is missing. The host can say so and go on.
        char text[600];
        wsprintfA(text, "win32-gui-host: cannot load %s (error %lu)\r\n", path, GetLastError());
        Print(text);
        return false;
    }
    const auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module.dll, name)); };
    module.getInterfaces = reinterpret_cast<GetAvailableInterfacesFn>(entry("GetAvailableInterfaces"));
    module.create = reinterpret_cast<CreatePluginFn>(entry("CreatePlugin"));
    module.dispose = reinterpret_cast<DisposePluginFn>(entry("DisposePlugin"));
    return module.getInterfaces != nullptr && module.create != nullptr && module.dispose != nullptr;
#endif
}

void CloseModule(Module& module) {
    // After the last DisposePlugin nothing of the module runs any more.
    if (module.dll != nullptr) FreeLibrary(module.dll);
    module.dll = nullptr;
}

// The host's side of the link. SendNotice comes on the GUI thread inside Start
// and on the module's service thread afterwards; it hands the notice to the
// window with SendMessage and waits for it to be drawn. Before Stop, Close
// turns new notices away and lets the waiting senders through, so that Stop
// does not wait for a sender that waits for the GUI thread.
class GuiHost : public IPresentationHost, public IHostStrings {
public:
    GuiHost(HWND window, const gui::Texts& texts) : m_window(window), m_texts(texts) {
        InitializeCriticalSection(&m_lock);
    }
    ~GuiHost() { DeleteCriticalSection(&m_lock); }

    // The module ignores both answers.
    int SendNotice(int, const char* noticeXml) override {
        EnterCriticalSection(&m_lock);
        const bool closing = m_closing;
        if (!closing) ++m_senders;
        LeaveCriticalSection(&m_lock);
        if (closing) return 0;  // the window is going: nothing more to draw
        SendMessageA(m_window, kNoticeMessage, 0, reinterpret_cast<LPARAM>(noticeXml));
        EnterCriticalSection(&m_lock);
        --m_senders;
        LeaveCriticalSection(&m_lock);
        return 0;
    }
    int PluginStopped(int) override { return 0; }
    int GetString(int id, char* buffer, std::uint32_t* length) override { return m_texts.Get(id, buffer, length); }

    bool Closing() {
        EnterCriticalSection(&m_lock);
        const bool closing = m_closing;
        LeaveCriticalSection(&m_lock);
        return closing;
    }

    // On the GUI thread, before Stop: from now on SendNotice returns at once,
    // and every sender already inside it is let through (its notice reaches the
    // window procedure, which drops it). Bounded: the GUI thread never waits
    // longer than the limit.
    void ReleaseSenders(DWORD limitMs) {
        EnterCriticalSection(&m_lock);
        m_closing = true;
        LeaveCriticalSection(&m_lock);
        const DWORD start = GetTickCount();
        for (;;) {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent messages
            EnterCriticalSection(&m_lock);
            const int senders = m_senders;
            LeaveCriticalSection(&m_lock);
            const DWORD spent = GetTickCount() - start;
            if (senders == 0 || spent >= limitMs) return;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, limitMs - spent, QS_SENDMESSAGE);
        }
    }

private:
    HWND m_window;
    const gui::Texts& m_texts;
    CRITICAL_SECTION m_lock;
    bool m_closing = false;
    int m_senders = 0;  // threads inside SendNotice
};

// What the program holds; one instance, used on the GUI thread only (the host
// object aside).
struct App {
    Module module;
    IPresentationPlugin* plugin = nullptr;
    GuiHost* host = nullptr;
    gui::View view = {};
    DWORD drawDelayMs = 0;
    int exitCode = 0;
    bool stopped = false;
};
App g_app;
gui::Texts g_texts;

void SetText(HWND window, int control, const char* text) { SetDlgItemTextA(window, control, text); }

void Draw(HWND window, int changed) {
    const gui::View& view = g_app.view;
    if ((changed & gui::kTile) != 0) {
        SetText(window, kTitle, view.tile.title);
        SetText(window, kState, view.tile.state);
        SetText(window, kStatus, view.tile.status);
        SetText(window, kSecondStatus, view.tile.secondStatus);
        SetText(window, kTray, view.tile.tray);
    }
    if ((changed & gui::kLists) != 0) {
        static char panel[sizeof(gui::Group) * gui::kGroupCount + 16];
        gui::JoinGroups(view, panel, sizeof panel);
        SetText(window, kLists, panel);
    }
    if ((changed & gui::kHistory) != 0) SetText(window, kHistory, view.history);
}

// Stop first: once it has returned the module calls the host no more, and
// only then may the host object and the module go.
void StopPlugin() {
    if (g_app.stopped || g_app.plugin == nullptr) return;
    g_app.stopped = true;
    g_app.host->ReleaseSenders(kReleaseLimitMs);
    g_app.plugin->Stop();
    g_app.plugin->Uninit();
    g_app.module.dispose(g_app.plugin);
    g_app.plugin = nullptr;
    CloseModule(g_app.module);
}

void CreateControls(HWND window) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    struct Spec {
        int id;
        const char* caption;
        const char* cls;
        DWORD style;
        int x, y, w, h;
    };
    const DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;
    const DWORD panel = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
    const Spec specs[] = {
        {0, "Tile", "STATIC", label, 10, 10, 60, 18},          {kTitle, "", "STATIC", label, 80, 10, 400, 18},
        {0, "State", "STATIC", label, 10, 30, 60, 18},         {kState, "", "STATIC", label, 80, 30, 400, 18},
        {0, "Status", "STATIC", label, 10, 50, 60, 18},        {kStatus, "", "STATIC", label, 80, 50, 400, 18},
        {kSecondStatus, "", "STATIC", label, 80, 70, 400, 18}, {0, "Tray", "STATIC", label, 10, 90, 60, 18},
        {kTray, "", "STATIC", label, 80, 90, 400, 18},         {0, "Lists", "STATIC", label, 10, 115, 60, 18},
        {kLists, "", "EDIT", panel, 10, 135, 470, 230},        {0, "History", "STATIC", label, 10, 372, 60, 18},
        {kHistory, "", "EDIT", panel, 10, 392, 470, 110},
    };
    for (const Spec& s : specs) {
        const HWND child = CreateWindowExA(0, s.cls, s.caption, s.style, s.x, s.y, s.w, s.h, window,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), instance, nullptr);
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: CreateControls(window); return 0;
        case kNoticeMessage: {
            if (g_app.host == nullptr || g_app.host->Closing()) return 0;
            const int changed = gui::Apply(reinterpret_cast<const char*>(lParam), g_app.view);
            if ((changed & gui::kQuit) != 0) {
                // Never Stop inside SendNotice: the service thread waits in it.
                g_app.exitCode = g_app.view.exitCode;
                PostMessageA(window, WM_CLOSE, 0, 0);
                return 0;
            }
            Draw(window, changed);
            if (changed != gui::kNothing && g_app.drawDelayMs > 0) Sleep(g_app.drawDelayMs);
            return 0;
        }
        case WM_CLOSE:
            StopPlugin();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY: PostQuitMessage(g_app.exitCode); return 0;
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// The next word of a command line, quotes removed; null at its end.
char* NextArgument(char*& cursor) {
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    if (*cursor == '\0') return nullptr;
    char* word = cursor;
    char* out = cursor;
    bool quoted = false;
    for (; *cursor != '\0' && (quoted || (*cursor != ' ' && *cursor != '\t')); ++cursor) {
        if (*cursor == '"') {
            quoted = !quoted;
        } else {
            *out++ = *cursor;
        }
    }
    if (*cursor != '\0') ++cursor;
    *out = '\0';
    return word;
}

// A file beside the program.
void Beside(const char* name, char* out, DWORD size) {
    const DWORD n = GetModuleFileNameA(nullptr, out, size);
    DWORD cut = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (out[i] == '\\' || out[i] == '/') cut = i + 1;
    }
    lstrcpynA(out + cut, name, static_cast<int>(size - cut));
}

int Fail(const char* what) {
    Print("win32-gui-host: ");
    Print(what);
    Print("\r\n");
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
    static char modulePath[MAX_PATH], stringsPath[MAX_PATH];
    Beside("hxvelmor.dll", modulePath, MAX_PATH);
    Beside("strings-en.tsv", stringsPath, MAX_PATH);
    char* cursor = commandLine;
    while (char* word = NextArgument(cursor)) {
        char* value = NextArgument(cursor);
        if (value == nullptr) return Fail("an option without its value");
        if (lstrcmpA(word, "--module") == 0) {
            lstrcpynA(modulePath, value, MAX_PATH);
        } else if (lstrcmpA(word, "--strings") == 0) {
            lstrcpynA(stringsPath, value, MAX_PATH);
        } else if (lstrcmpA(word, "--draw-delay") == 0) {
            for (const char* p = value; *p >= '0' && *p <= '9'; ++p)
                g_app.drawDelayMs = g_app.drawDelayMs * 10 + (*p - '0');
        } else {
            return Fail("unknown option (see the head of main.cpp)");
        }
    }
    // Without the table every text the module shows would be empty.
    if (!g_texts.Load(stringsPath)) return Fail("cannot read the string table (--strings)");
    // The module first: without it there is nothing to show (LoadLibrary says
    // why; with the import library the loader has refused to start us already).
    if (!OpenModule(modulePath, g_app.module)) return Fail("not a plug-in module");
    bool offered = false;
    const PluginInterfaceList list = g_app.module.getInterfaces();
    for (std::uint32_t i = 0; i < list.count; ++i) {
        offered = offered || lstrcmpA(list.entries[i].name, hxplugin::kPresentationInterface) == 0;
    }
    Plugin* object = offered ? g_app.module.create(hxplugin::kPresentationInterface) : nullptr;
    if (object == nullptr) return Fail("the module made no presentation plug-in");
    g_app.plugin = static_cast<IPresentationPlugin*>(object);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    // Wine without a display has no window to give.
    const HWND window = RegisterClassA(&windowClass) == 0
                            ? nullptr
                            : CreateWindowExA(0, kWindowClass, "DNS protection - example host",
                                              WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX & ~WS_THICKFRAME, 20, 20, 500, 550,
                                              nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        g_app.module.dispose(object);
        return Fail("CreateWindow failed (no display?)");
    }

    GuiHost host(window, g_texts);
    g_app.host = &host;
    static int hostContext = 0;  // opaque to the module, but not null
    if (g_app.plugin->Init(&hostContext, 1, &host, &host) != Ok || g_app.plugin->Start() != Ok) {
        g_app.host->ReleaseSenders(0);
        g_app.plugin->Uninit();
        g_app.module.dispose(g_app.plugin);
        return Fail("the plug-in did not start");
    }
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    StopPlugin();  // a WM_QUIT from elsewhere: the plug-in goes all the same
    g_app.host = nullptr;
    return static_cast<int>(msg.wParam);
}
