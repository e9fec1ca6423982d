// A GUI host as the product's own is built: the MSVC C++ ABI, the module loaded
// at run time. It reads the interface table, drives every slot of the
// presentation plug-in through its own view of the interface, serves texts and
// records notices, and prints one line per check.
//
// msvc-host.exe MODULE: an agent must be listening on the agent port and send a
// status with agent "ok" and DNS "protected" once the module connects.
#include "MsvcAbi.h"

// The notices' names, from the installed package; a header of constants only,
// no run-time needed.
#include <hxvelmor/NoticeVocabulary.h>

namespace {

// The checks compare the module's table and names with these literals, so a renamed interface
// fails here even when the module's own headers change along with it.
const char kPresentation[] = "com.corvath.halvex.presentation";
const char kApi[] = "com.corvath.halvex.velmor.api";
const char kModuleName[] = "com.corvath.halvex.presentation.velmor";
const char kDisplayName[] = "DNS Protection";
// Two different handles let PluginStopped tell the two presentation objects apart: 7 counts in
// stopped[0], 8 in stopped[1], and another value counts as wrongHandle.
const int kHandle = 7;
const int kSecondHandle = 8;

namespace nv = hxnotice;

// Where `xml` has the attribute name="value" (name=" and any value when
// `value` is null), as the first attribute of `element` when one is named:
// the start of the value, or null.
const char* FindAttribute(const char* xml, const char* element, const char* name, const char* value) {
    // This is a plain text search, not XML parsing: it needs one space before the attribute name
    // and double quotes around the value. With element E, name state and value good the pattern is
    // <E state="good"; without an element it begins at the space, so the attribute may stand
    // anywhere in the text.
    char pattern[128];
    size_t used = 0;
    const char* const parts[] = {element != 0 ? "<" : "", element != 0 ? element : "", " ", name, "=\"",
                                 value != 0 ? value : "", value != 0 ? "\"" : ""};
    size_t valueAt = 0;
    for (u32 i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        const size_t n = strlen(parts[i]);
        // Keeps one byte for the terminating zero. A pattern that does not fit answers null, which
        // callers read as not found.
        if (used + n + 1 > sizeof pattern) return 0;
        memcpy(pattern + used, parts[i], n);
        used += n;
        // Index 4 is the piece that ends in the opening quote, so adding or moving a piece before
        // it must change this number. Without an element, the name type gives an offset of 7: the
        // space, four letters, the equals sign and the quote.
        if (i == 4) valueAt = used;  // just past name="
    }
    pattern[used] = 0;
    const char* at = strstr(xml, pattern);
    return at == 0 ? 0 : at + valueAt;
}

// What the plug-in sent, guarded for the service thread.
struct Recorder : IPresentationHost, IHostStrings {
    // Guards the counters and lastStamp, which the host's thread and the service thread both
    // touch. HostMain must initialize it before Init hands this object to the module.
    CriticalSection lock;
    void* goodUpdate = 0;
    // Set once before the module is loaded and not changed afterwards, which is why HostMain may
    // read it without the lock.
    u32 hostThread = 0;
    int noticesOnHostThread = 0;
    int setupNoticesOnHostThread = 0;
    int noticesElsewhere = 0;
    int statusLogElsewhere = 0;
    int wrongHandle = 0;
    int stopped[2] = {0, 0};
    u32 stoppedThread = 0;
    int protocolErrors = 0;
    char lastStamp[64] = {0};

