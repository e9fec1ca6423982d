// The GUI host test's eyes and hand: finds the example host's window, waits
// until its controls show what the scenario says (read back with WM_GETTEXT,
// as any program can), prints them, and with --close closes the window and
// times the host's exit.
//
//   hx_gui_probe [--desktop NAME] [--expect TEXT]... [--close LIMIT_MS] [--timeout MS]
//
// --desktop looks on that desktop (the one Wine's "explorer /desktop=NAME"
// made for the host) instead of the probe's own.
//
// Exit status 0 when every TEXT was shown in time and, with --close, the host
// ended with status 0 within LIMIT_MS; 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Control {
    int id;
    const char* name;
};
// The example host's child ids (examples/win32-gui-host/main.cpp).
const Control kControls[] = {{101, "title"}, {102, "state"}, {103, "status"}, {104, "second"},
                             {105, "tray"},  {106, "lists"}, {107, "history"}};

std::string TextOf(HWND control) {
    DWORD_PTR length = 0;
    if (SendMessageTimeoutA(control, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 2000, &length) == 0) return {};
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL, 2000,
                        &copied);
    text.resize(copied);
    return text;
}

std::string Snapshot(HWND window) {
    std::string all;
    for (const Control& c : kControls) all += std::string(c.name) + ": " + TextOf(GetDlgItem(window, c.id)) + "\n";
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> expected;
    long closeLimit = -1, timeout = 30000;
    const char* desktop = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--expect") == 0) {
            expected.push_back(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--close") == 0) {
            closeLimit = std::atol(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--desktop") == 0) {
            desktop = argv[i + 1];
        } else if (std::strcmp(argv[i], "--timeout") == 0) {
            timeout = std::atol(argv[i + 1]);
        } else {
            std::fprintf(stderr, "hx_gui_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // The host's window and texts come when they come: looked for again and
    // again until the deadline.
    const DWORD start = GetTickCount();
    const auto timeLeft = [&] { return static_cast<long>(GetTickCount() - start) < timeout; };
    HWND window = nullptr;
    bool onDesktop = false;
    std::string shown, missing;
    for (;; Sleep(50)) {
        // The desktop, too, is there only once the host's launcher has made it.
        if (desktop != nullptr && !onDesktop) {
            const HDESK other = OpenDesktopA(desktop, 0, FALSE, GENERIC_ALL);
            onDesktop = other != nullptr && SetThreadDesktop(other);
        }
        if (window == nullptr && (desktop == nullptr || onDesktop)) window = FindWindowA("HxGuiHostWindow", nullptr);
        if (window != nullptr) {
            shown = Snapshot(window);
            missing.clear();
            for (const std::string& e : expected) {
                if (shown.find(e) == std::string::npos) missing += " \"" + e + "\"";
            }
            if (missing.empty()) break;
        }
        if (!timeLeft()) {
            std::printf("%s", shown.c_str());
            std::fprintf(stderr, "hx_gui_probe: %s\n",
                         window == nullptr ? "no window of the example host" : ("not shown:" + missing).c_str());
            return 1;
        }
    }
    std::printf("%s", shown.c_str());
    std::fflush(stdout);
    if (closeLimit < 0) return 0;

    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        std::fprintf(stderr, "hx_gui_probe: cannot open the host's process %lu\n", pid);
        return 1;
    }
    // Sent, not posted, as the window manager's close is: the host sees it
    // between two of the module's notices.
    const DWORD closing = GetTickCount();
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &ignored);
    // The host's part (Stop, disposal, the window gone) apart from the system's
    // part (the process's end).
    const DWORD handled = GetTickCount() - closing;
    const DWORD waited = WaitForSingleObject(process, 10000);
    const DWORD took = GetTickCount() - closing;
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0) {
        std::fprintf(stderr, "hx_gui_probe: the host did not end within 10 s of the close\n");
        return 1;
    }
    std::printf("closed: the host ended with status %lu after %lu ms (its WM_CLOSE took %lu ms)\n", code, took,
                handled);
    return code == 0 && static_cast<long>(took) <= closeLimit ? 0 : 1;
}
