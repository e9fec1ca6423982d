// The start-up code Microsoft's C run-time would bring, for a build without it
// (build-msvc): the entry point that calls WinMain with the command line after
// the program's name, and the trap for a pure virtual call. The example has no
// static objects that need constructing, so nothing else runs before WinMain.
#include <windows.h>

extern "C" int __cdecl _purecall() {
    ExitProcess(3);
    return 0;
}

extern "C" void WINAPI WinMainCRTStartup() {
    LPSTR line = GetCommandLineA();
    // The program's name: quoted, or up to the first blank.
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, line, SW_SHOWDEFAULT)));
}
