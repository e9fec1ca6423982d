// The test programs' main on Windows.
//
// GoogleTest keeps per-thread state (the trace stack, the result reporter) and,
// on Windows, starts a watcher thread for a thread the first time that thread
// touches it: a SCOPED_TRACE or a failure inside some test. Nobody waits for
// that watcher. Under Wine a process that exits while one of its threads is
// still being set up can die at exit (Wine ends the other threads with a
// signal, and a thread caught inside its first request to the Wine server
// faults in the handler). So the main thread's watcher is started here, before
// any test, and main goes on only once the loader has run the process's TLS
// callbacks for it: by then the thread has been set up. Threads the tests start
// themselves are joined by the tests.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Set before the watcher is asked for. Never closed: a thread that starts later
// may still be signalling it.
std::atomic<HANDLE> g_threadAttached{nullptr};

void NTAPI OnTlsEvent(PVOID, DWORD reason, PVOID) {
    // Runs with the loader lock held: signalling an event is all it may do.
    HANDLE event = g_threadAttached.load();
    if (reason == DLL_THREAD_ATTACH && event != nullptr) SetEvent(event);
}

// Long enough for a machine that is thoroughly overloaded; a callback that never
// comes means the callback is not linked, which must not pass unnoticed.
constexpr DWORD kAttachTimeoutMs = 60000;

}  // namespace

// The C run-time's TLS directory calls every pointer placed between .CRT$XLA and
// .CRT$XLZ, for each thread that starts or ends.
extern "C" {
__attribute__((used, section(".CRT$XLM"))) PIMAGE_TLS_CALLBACK hx_test_main_tls_callback = OnTlsEvent;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        std::fprintf(stderr, "test main: CreateEvent failed (%lu)\n", GetLastError());
        return 1;
    }
    g_threadAttached = event;
    {
        // The first use of the main thread's per-thread state starts its watcher;
        // no other thread is started here, so the next attach is the watcher's.
        SCOPED_TRACE("test main");
    }
    const DWORD waited = WaitForSingleObject(event, kAttachTimeoutMs);
    if (waited != WAIT_OBJECT_0) {
        std::fprintf(stderr, "test main: GoogleTest's watcher thread was not seen starting within %lu ms\n",
                     kAttachTimeoutMs);
        return 1;
    }
    return RUN_ALL_TESTS();
}
