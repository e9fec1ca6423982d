// <windows.h> for a build in MSVC mode where no Windows SDK is installed
// (clang --target=<arch>-pc-windows-msvc on Linux, see build-msvc): the types,
// constants and functions this example uses, declared as the SDK declares them.
// With Visual Studio or MinGW the system's own <windows.h> is used instead.
#pragma once

#include <stddef.h>
#include <stdint.h>

// On 32-bit x86 the called function pops its own arguments under this convention, so a declaration
// without it would leave the stack pointer wrong after the call. 64-bit targets have a single
// convention and ignore the keyword.
#define WINAPI __stdcall
#define CALLBACK __stdcall
// C linkage keeps the C++ compiler from mangling the names, which must match the DLL's exports,
// and dllimport lets calls go straight through the import table.
#define WINUSERAPI extern "C" __declspec(dllimport)
#define WINBASEAPI extern "C" __declspec(dllimport)

typedef int BOOL;
typedef unsigned int UINT;
// Long stays 32 bits on 64-bit Windows targets too. A target where long has 64 bits would change
// the layout of every structure below that holds a DWORD or LONG.
typedef unsigned long DWORD;
typedef long LONG;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
// Message parameters are as wide as a pointer, so a window procedure can receive an address in
// either; passing one through UINT or DWORD would cut it on 64-bit.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HANDLE;
// The structure is only named, never defined: each such handle is a pointer type of its own, so
// the compiler refuses an HMENU where an HWND belongs. HANDLE and HGDIOBJ are plain void pointers
// and give no such check.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HMENU__* HMENU;
typedef struct HBRUSH__* HBRUSH;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef void* HGDIOBJ;
// Only a placeholder signature: cast the result of GetProcAddress to the function's real type,
// calling convention included, before calling it.
typedef INT_PTR(WINAPI* FARPROC)();
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#define FALSE 0
#define TRUE 1
#define MAX_PATH 260

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

// The system fills this in, so order and widths must match its own. On 64-bit, four bytes of
// padding follow message and four more end the structure, which makes 48 bytes; on 32-bit it is
// 28.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

// RegisterClassA reads the whole structure, so fields the caller doesn't set must be zero and not
// left over from the stack.
typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

// The fields belong to the system and are declared for their size: InitializeCriticalSection
// writes all 40 bytes on 64-bit (24 on 32-bit), and a smaller structure would let it overwrite its
// neighbours. Don't copy or move one while it is in use.
typedef struct _RTL_CRITICAL_SECTION {
    void* DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} CRITICAL_SECTION;

// Files and handles.
#define STD_ERROR_HANDLE ((DWORD)-12)
#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3
// CreateFileA reports failure with this value and not with null. The cast through LONG_PTR widens
// -1 to pointer size, so all 64 bits are set on a 64-bit target.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// Also a possible low half of a very large file's size; when the high half is asked for,
// GetLastError tells the two apart.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

// Messages and their flags.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_SETFONT 0x0030
// Private messages of an application start here, clear of the system's own numbers; count up from
// it.
#define WM_APP 0x8000
#define QS_SENDMESSAGE 0x0040
#define PM_NOREMOVE 0x0000
// PeekMessageA takes the kinds of queue entry to look at in the high half of its last argument:
// 0x0040 << 16 is 0x00400000.
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)

// Window styles.
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_THICKFRAME 0x00040000L
#define WS_MAXIMIZEBOX 0x00010000L
// Already contains WS_THICKFRAME and WS_MAXIMIZEBOX. Masking both out gives a window of fixed
// size: 0x00CF0000 & ~0x00050000 is 0x00CA0000.
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define SS_LEFT 0x00000000L
#define ES_MULTILINE 0x0004L
#define ES_AUTOVSCROLL 0x0040L
#define ES_READONLY 0x0800L
#define SW_SHOWDEFAULT 10
#define COLOR_BTNFACE 15
#define DEFAULT_GUI_FONT 17
// A resource number carried in a pointer, not a string: pass it to LoadCursorA with a null
// instance and never read through it.
#define IDC_ARROW ((LPCSTR)(ULONG_PTR)32512)

// kernel32.dll
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE object);
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                                     DWORD flags, HANDLE templateFile);
WINBASEAPI void WINAPI DeleteCriticalSection(CRITICAL_SECTION* section);
WINBASEAPI void WINAPI EnterCriticalSection(CRITICAL_SECTION* section);
WINBASEAPI void WINAPI ExitProcess(UINT code);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
WINBASEAPI LPSTR WINAPI GetCommandLineA();
WINBASEAPI DWORD WINAPI GetFileSize(HANDLE file, DWORD* high);
WINBASEAPI DWORD WINAPI GetLastError();
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR name);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINBASEAPI HANDLE WINAPI GetProcessHeap();
WINBASEAPI HANDLE WINAPI GetStdHandle(DWORD which);
WINBASEAPI DWORD WINAPI GetTickCount();
WINBASEAPI void* WINAPI HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
WINBASEAPI void WINAPI InitializeCriticalSection(CRITICAL_SECTION* section);
WINBASEAPI void WINAPI LeaveCriticalSection(CRITICAL_SECTION* section);
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR name);
WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, void* overlapped);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, void* overlapped);
WINBASEAPI int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
// The size counts the terminating null, so a buffer of 8 takes at most 7 characters of text.
WINBASEAPI LPSTR WINAPI lstrcpynA(LPSTR to, LPCSTR from, int size);
WINBASEAPI int WINAPI lstrlenA(LPCSTR text);

// user32.dll
WINUSERAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
WINUSERAPI LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI DestroyWindow(HWND window);
WINUSERAPI LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Despite the BOOL there are three answers: 0 for WM_QUIT, -1 for an error, otherwise a message. A
// loop that tests only for non-zero keeps running on errors.
WINUSERAPI BOOL WINAPI GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
WINUSERAPI HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
WINUSERAPI DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds,
                                                  DWORD wakeMask);
WINUSERAPI BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
WINUSERAPI BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI void WINAPI PostQuitMessage(int code);
WINUSERAPI unsigned short WINAPI RegisterClassA(const WNDCLASSA* windowClass);
// Returns only when the window procedure has handled the message, whereas PostMessageA queues it
// and returns at once. Across threads, the sender waits until the receiving thread gets to its
// messages.
WINUSERAPI LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WINUSERAPI BOOL WINAPI ShowWindow(HWND window, int show);
WINUSERAPI BOOL WINAPI TranslateMessage(const MSG* msg);
WINUSERAPI BOOL WINAPI UpdateWindow(HWND window);
// The caller must clean up a variable argument list, hence __cdecl here and not WINAPI. Output
// stops at 1024 characters whatever the buffer's size, and there is no floating-point format.
WINUSERAPI int __cdecl wsprintfA(LPSTR out, LPCSTR format, ...);

// gdi32.dll
extern "C" __declspec(dllimport) HGDIOBJ WINAPI GetStockObject(int object);

// The program's entry, called by the start-up code (entry.cpp here).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
