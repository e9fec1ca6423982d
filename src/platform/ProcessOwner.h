// Windows: who runs the process that owns a row of the TCP tables, asked with
// rights an unelevated host has even on a protected service running as
// LocalSystem. Kept apart from the table reading so that tests can ask about
// processes of their own choosing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PeerTrust.h"

namespace hxplat {
namespace win32 {

// The system time as a FILETIME counts it (100 ns since 1601).
std::uint64_t SystemTimeNow();

struct ProcessFacts {
    bool known = false;       // the process is the one the table named, as far as `pinned` tells
    bool pinned = false;      // opened: its start time proves it; otherwise the row must be read again
    std::uint64_t start = 0;  // its creation time, FILETIME units; 0 when not opened
    SocketOwner owner;        // Unknown, with the reason, when its user could not be learnt
};

// The process `pid`, named by a table read at `namedAt` (SystemTimeNow before
// the read). A process created after that is not the one the table named: its
// pid was reused since, and it is refused. One that exists but that we may not
// open (ERROR_ACCESS_DENIED) is known by its pid alone (not `pinned`), its
// user from the service control manager.
// Without `askUser` only the process is identified (its start time), its user
// left Unknown and named by the pid alone.
ProcessFacts AskProcess(std::uint32_t pid, std::uint64_t namedAt, bool askUser = true);

// How the user of a token (a SID, as bytes) counts: LocalSystem, ours, another.
OwnerClass ClassifyUser(const void* userSid, const void* ourSid);

// Whether a service's account name (QueryServiceConfig's lpServiceStartName)
// is LocalSystem's.
bool IsLocalSystemAccount(const std::wstring& account);

}  // namespace win32
}  // namespace hxplat
