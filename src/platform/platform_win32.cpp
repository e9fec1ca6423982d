// The Win32 calls themselves: event log, debugger output, system error texts,
// thread id, the common application-data folder, the UTF-8/UTF-16 conversions
// and the owners of TCP connections. _WIN32_WINNT and WIN32_LEAN_AND_MEAN come
// from the build.
#include "platform/Platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <shlobj.h>

// <windows.h> maps these names to their A/W forms; here they are our own functions.
#undef RegisterEventSource
#undef ReportEvent
#undef OutputDebugString

#include <time.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TestHooks.h"

namespace hxplat {
namespace {

// A recorded event names its source; the system's handle does not tell it.
struct SourceNames {
    std::mutex mutex;
    std::map<EventSourceHandle, std::string> byHandle;
};

SourceNames& sourceNames() {
    static SourceNames names;
    return names;
}

// FormatMessageW: the system's own text, no inserts, buffer allocated by the system.
constexpr DWORD kErrorTextFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
static_assert(kErrorTextFlags == 0x1300, "FormatMessageW flags");
static_assert(CSIDL_COMMON_APPDATA == 0x23, "the folder for application data of all users");

// The TCP tables hold addresses and ports as they travel: in network order, a
// port in the low 16 bits of its field.
DWORD NetworkOrderAddress(std::uint32_t address) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
                                    static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
    DWORD value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint16_t HostOrderPort(DWORD field) {
    unsigned char bytes[2];
    const std::uint16_t low = static_cast<std::uint16_t>(field & 0xFFFF);
    std::memcpy(bytes, &low, sizeof bytes);
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::string ErrorNumber(DWORD error) { return "error " + std::to_string(error); }

// The user of a process's token, copied into `sid`.
bool ProcessTokenUser(HANDLE process, std::vector<unsigned char>& sid) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size > 0 ? size : 1);
    bool ok = size > 0 && ::GetTokenInformation(token, ::TokenUser, info.data(), size, &size) != FALSE;
    if (ok) {
        PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        sid.resize(::GetLengthSid(user));
        ok = ::CopySid(static_cast<DWORD>(sid.size()), sid.data(), user) != FALSE;
    }
    ::CloseHandle(token);
    return ok;
}

// Session 0 holds the services; otherwise only a process of our own user is trusted.
TcpPeerOwner JudgeOwningProcess(DWORD pid) {
    TcpPeerOwner result;
    const std::string process = "pid " + std::to_string(pid);
    // Pid 0 is the idle process: the system names no owner for such a row.
    if (pid == 0) {
        result.description = process + ", session unknown";
        return result;
    }
    DWORD session = 0;
    if (!::ProcessIdToSessionId(pid, &session)) {
        result.description = process + ", session unknown (" + ErrorNumber(::GetLastError()) + ")";
        return result;
    }
    const std::string where = process + ", session " + std::to_string(session);
    if (session == 0) {
        result.verdict = TcpPeerOwner::Verdict::Trusted;
        result.description = where;
        return result;
    }
    std::vector<unsigned char> ours, theirs;
    HANDLE owner = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    const bool known = owner != nullptr && ProcessTokenUser(owner, theirs) && ProcessTokenUser(::GetCurrentProcess(), ours);
    const DWORD error = known ? 0 : ::GetLastError();
    if (owner != nullptr) ::CloseHandle(owner);
    if (!known) {
        result.description = where + ", user unknown (" + ErrorNumber(error) + ")";
        return result;
    }
    const bool sameUser = ::EqualSid(ours.data(), theirs.data()) != FALSE;
    result.verdict = sameUser ? TcpPeerOwner::Verdict::Trusted : TcpPeerOwner::Verdict::Untrusted;
    result.description = where + (sameUser ? ", our user" : ", another user");
    return result;
}

}  // namespace

ModuleReference PinModule() {
    static const char anchor = 0;
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module))
        return nullptr;
    return module;
}

void HoldModuleForThisThread() {}