    // Sorts each notice by the calling thread's id. The whole body runs under the lock, so the
    // counts and the timestamp of one notice change together.
    int SendNotice(int moduleHandle, const char* noticeXml) override {
        EnterCriticalSection(&lock);
        if (moduleHandle != kHandle && moduleHandle != kSecondHandle) ++wrongHandle;
        const bool onHost = GetCurrentThreadId() == hostThread;
        if (onHost) {
            ++noticesOnHostThread;
            if (FindAttribute(noticeXml, 0, nv::kTypeAttribute, nv::kTypeSetup) != 0) {
                ++setupNoticesOnHostThread;
            }
        } else {
            ++noticesElsewhere;
            if (FindAttribute(noticeXml, nv::kStatusNotificationElement, nv::kAgentStatusAttribute, "ok") != 0) {
                ++statusLogElsewhere;
            }
            if (FindAttribute(noticeXml, 0, nv::kTypeAttribute, nv::kTypeUpdate) != 0 &&
                FindAttribute(noticeXml, 0, nv::kStateAttribute, nv::kStateGood) != 0) {
                // The counters are already raised for this notice, and the lock is held to the
                // end, so a Read after the wait sees them.
                SetEvent(goodUpdate);
            }
        }
        const char* stamp = FindAttribute(noticeXml, 0, nv::kTimestampAttribute, 0);
        if (stamp != 0) {
            // Copies up to the closing quote or the end of the text. A longer stamp is cut at 63
            // characters, which leaves the last byte for the zero.
            u32 n = 0;
            while (stamp[n] != '"' && stamp[n] != 0 && n + 1 < sizeof lastStamp) ++n;
            memcpy(lastStamp, stamp, n);
            lastStamp[n] = 0;
        }
        LeaveCriticalSection(&lock);
        return 0;
    }

    // Counts per handle instead of keeping a flag, so that a repeated call shows up as 2 where the
    // checks expect 1.
    int PluginStopped(int moduleHandle) override {
        EnterCriticalSection(&lock);
        if (moduleHandle == kHandle) ++stopped[0];
        else if (moduleHandle == kSecondHandle) ++stopped[1];
        else ++wrongHandle;
        stoppedThread = GetCurrentThreadId();
        LeaveCriticalSection(&lock);
        return 0;
    }

    // Every text is "T<id>", the display name excepted; both calls are checked
    // against the two-call protocol.
    int GetString(int id, char* buffer, u32* length) override {
        char text[32];
        const char* source = kDisplayName;
        if (id != 495) {
            text[0] = 'T';
            int digits = 0;
            char reversed[12];
            // Digits come out lowest first and are turned round below: 42 is stored as 2, 4 and
            // becomes T42. The digits == 0 test makes id 0 give T0 instead of a bare T. A negative
            // id is written as its unsigned value, at most ten digits, so both arrays are large
            // enough.
            for (u32 v = static_cast<u32>(id); digits == 0 || v != 0; v /= 10) reversed[digits++] = '0' + v % 10;
            for (int i = 0; i < digits; ++i) text[1 + i] = reversed[digits - 1 - i];
            text[1 + digits] = 0;
            source = text;
        }
        // The size counts the terminating zero: the 14 characters of the display name need 15.
        const u32 needed = static_cast<u32>(strlen(source) + 1);
        if (length == 0) {
            Protocol();
            return -1;
        }
        if (buffer == 0) {
            // The first call asks for the size and must pass a length of 0. It is answered with
            // the size needed and -3, the expected reply to a query and not a failure.
            if (*length != 0) Protocol();
            *length = needed;
            return -3;
        }
        // The second call must pass exactly the size just answered and a buffer that starts with a
        // zero. A larger length is counted as a breach but still served; a smaller one is counted
        // and refused.
        if (*length != needed || buffer[0] != 0) Protocol();
        if (*length < needed) return -3;
        memcpy(buffer, source, needed);
        return 0;
    }

    // Takes the lock itself; GetString calls it without holding the lock.
    void Protocol() {
        EnterCriticalSection(&lock);
        ++protocolErrors;
        LeaveCriticalSection(&lock);
    }

