// The presentation plug-in's interface as the host drives it.
#pragma once

#include <cstdint>

#include "hxvelmor/HostInterfaces.h"
#include "hxvelmor/Plugin.h"

enum PluginResult : std::int32_t {
    Ok = 0,
    NotSupported = -2,
    BufferTooSmall = -3,
    NullArgument = -4,
    NullHost = -6,
    AlreadyInitialized = -9,
    OperationFailed = -10,
};

class IPresentationPlugin : public Plugin {
public:
    // Slots 2 to 10, after Plugin's IsInterfaceSupported and destructor.
    virtual int Init(void* hostContext, int moduleHandle, IPresentationHost* host, IHostStrings* strings) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Uninit() = 0;
    virtual bool IsAvailable() = 0;
    virtual int GetName(char* buffer, std::uint32_t* length) = 0;
    virtual int GetDisplayName(char* buffer, std::uint32_t* length) = 0;
    virtual int OptionalOperation1(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) = 0;
    virtual int OptionalOperation2(std::uint32_t a) = 0;

#if defined(HX_MSVC_SLOT_LAYOUT)
protected:
    // Like Plugin's: the object goes through slot 1, never through this type.
    ~IPresentationPlugin() = default;
#endif
};