void ExitThreadReleasingModule(ModuleReference module) {
    if (module != nullptr) ::FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

void ReleaseModule(ModuleReference module) {
    if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

const char kPathSeparator = '\\';

std::int64_t CurrentTime() { return static_cast<std::int64_t>(::_time64(nullptr)); }

bool LocalTime(std::int64_t t, std::tm& local) {
    // The run-time's range, 1970 to the end of the year 3000 UTC. A time outside it
    // never reaches the call: its invalid-parameter handler may end the process.
    constexpr std::int64_t kLastTime = 32535215999;  // _MAX__TIME64_T
    if (t < 0 || t > kLastTime) return false;
    const __time64_t asTime64 = static_cast<__time64_t>(t);
    std::tm broken{};
    if (::_localtime64_s(&broken, &asTime64) != 0) return false;
    local = broken;
    return true;
}

EventSourceHandle InvalidHandleValue() { return INVALID_HANDLE_VALUE; }

EventSourceHandle RegisterEventSource(const char* sourceName) {
    if (sourceName == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (const std::uint32_t failure = testhooks::EventSourceFailure()) {
        ::SetLastError(failure);
        return nullptr;
    }
    HANDLE source = ::RegisterEventSourceA(nullptr, sourceName);
    if (source == nullptr) return nullptr;  // GetLastError() tells why; keep it untouched
    SourceNames& names = sourceNames();
    std::lock_guard<std::mutex> lock(names.mutex);
    names.byHandle[source] = sourceName;
    return source;
}

bool ReportEvent(EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, const char* text) {
    if (source == nullptr || source == INVALID_HANDLE_VALUE || text == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string name;
    {
        SourceNames& names = sourceNames();
        std::lock_guard<std::mutex> lock(names.mutex);
        const auto found = names.byHandle.find(source);
        if (found != names.byHandle.end()) name = found->second;
    }
    if (testhooks::TakeEvent(name, type, category, eventId, text)) return true;
    LPCSTR strings[1] = {text};
    return ::ReportEventA(source, type, category, eventId, nullptr, 1, 0, strings, nullptr) != FALSE;
}

void DeregisterEventSource(EventSourceHandle source) {
    if (source == nullptr || source == INVALID_HANDLE_VALUE) return;
    {
        SourceNames& names = sourceNames();
        std::lock_guard<std::mutex> lock(names.mutex);
        names.byHandle.erase(source);
    }
    ::DeregisterEventSource(source);
}

void OutputDebugString(const char* text) {
    if (text == nullptr || testhooks::TakeDebugOutput(text)) return;
    ::OutputDebugStringA(text);
}

std::uint32_t LastError() { return ::GetLastError(); }

bool SystemErrorText(std::uint32_t code, std::string& text) {
    if (testhooks::ErrorTextOverride(code, text)) return true;
    LPWSTR message = nullptr;
    // With ALLOCATE_BUFFER the buffer argument receives the system's buffer.
    const DWORD length = ::FormatMessageW(kErrorTextFlags, nullptr, code, 0,
                                          reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        if (message != nullptr) ::LocalFree(message);
        return false;
    }
    // The system's trailing CR LF is part of the text and stays.
    const int wideLength = static_cast<int>(length);
    const int size = ::WideCharToMultiByte(CP_THREAD_ACP, 0, message, wideLength, nullptr, 0, nullptr, nullptr);
    std::string converted(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, message, wideLength, &converted[0], size, nullptr, nullptr);
    }
    ::LocalFree(message);
    text = converted;
    return true;
}

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

long CommonAppDataFolder(std::string& folderUtf8) {
    if (const std::uint32_t failure = testhooks::CommonAppDataFailure()) {
        ::SetLastError(failure);
        return HRESULT_FROM_WIN32(failure);
    }
    const std::string named = testhooks::CommonAppDataOverride();
    if (!named.empty()) {
        folderUtf8 = named;
        return S_OK;
    }
    wchar_t folder[MAX_PATH] = {};
    const HRESULT result = ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    if (FAILED(result)) return result;
    // UTF-8 needs at most four bytes for each UTF-16 unit; four more hold the terminator.
    std::vector<char> utf8(::wcslen(folder) * 4 + 4, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    folderUtf8 = utf8.data();
    return result;
}

boost::filesystem::path PathFromUtf8(const std::string& utf8) {
    if (utf8.empty()) return boost::filesystem::path();
    const int utf8Length = static_cast<int>(utf8.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0u, L'\0');
    if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, &wide[0], size);
    return boost::filesystem::path(wide);
}

}  // namespace hxplat

namespace hxplat {
namespace {

// One of the system's TCP tables, read whole: it may grow between the size
// query and the copy, and is asked for again then.
bool ReadTcpTable(ULONG family, TCP_TABLE_CLASS kind, std::vector<unsigned char>& buffer, std::string& failure) {
    buffer.assign(family == AF_INET6 ? sizeof(MIB_TCP6TABLE_OWNER_PID) : sizeof(MIB_TCPTABLE_OWNER_PID), 0);
    const std::size_t rowSize = family == AF_INET6 ? sizeof(MIB_TCP6ROW_OWNER_PID) : sizeof(MIB_TCPROW_OWNER_PID);
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 8 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        status = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, kind, 0);
        if (status == ERROR_INSUFFICIENT_BUFFER) buffer.resize(size + 16 * rowSize);
    }
    if (status == NO_ERROR) return true;
    failure = std::string("the ") + (family == AF_INET6 ? "IPv6 " : "") + "TCP table cannot be read (" +
              ErrorNumber(status) + ")";
    return false;
}

// An IPv6 table's address as the IPv4 address it maps, when it maps one.
bool MappedIpv4(const UCHAR (&address)[16], std::uint32_t& ipv4) {
    static const UCHAR kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(address, kPrefix, sizeof kPrefix) != 0) return false;
    ipv4 = (static_cast<std::uint32_t>(address[12]) << 24) | (static_cast<std::uint32_t>(address[13]) << 16) |
           (static_cast<std::uint32_t>(address[14]) << 8) | address[15];
    return true;
}

bool IsUnspecified(const UCHAR (&address)[16]) {
    static const UCHAR kZero[16] = {};
    return std::memcmp(address, kZero, sizeof kZero) == 0;
}

// What the tables say of one socket.
struct TableRow {
    bool found = false;
    DWORD pid = 0;
    std::string local;  // the listener's address, for the log
};

// The row of the agent's end of our connection: IPv4, then IPv6 with mapped
// addresses (the socket a dual-stack listener accepted). A live row outranks
// a closed one with the same ends.
bool FindConnectionRow(std::uint32_t ourAddress, std::uint16_t ourPort, std::uint32_t agentAddress,
                       std::uint16_t agentPort, TableRow& row, std::string& failure) {
    std::vector<unsigned char> buffer;
    if (!ReadTcpTable(AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, buffer, failure)) return false;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& r = table->table[i];
        if (r.dwLocalAddr != NetworkOrderAddress(agentAddress) || HostOrderPort(r.dwLocalPort) != agentPort ||
            r.dwRemoteAddr != NetworkOrderAddress(ourAddress) || HostOrderPort(r.dwRemotePort) != ourPort ||
            r.dwState == MIB_TCP_STATE_LISTEN)
            continue;
        row.found = true;
        row.pid = r.dwOwningPid;
        if (r.dwState != MIB_TCP_STATE_TIME_WAIT) return true;
    }
    if (row.found) return true;
    std::string ignored;
    // No IPv6 table (IPv6 off): only the IPv4 table could hold the row.
    if (!ReadTcpTable(AF_INET6, TCP_TABLE_OWNER_PID_CONNECTIONS, buffer, ignored)) return true;
    const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& r = table6->table[i];
        std::uint32_t local = 0, remote = 0;
        if (!MappedIpv4(r.ucLocalAddr, local) || !MappedIpv4(r.ucRemoteAddr, remote) || local != agentAddress ||
            remote != ourAddress || HostOrderPort(r.dwLocalPort) != agentPort ||
            HostOrderPort(r.dwRemotePort) != ourPort || r.dwState == MIB_TCP_STATE_LISTEN)
            continue;
        row.found = true;
        row.pid = r.dwOwningPid;
        if (r.dwState != MIB_TCP_STATE_TIME_WAIT) return true;
    }
    return true;
}

