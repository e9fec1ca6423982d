// What the connection manager reports, on the I/O service thread. The update
// slots carry no data: the receiver takes a copy from the manager.
#pragma once

#include <string>

class IApiIpcMgrCB {
public:
    virtual void OnStatusUpdate() = 0;
    virtual void OnStatisticsUpdate() = 0;
    virtual void OnCommand(const std::string& command) = 0;
    virtual ~IApiIpcMgrCB() = default;
};
