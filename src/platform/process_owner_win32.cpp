// The user of the process that owns a TCP row. Every right asked for is one
// that an unelevated process has on a service running as LocalSystem, a
// protected one included:
//   - OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION): the one query right a
//     protected process grants; GetProcessTimes needs no more (Vista and later).
//   - OpenProcessToken(TOKEN_QUERY) + GetTokenInformation(TokenUser): for a
//     process of another account the caller needs SeDebugPrivilege, so this
//     answers for our own user's processes (and for every process when the host
//     runs elevated);
//   - otherwise the service control manager, which any local authenticated
//     user may ask: EnumServicesStatusEx (SC_MANAGER_ENUMERATE_SERVICE) names
//     the service running in the process, QueryServiceConfig
//     (SERVICE_QUERY_CONFIG) its account.
// The process handle is held throughout, so its pid names no other process
// meanwhile. Should a process's DACL refuse even the limited query, it is
// known by its pid alone, its user from the service control manager, and the
// caller reads the row again to see that it still names that pid.
#include "platform/ProcessOwner.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace hxplat {
namespace win32 {
namespace {

std::string ErrorNumber(DWORD error) { return "error " + std::to_string(error); }

std::uint64_t FromFileTime(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

struct Handle {
    explicit Handle(HANDLE h) : handle(h) {}
    ~Handle() {
        if (handle != nullptr) ::CloseHandle(handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE handle;
};

struct ServiceHandle {
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ~ServiceHandle() {
        if (handle != nullptr) ::CloseServiceHandle(handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE handle;
};

// The user of a process's token, copied into `sid`; false with the error.
bool TokenUser(HANDLE process, std::vector<unsigned char>& sid, DWORD& error) {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &opened)) {
        error = ::GetLastError();
        return false;
    }
    Handle token(opened);
    DWORD size = 0;
    ::GetTokenInformation(token.handle, ::TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size > 0 ? size : 1);
    if (size == 0 || !::GetTokenInformation(token.handle, ::TokenUser, info.data(), size, &size)) {
        error = ::GetLastError();
        return false;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    sid.resize(::GetLengthSid(user));
    if (!::CopySid(static_cast<DWORD>(sid.size()), sid.data(), user)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
}

// The service running in process `pid` and its account, from the service
// control manager; false when none runs there or the manager cannot be asked.
bool ServiceOfProcess(DWORD pid, std::wstring& service, std::wstring& account, std::string& failure) {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (manager.handle == nullptr) {
        failure = "the service manager cannot be asked (" + ErrorNumber(::GetLastError()) + ")";
        return false;
    }
    std::vector<unsigned char> buffer(64 * 1024);
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0, count = 0;
        const BOOL done =
            ::EnumServicesStatusExW(manager.handle, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
        if (!done && error != ERROR_MORE_DATA) {
            failure = "the services cannot be listed (" + ErrorNumber(error) + ")";
            return false;
        }
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            if (entries[i].ServiceStatusProcess.dwProcessId == pid) {
                service = entries[i].lpServiceName;
                break;
            }
        }
        if (!service.empty() || done) break;
        if (needed > buffer.size()) buffer.resize(needed);
    }
    if (service.empty()) {
        failure = "no service runs in it";
        return false;
    }
    ServiceHandle opened(::OpenServiceW(manager.handle, service.c_str(), SERVICE_QUERY_CONFIG));
    DWORD size = 0;
    if (opened.handle != nullptr) ::QueryServiceConfigW(opened.handle, nullptr, 0, &size);
    std::vector<unsigned char> config(size > 0 ? size : 1);
    if (opened.handle == nullptr || size == 0 ||
        !::QueryServiceConfigW(opened.handle, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()), size, &size)) {
        failure = "service " + Narrow(service) + ", account unknown (" + ErrorNumber(::GetLastError()) + ")";
        return false;
    }
    const wchar_t* name = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data())->lpServiceStartName;
    account = name != nullptr ? name : L"";
    return true;
}

}  // namespace

std::uint64_t SystemTimeNow() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
}

OwnerClass ClassifyUser(const void* userSid, const void* ourSid) {
    PSID user = const_cast<void*>(userSid);
    if (::IsWellKnownSid(user, WinLocalSystemSid)) return OwnerClass::System;
    if (ourSid != nullptr && ::EqualSid(user, const_cast<void*>(ourSid))) return OwnerClass::OurUser;
    return OwnerClass::OtherUser;
}

bool IsLocalSystemAccount(const std::wstring& account) {
    return ::CompareStringOrdinal(account.c_str(), -1, L"LocalSystem", -1, TRUE) == CSTR_EQUAL;
}

ProcessFacts AskProcess(std::uint32_t pid, std::uint64_t namedAt, bool askUser) {
    ProcessFacts facts;
    const std::string process = "pid " + std::to_string(pid);
    facts.owner.name = process;
    // Pid 0 is the idle process: the system names no owner for such a row.
    if (pid == 0) {
        facts.owner.name = process + ", no owning process";
        return facts;
    }
    Handle opened(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    const DWORD openError = opened.handle == nullptr ? ::GetLastError() : ERROR_SUCCESS;
    FILETIME created, exited, kernel, user;
    if (openError == ERROR_ACCESS_DENIED) {
        // It exists, and its DACL keeps even the limited query from us.
        facts.known = true;
        if (!askUser) return facts;
    } else if (opened.handle == nullptr || !::GetProcessTimes(opened.handle, &created, &exited, &kernel, &user)) {
        facts.owner.name = process + ", cannot be asked (" + ErrorNumber(::GetLastError()) + ")";
        return facts;
    } else {
        facts.start = FromFileTime(created);
        if (facts.start >= namedAt) {
            facts.owner.name = process + ", a process started after the table named it";
            return facts;
        }
        facts.known = facts.pinned = true;
        if (!askUser) return facts;
    }
    std::vector<unsigned char> theirs, ours;
    DWORD error = openError, ignored = 0;
    if (opened.handle != nullptr && TokenUser(opened.handle, theirs, error)) {
        const bool haveOurs = TokenUser(::GetCurrentProcess(), ours, ignored);
        facts.owner.kind = ClassifyUser(theirs.data(), haveOurs ? ours.data() : nullptr);
        facts.owner.name = process + (facts.owner.kind == OwnerClass::System    ? ", LocalSystem"
                                      : facts.owner.kind == OwnerClass::OurUser ? ", our user"
                                                                                : ", another user");
        return facts;
    }
    // Another account's token is closed to us unless elevated: a service says
    // which account it runs under to anyone.
    std::wstring service, account;
    std::string failure;
    if (!ServiceOfProcess(pid, service, account, failure)) {
        facts.owner.name = process + ", user unknown (" + ErrorNumber(error) + "), " + failure;
        return facts;
    }
    const bool system = IsLocalSystemAccount(account);
    facts.owner.kind = system ? OwnerClass::System : OwnerClass::OtherUser;
    facts.owner.name = process + ", service " + Narrow(service) + " as " + (system ? "LocalSystem" : Narrow(account));
    return facts;
}

}  // namespace win32
}  // namespace hxplat