std::string Ipv4Text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The listener an IPv4 connection to agentAddress:agentPort reaches: one on
// that very address before one on all addresses, an IPv4 one before a
// dual-stack [::] one (a [::] listener that takes no IPv4 never shares the
// port with none that does).
bool FindListenerRow(std::uint32_t agentAddress, std::uint16_t agentPort, TableRow& row, std::string& failure) {
    std::vector<unsigned char> buffer;
    if (!ReadTcpTable(AF_INET, TCP_TABLE_OWNER_PID_LISTENER, buffer, failure)) return false;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& r = table->table[i];
        if (HostOrderPort(r.dwLocalPort) != agentPort) continue;
        const bool exact = r.dwLocalAddr == NetworkOrderAddress(agentAddress);
        if (!exact && r.dwLocalAddr != 0) continue;
        if (row.found && !exact) continue;
        row.found = true;
        row.pid = r.dwOwningPid;
        row.local = (exact ? Ipv4Text(agentAddress) : std::string("0.0.0.0")) + ":" + std::to_string(agentPort);
        if (exact) return true;
    }
    if (row.found) return true;
    std::string ignored;
    if (!ReadTcpTable(AF_INET6, TCP_TABLE_OWNER_PID_LISTENER, buffer, ignored)) return true;
    const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& r = table6->table[i];
        std::uint32_t mapped = 0;
        if (HostOrderPort(r.dwLocalPort) != agentPort) continue;
        const bool exact = MappedIpv4(r.ucLocalAddr, mapped) && mapped == agentAddress;
        if (!exact && !IsUnspecified(r.ucLocalAddr)) continue;
        if (row.found && !exact) continue;
        row.found = true;
        row.pid = r.dwOwningPid;
        row.local = (exact ? "[::ffff:" + Ipv4Text(agentAddress) + "]" : std::string("[::]")) + ":" +
                    std::to_string(agentPort);
        if (exact) return true;
    }
    return true;
}

}  // namespace