    // The field comes in by reference, so it is read after the lock is taken. Passed by value, it
    // would be read by the caller, unguarded.
    template <typename T>
    T Read(const T& field) {
        EnterCriticalSection(&lock);
        const T value = field;
        LeaveCriticalSection(&lock);
        return value;
    }
};

Recorder host;
// Only the address matters: Init gets it as a context that is not null.
int hostContext = 0;

// Joins two texts into out (at most 127 characters); answers out.
char* Join(char* out, const char* a, const char* b) {
    // The limit of 127 plus the zero matches the 128-byte arrays callers pass; a longer text is
    // cut.
    u32 n = 0;
    for (; *a != 0 && n < 127; ++a) out[n++] = *a;
    for (; *b != 0 && n < 127; ++b) out[n++] = *b;
    out[n] = 0;
    return out;
}

// Tries the slot with no buffer, with one byte too few and with the exact size. The expected text
// must need no more than 64 bytes, the size of both local buffers. The array what is reused for
// each title, which works because Report prints a title before the next Join overwrites it.
void CheckNameSlot(Report& report, const char* slot, IPresentationPlugin* plugin, bool display, const char* expected) {
    char what[128];
    auto call = [&](char* buffer, u32* length) {
        return display ? plugin->GetDisplayName(buffer, length) : plugin->GetName(buffer, length);
    };
    const u32 needed = static_cast<u32>(strlen(expected) + 1);
    u32 length = 0;
    int r = call(0, &length);
    printf("     %s(null, 0) answered %d with length %u\n", slot, r, length);
    report.Equal(Join(what, slot, ": a null buffer is BufferTooSmall"), r, -3);
    report.Equal(Join(what, slot, ": the size needed, terminating zero included"), static_cast<int>(length),
                 static_cast<int>(needed));
    // An empty text needs 1 byte, and one less would be a length of 0, so the too-small case is
    // skipped for it.
    if (needed > 1) {
        char small[64];
        memset(small, 'x', sizeof small);
        // The array is larger than the length claimed: for the module name the slot is told 38
        // where 39 are needed. The fill shows whether the first byte was written despite the
        // refusal.
        length = needed - 1;
        r = call(small, &length);
        report.Equal(Join(what, slot, ": no room for the zero is BufferTooSmall"), r, -3);
        report.Check(small[0] == 'x', Join(what, slot, ": a too small buffer is not touched"));
    }
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    length = needed;
    r = call(buffer, &length);
    printf("     %s(buffer, %u) answered %d: \"%s\"\n", slot, needed, r, r == 0 ? buffer : "");
    report.Equal(Join(what, slot, ": a buffer of the size needed is Ok"), r, 0);
    report.Check(r == 0 && strcmp(buffer, expected) == 0, Join(what, slot, ": the text"));
    report.Equal(Join(what, slot, ": the length stays"), static_cast<int>(length), static_cast<int>(needed));
}

}  // namespace

