// The module's boundary as a host compiled with the MSVC C++ ABI declares it:
// written from the host's side, not taken from the module's headers, so that
// the two descriptions meet only in the DLL. No C or C++ run-time of the
// program's own: the few C functions come from msvcrt.dll, the system calls
// from kernel32.dll (MsvcRuntime.cpp holds what the compiler itself needs).
#pragma once

typedef unsigned int u32;
typedef unsigned long long u64;
typedef decltype(sizeof 0) size_t;
// A pointer-wide integer, as the system's headers spell it.
#if defined(_WIN64)
typedef unsigned long long ULONG_PTR;
#else
typedef unsigned long ULONG_PTR;
#endif

extern "C" {
// msvcrt.dll
int __cdecl printf(const char* format, ...);
int __cdecl fflush(void* stream);
void __cdecl exit(int status);
void* __cdecl malloc(size_t size);
void __cdecl free(void* block);
int __cdecl strcmp(const char* a, const char* b);
size_t __cdecl strlen(const char* text);
char* __cdecl strstr(const char* text, const char* part);
void* __cdecl memset(void* target, int value, size_t size);
void* __cdecl memcpy(void* target, const void* source, size_t size);

// kernel32.dll
struct CriticalSection {
    void* debugInfo;
    long lockCount;
    long recursionCount;
    void* owningThread;
    void* lockSemaphore;
    ULONG_PTR spinCount;
};
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) u32 __stdcall GetCurrentThreadId();
__declspec(dllimport) void* __stdcall CreateEventA(void* attributes, int manualReset, int initialState,
                                                   const char* name);
__declspec(dllimport) int __stdcall SetEvent(void* event);
__declspec(dllimport) u32 __stdcall WaitForSingleObject(void* handle, u32 milliseconds);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) void __stdcall InitializeCriticalSection(CriticalSection* section);
__declspec(dllimport) void __stdcall EnterCriticalSection(CriticalSection* section);
__declspec(dllimport) void __stdcall LeaveCriticalSection(CriticalSection* section);
__declspec(dllimport) void __stdcall DeleteCriticalSection(CriticalSection* section);
}

// The plug-in base as the host's SDK declares it. Its members live in the DLL.
class Plugin {
public:
    Plugin();
    Plugin(const Plugin& other);
    virtual bool IsInterfaceSupported(const char* interfaceName, u32 version) = 0;  // slot 0
    virtual ~Plugin();                                                              // slot 1
    Plugin& operator=(const Plugin& other);
};

class IPresentationHost {
public:
    virtual int SendNotice(int moduleHandle, const char* noticeXml) = 0;
    virtual int PluginStopped(int moduleHandle) = 0;
};

class IHostStrings {
public:
    virtual int GetString(int id, char* buffer, u32* length) = 0;
};

class IPresentationPlugin : public Plugin {
public:
    virtual int Init(void* hostContext, int moduleHandle, IPresentationHost* host, IHostStrings* strings) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Uninit() = 0;
    virtual bool IsAvailable() = 0;
    virtual int GetName(char* buffer, u32* length) = 0;
    virtual int GetDisplayName(char* buffer, u32* length) = 0;
    virtual int OptionalOperation1(u32 a, u32 b, u32 c, u32 d) = 0;
    virtual int OptionalOperation2(u32 a) = 0;
};

struct PluginInterfaceInfo {
    const char* name;
    u32 version;
};

// GetAvailableInterfaces' record: the table's address and its length.
struct PluginInterfaceList {
    const PluginInterfaceInfo* entries;
    u32 count;
};
#if defined(_M_IX86)
// x86: the 8-byte record comes back in EDX:EAX; the host reads it as one 64-bit
// value, the address in EAX, the count in EDX.
typedef u64(__cdecl* GetAvailableInterfacesFn)();
inline PluginInterfaceList ReadInterfaces(GetAvailableInterfacesFn get) {
    const u64 record = get();
    PluginInterfaceList list;
    list.entries = reinterpret_cast<const PluginInterfaceInfo*>(static_cast<u32>(record));
    list.count = static_cast<u32>(record >> 32);
    return list;
}
#else
// x64: the 16-byte record comes back through a hidden pointer to the caller's
// storage (RCX), which RAX answers again.
typedef PluginInterfaceList(__cdecl* GetAvailableInterfacesFn)();
inline PluginInterfaceList ReadInterfaces(GetAvailableInterfacesFn get) { return get(); }
#endif
typedef Plugin*(__cdecl* CreatePluginFn)(const char* interfaceName);
typedef bool(__cdecl* DisposePluginFn)(Plugin* plugin);

// The checks' report: one line per check, a count at the end.
struct Report {
    int checks = 0;
    int failures = 0;
    bool Check(bool ok, const char* what);
    bool Equal(const char* what, int got, int expected);
    int Finish(const char* program);
};