TcpPeerOwner LoopbackPeerOwner(std::uint32_t ourAddress, std::uint16_t ourPort, std::uint32_t agentAddress,
                               std::uint16_t agentPort) {
    TcpPeerOwner result;
    TableRow connection;
    if (!FindConnectionRow(ourAddress, ourPort, agentAddress, agentPort, connection, result.description))
        return result;
    if (!connection.found) {
        result.description = "no connection from port " + std::to_string(agentPort) + " to port " +
                             std::to_string(ourPort) + " in the TCP table";
        return result;
    }
    std::uint32_t pid = connection.pid;
    testhooks::TcpPeerOwnerOverride(pid);
    if (pid != 0) return JudgeOwningProcess(pid);
    // No process owns the row: not accepted yet, or closed by its owner after
    // it wrote. It came through the listener of the agent's port, and only one
    // user can hold that.
    TableRow listener;
    std::string failure;
    if (!FindListenerRow(agentAddress, agentPort, listener, failure)) {
        result.description = "pid 0, listener unknown: " + failure;
        return result;
    }
    std::uint32_t listenerPid = listener.pid;
    testhooks::TcpListenerOwnerOverride(listenerPid);
    if (!listener.found || listenerPid == 0) {
        result.description = "pid 0, and no listener of port " + std::to_string(agentPort) + " with an owner";
        return result;
    }
    result = JudgeOwningProcess(listenerPid);
    result.description += " (listener " + listener.local + " of a connection with no owner)";
    return result;
}

}  // namespace hxplat
