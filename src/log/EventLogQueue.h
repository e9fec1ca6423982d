// Between the threads that log and the system's sinks (the event log and the
// debugger output): records wait in one bounded queue of the process, and one
// writer thread of its own hands them on, in order. A sink that stops taking
// records (syslog behind a /dev/log nobody reads, an event log service that
// hangs) then holds up only the writer: records that find the queue full are
// dropped and counted, and once the sink takes records again one warning in
// their place says how many: "<n> log records dropped while the event log did
// not take them". No thread that logs ever waits on a sink.
//
// The writer starts with the first record and ends once the last source is
// closed and everything before it is written; the closer waits for that at
// most kCloseWaitMs, then leaves the writer to finish alone. The writer keeps
// the module loaded for as long as it runs and touches nothing that the end of
// the process or an unload destroys: its state is on the heap, deleted by the
// writer itself on its way out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

class CEventLogQueue {
public:
    // Records waiting at most; a full queue drops the next ones. Far more than
    // a burst of the module's own (a status cycle writes a handful).
    static constexpr std::size_t kCapacity = 1024;
    // The longest the closer of the last source waits for the writer to end.
    static constexpr long kCloseWaitMs = 100;
    // The longest the first record waits for a new writer to be running.
    static constexpr long kStartWaitMs = 1000;

    // A source begins to write: the writer serves the process until the last
    // source is closed.
    static void OpenSource();
    // Queues one text: to the debugger output when `debugOutput`, and as an
    // event record of `source` when `type` is an event type (0: none). False
    // when the queue was full and the text was dropped.
    static bool Post(hxplat::EventSourceHandle source, std::uint16_t type, std::uint16_t category,
                     std::uint32_t eventId, bool debugOutput, const char* text);
    // The source's last step: DeregisterEventSource once its records are
    // written. Closing the last source ends the writer (waiting kCloseWaitMs at most).
    static void CloseSource(hxplat::EventSourceHandle source);

    // Test-only (the test recorder calls it before it hands out records):
    // waits until everything queued before the call has reached its sink, at
    // most `bound`; true if it has. Defined in the test library alone
    // (src/testing/EventLogFlush.cpp), so the module cannot call it.
    static bool Flush(std::chrono::milliseconds bound);

    // Entries queued and entries handed on since the process began: what a
    // flush waits for. Trivially destructible, as the writer may count during
    // the process's exit.
    static std::atomic<std::uint64_t> s_posted;
    static std::atomic<std::uint64_t> s_written;
};