// Answers 2 on wrong usage, otherwise what Finish answers: 0 when no check failed, 1 when one did.
// It returns early when the module, an entry point or the first object is missing, because the
// later steps call through them.
int HostMain(int argc, char** argv) {
    Report report;
    if (argc != 2) {
        printf("usage: msvc-host MODULE\n");
        return 2;
    }
    InitializeCriticalSection(&host.lock);
    // Manual reset and initially unset: once set, the event stays set, so a good status that
    // arrives before the wait begins is not lost.
    host.goodUpdate = CreateEventA(0, 1, 0, 0);
    host.hostThread = GetCurrentThreadId();

    void* module = LoadLibraryA(argv[1]);
    if (!report.Check(module != 0, "LoadLibraryA of the module")) return report.Finish("msvc-host");
    auto getInterfaces = reinterpret_cast<GetAvailableInterfacesFn>(GetProcAddress(module, "GetAvailableInterfaces"));
    auto create = reinterpret_cast<CreatePluginFn>(GetProcAddress(module, "CreatePlugin"));
    auto dispose = reinterpret_cast<DisposePluginFn>(GetProcAddress(module, "DisposePlugin"));
    if (!report.Check(getInterfaces != 0 && create != 0 && dispose != 0, "the three entry points by plain name")) {
        return report.Finish("msvc-host");
    }

    // The interface table: its address and count (x86: in EAX and EDX).
    const PluginInterfaceList table = ReadInterfaces(getInterfaces);
    const PluginInterfaceInfo* entries = table.entries;
    const u32 count = table.count;
    printf("     GetAvailableInterfaces: %u entries at %p\n", count, static_cast<const void*>(entries));
    report.Equal("interface table: the count", static_cast<int>(count), 2);
    // The entries are read only when the count is the expected one, so a wrong count is reported
    // without reading past the table.
    if (count == 2 && entries != 0) {
        printf("     [0] %s v%u, [1] %s v%u\n", entries[0].name, entries[0].version, entries[1].name,
               entries[1].version);
        report.Check(strcmp(entries[0].name, kPresentation) == 0 && entries[0].version == 0,
                     "interface table: the presentation interface first, version 0");
        report.Check(strcmp(entries[1].name, kApi) == 0 && entries[1].version == 0,
                     "interface table: the API interface second, version 0");
    }
    const PluginInterfaceList again = ReadInterfaces(getInterfaces);
    // Compares the address as well as the count, so a table built anew at another address for each
    // call would fail.
    report.Check(again.entries == entries && again.count == count, "interface table: the same record on every call");
    // The second name differs from the real one only in its capital P, so the lookup has to be
    // case-sensitive.
    report.Check(create(0) == 0 && create("com.corvath.halvex.Presentation") == 0,
                 "CreatePlugin: a null or unknown name makes nothing");

    Plugin* object = create(kPresentation);
    if (!report.Check(object != 0, "CreatePlugin(presentation)")) return report.Finish("msvc-host");
    // The cast has no run-time check; it rests on the object having been created under the
    // presentation name.
    IPresentationPlugin* plugin = static_cast<IPresentationPlugin*>(object);

    // The table lists version 0, yet version 7 is expected to be accepted here, while the API
    // object further down must refuse version 1.
    report.Check(plugin->IsInterfaceSupported(kPresentation, 7), "slot 0 IsInterfaceSupported(presentation, 7): true");
    report.Check(!plugin->IsInterfaceSupported(kApi, 0), "slot 0 IsInterfaceSupported(api, 0): false");
    report.Check(plugin->IsAvailable(), "slot 6 IsAvailable: true");
    CheckNameSlot(report, "slot 7 GetName", plugin, false, kModuleName);
    // No IHostStrings has been handed over yet, so the expected text is empty and the size needed
    // is 1.
    CheckNameSlot(report, "slot 8 GetDisplayName before Init", plugin, true, "");
    report.Equal("slot 9 OptionalOperation1", plugin->OptionalOperation1(1, 2, 3, 4), -2);
    report.Equal("slot 10 OptionalOperation2", plugin->OptionalOperation2(5), -2);

    // Created: everything but Init is refused; Init's checks in their order.
    report.Equal("Created: slot 3 Start", plugin->Start(), -10);
    report.Equal("Created: slot 4 Stop", plugin->Stop(), -10);
    report.Equal("Created: slot 5 Uninit", plugin->Uninit(), -10);
    // With both pointers null the answer is -6, so the host is tested before the strings. Once a
    // host is given, a null context or null strings gives -4.
    report.Equal("slot 2 Init(host null, strings null)", plugin->Init(&hostContext, kHandle, 0, 0), -6);
    report.Equal("slot 2 Init(context null)", plugin->Init(0, kHandle, &host, &host), -4);
    report.Equal("slot 2 Init(strings null)", plugin->Init(&hostContext, kHandle, &host, 0), -4);
    report.Equal("a refused Init changes nothing: Start", plugin->Start(), -10);
    report.Equal("slot 2 Init", plugin->Init(&hostContext, kHandle, &host, &host), 0);

    // Initialized.
    report.Equal("Initialized: slot 2 Init", plugin->Init(&hostContext, kHandle, &host, &host), -9);
    report.Equal("Initialized: slot 4 Stop", plugin->Stop(), -10);
    CheckNameSlot(report, "slot 8 GetDisplayName", plugin, true, kDisplayName);
    report.Equal("slot 3 Start", plugin->Start(), 0);
    report.Equal("Start: setup notices on the host's thread", host.Read(host.setupNoticesOnHostThread), 4);
    // Together with the line above: the total equals the setup count, so no other kind of notice
    // came on this thread during Start.
    report.Equal("Start: notices on the host's thread", host.Read(host.noticesOnHostThread), 4);

    // Started.
    report.Equal("Started: slot 3 Start", plugin->Start(), -10);
    report.Equal("Started: slot 5 Uninit", plugin->Uninit(), -10);
    report.Equal("Started: slot 2 Init", plugin->Init(&hostContext, kHandle, &host, &host), -9);
    // Waits up to 30 seconds and answers 0 when the event is set. The lock must not be held here,
    // or SendNotice on the service thread would block and the event would not be set.
    const u32 waited = WaitForSingleObject(host.goodUpdate, 30000);
    printf("     waited for the agent's status: %u, %d notices from the service thread\n", waited,
           host.Read(host.noticesElsewhere));
    report.Check(waited == 0, "the agent's status shown (state Good) on the module's service thread");
    report.Check(host.Read(host.statusLogElsewhere) >= 1, "the agent's status logged on the module's service thread");
    report.Equal("notices on the host's thread after Start", host.Read(host.noticesOnHostThread), 4);

    report.Equal("slot 4 Stop", plugin->Stop(), 0);
    // Read directly after Stop, so PluginStopped has to arrive before Stop returns.
    report.Equal("PluginStopped once, with the handle from Init", host.Read(host.stopped[0]), 1);
    report.Check(host.Read(host.stoppedThread) == host.hostThread, "PluginStopped on the host's thread");
    report.Equal("Initialized again: slot 4 Stop", plugin->Stop(), -10);
    report.Equal("slot 5 Uninit", plugin->Uninit(), 0);
    report.Equal("Created again: slot 5 Uninit", plugin->Uninit(), -10);
    report.Equal("Created again: slot 3 Start", plugin->Start(), -10);
    report.Check(dispose(object), "DisposePlugin(presentation): true");
    // Neither Uninit nor DisposePlugin may report the stop a second time.
    report.Equal("PluginStopped still once", host.Read(host.stopped[0]), 1);

    // The API plug-in: slot 0, then slot 1 from this side (delete). Its manager is
    // process-wide, so a second object made afterwards shows the teardown ran.
    // After the presentation plug-in: an API object's first connect may reach
    // the agent even before any thread of its own runs.
    Plugin* api = create(kApi);
    if (report.Check(api != 0, "CreatePlugin(api)")) {
        report.Check(api->IsInterfaceSupported(kApi, 0), "api slot 0 IsInterfaceSupported(api, 0): true");
        report.Check(!api->IsInterfaceSupported(kApi, 1), "api slot 0 IsInterfaceSupported(api, 1): false");
        report.Check(!api->IsInterfaceSupported(kPresentation, 0),
                     "api slot 0 IsInterfaceSupported(presentation, 0): false");
        delete api;  // slot 1, flags 1
        dispose(0);  // the module's own log reference
        Plugin* again = create(kApi);
        report.Check(again != 0, "api slot 1 (delete): torn down, a new API object can be made");
        report.Check(dispose(again), "DisposePlugin(api): true");
    }

    // Slot 1 from this side on a started plug-in: its teardown stops it and tells
    // the host once.
    Plugin* second = create(kPresentation);
    if (report.Check(second != 0, "CreatePlugin(presentation) again")) {
        IPresentationPlugin* started = static_cast<IPresentationPlugin*>(second);
        report.Equal("second object: Init", started->Init(&hostContext, kSecondHandle, &host, &host), 0);
        report.Equal("second object: Start", started->Start(), 0);
        // Deleted without Stop or Uninit, so the count checked next can come only from the
        // destructor.
        delete second;  // slot 1, flags 1
        report.Equal("slot 1 (delete) of a started plug-in: PluginStopped once", host.Read(host.stopped[1]), 1);
        dispose(0);
    }

    // Both counters cover the two presentation objects, so they are read after both are gone.
    report.Equal("notices with a foreign module handle", host.Read(host.wrongHandle), 0);
    report.Equal("GetString calls outside the two-call protocol", host.Read(host.protocolErrors), 0);
    // Locks by hand because Read returns its value and an array cannot be returned.
    EnterCriticalSection(&host.lock);
    printf("     a notice's timestamp: \"%s\"\n", host.lastStamp);
    report.Check(host.lastStamp[0] != 0, "notices carry a timestamp");
    LeaveCriticalSection(&host.lock);
    // The module is unloaded before the event and the lock go, since SendNotice uses both.
    report.Check(FreeLibrary(module) != 0, "FreeLibrary");
    CloseHandle(host.goodUpdate);
    DeleteCriticalSection(&host.lock);
    return report.Finish("msvc-host");
}
