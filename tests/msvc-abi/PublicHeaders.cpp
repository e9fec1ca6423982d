// The published headers as a host built with Microsoft's compiler includes them
// (clang --target=i686-pc-windows-msvc or x86_64-pc-windows-msvc -fsyntax-only):
// they must compile there, and each type is used once the way a host uses it.
// The layout checks repeat what MsvcAbi.h, the host's own description, states.
#include "hxvelmor/Export.h"
#include "hxvelmor/HostInterfaces.h"
#include "hxvelmor/NoticeVocabulary.h"
#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"

#if defined(_WIN64)
static_assert(sizeof(void*) == 8, "the x64 module is a 64-bit DLL");
static_assert(sizeof(PluginInterfaceInfo) == 16, "name and version, padded to the pointer");
static_assert(sizeof(PluginInterfaceList) == 16, "returned through a hidden pointer");
#else
static_assert(sizeof(void*) == 4, "the x86 module is a 32-bit DLL");
static_assert(sizeof(PluginInterfaceInfo) == 8, "name and version");
static_assert(sizeof(PluginInterfaceList) == 8, "returned in EDX:EAX");
#endif
static_assert(sizeof(PluginResult) == 4, "a 32-bit result");
static_assert(sizeof(Plugin) == sizeof(void*), "Plugin holds only its table pointer");
static_assert(sizeof(IPresentationPlugin) == sizeof(void*), "so does the presentation interface");
// The vocabulary is plain char arrays, usable where a host wants a const char*.
static_assert(sizeof(hxnotice::kRootElement) > 1 && hxnotice::kDisplayNameId > 0, "names and ids");

namespace {

// The host's side of the boundary: it serves texts and receives notices.
class Host final : public IPresentationHost, public IHostStrings {
public:
    int SendNotice(int moduleHandle, const char* noticeXml) override { return moduleHandle + (noticeXml != nullptr); }
    int PluginStopped(int moduleHandle) override { return moduleHandle; }
    int GetString(int id, char* buffer, std::uint32_t* length) override {
        if (buffer == nullptr || length == nullptr || *length < 2) return BufferTooSmall;
        buffer[0] = id == hxnotice::kDisplayNameId ? hxnotice::kRootElement[0] : static_cast<char>('0' + id % 10);
        buffer[1] = '\0';
        *length = 2;
        return Ok;
    }
};

// A host's own plug-in class, as msvc-derived.exe makes one: Plugin's members
// come from the DLL.
class OwnPlugin final : public Plugin {
public:
    bool IsInterfaceSupported(const char* interfaceName, std::uint32_t version) override {
        return interfaceName != nullptr && version == 1;
    }
};

// Every slot of the presentation plug-in, through the entry points as the host
// resolves them.
int Drive(GetAvailableInterfacesFn interfaces, CreatePluginFn create, DisposePluginFn dispose) {
    const PluginInterfaceList list = interfaces();
    if (list.count != hxplugin::kInterfaceCount) return NotSupported;
    const PluginInterfaceInfo& first = list.entries[0];
    Plugin* plugin = create(first.name);
    if (plugin == nullptr || !plugin->IsInterfaceSupported(hxplugin::kPresentationInterface, first.version)) {
        return NotSupported;
    }
    auto* presentation = static_cast<IPresentationPlugin*>(plugin);
    Host host;
    int result = presentation->Init(&host, 7, &host, &host);
    if (result == Ok) result = presentation->Start();
    char name[64];
    std::uint32_t length = sizeof name;
    if (result == Ok && presentation->IsAvailable()) result = presentation->GetName(name, &length);
    length = sizeof name;
    if (result == Ok) result = presentation->GetDisplayName(name, &length);
    presentation->OptionalOperation1(0, 0, 0, 0);
    presentation->OptionalOperation2(0);
    presentation->Stop();
    presentation->Uninit();
    if (!dispose(plugin)) result = OperationFailed;
    (void)hxplugin::kApiInterface;
    return result;
}

}  // namespace

int HostUse(GetAvailableInterfacesFn interfaces, CreatePluginFn create, DisposePluginFn dispose) {
    OwnPlugin own;
    OwnPlugin copy(own);
    copy = own;
    Plugin* heap = new OwnPlugin;
    delete heap;  // slot 1: MSVC's scalar deleting destructor
    return copy.IsInterfaceSupported("own", 1) ? Drive(interfaces, create, dispose) : NullArgument;
}
