// A host in miniature, built only from the installed ABI headers: loads the
// module, reads its interface table, makes one presentation plug-in, asks it
// for its name through the buffer protocol (the notice vocabulary's module
// name) and disposes of it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hxvelmor/NoticeVocabulary.h"
#include "hxvelmor/PresentationPlugin.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

int failures = 0;

// Counts a failure and carries on, so one run can report several; main turns the count into exit
// status 0 or 1.
void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

#if defined(_WIN32)
void* Load(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* Find(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
// RTLD_NOW resolves the module's undefined symbols at once, so a missing one fails the load
// instead of a later call. RTLD_LOCAL keeps its symbols out of other libraries' lookups, so they
// are reached through Find.
void* Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Find(void* module, const char* name) { return dlsym(module, name); }
#endif

// Copies the address's bytes into the function pointer, because standard C++ does not promise a
// cast between object and function pointers. A symbol that is not found stays null, which main
// tests before any call.
template <typename Fn>
Fn Entry(void* module, const char* name) {
    Fn fn = nullptr;
    void* address = Find(module, name);
    static_assert(sizeof(fn) == sizeof(address), "entry points are plain function pointers");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument the path comes from HX_CONSUMER_MODULE, which must be defined as a
    // string when this is compiled.
    const char* path = argc > 1 ? argv[1] : HX_CONSUMER_MODULE;
    void* module = Load(path);
    if (module == nullptr) {
        std::printf("FAILED: cannot load %s\n", path);
        return 1;
    }
    std::printf("loaded %s\n", path);
    auto getInterfaces = Entry<GetAvailableInterfacesFn>(module, "GetAvailableInterfaces");
    auto create = Entry<CreatePluginFn>(module, "CreatePlugin");
    auto dispose = Entry<DisposePluginFn>(module, "DisposePlugin");
    if (getInterfaces == nullptr || create == nullptr || dispose == nullptr) {
        std::printf("FAILED: the module lacks an entry point\n");
        return 1;
    }

    const PluginInterfaceList list = getInterfaces();
    // Held as std::string so that the comparison below goes by content, not by address; it also
    // fails on an extra, missing or swapped entry.
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        std::printf("interface %u: %s version %u\n", static_cast<unsigned>(i), list.entries[i].name,
                    static_cast<unsigned>(list.entries[i].version));
        names.emplace_back(list.entries[i].name);
    }
    Check(names == std::vector<std::string>{hxplugin::kPresentationInterface, hxplugin::kApiInterface},
          "the interface table names the presentation and the API interface, in that order");

    Plugin* plugin = create(hxplugin::kPresentationInterface);
    Check(plugin != nullptr, "CreatePlugin makes the presentation plug-in");
    if (plugin != nullptr) {
        Check(plugin->IsInterfaceSupported(hxplugin::kPresentationInterface, 0), "it serves its interface");
        Check(!plugin->IsInterfaceSupported(hxplugin::kApiInterface, 0), "it does not serve the API interface");
        auto* presentation = static_cast<IPresentationPlugin*>(plugin);
        // A null buffer with length 0 asks for the size, terminating zero included, so a length
        // above 1 means the name is not empty.
        std::uint32_t length = 0;
        Check(presentation->GetName(nullptr, &length) == BufferTooSmall && length > 1,
              "GetName without a buffer asks for one");
        // Sized from the answer: a three-letter name gives 4, and strlen plus 1 must equal that
        // again after the second call.
        std::vector<char> name(length);
        Check(presentation->GetName(name.data(), &length) == Ok && std::strlen(name.data()) + 1 == length,
              "GetName with that buffer answers the name");
        std::printf("name: %s\n", name.data());
        Check(std::strcmp(name.data(), hxnotice::kModuleName) == 0, "the name is the one its notices carry");
        // Comes last because presentation points to the same object and must not be used
        // afterwards.
        Check(dispose(plugin), "DisposePlugin takes it back");
    }
    Check(create("no.such.interface") == nullptr, "CreatePlugin refuses an unknown interface");
    return failures == 0 ? 0 : 1;
}
