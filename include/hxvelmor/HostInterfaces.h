// What the GUI host hands the presentation plug-in in Init. No destructor slots:
// the module never owns or deletes these objects.
#pragma once

#include <cstdint>

class IPresentationHost {
public:
    // Slot 0: one printed notice, valid only during the call.
    virtual int SendNotice(int moduleHandle, const char* noticeXml) = 0;
    // Slot 1: the plug-in has stopped; its API plug-in is stopped already.
    virtual int PluginStopped(int moduleHandle) = 0;

protected:
    ~IPresentationHost() = default;
};

class IHostStrings {
public:
    // Slot 0: two-call buffer protocol. With a null buffer the host answers -3 and
    // the size needed (terminating zero included) in *length; with a buffer of that
    // size it answers 0 and leaves the text in it.
    virtual int GetString(int id, char* buffer, std::uint32_t* length) = 0;

protected:
    ~IHostStrings() = default;
};
