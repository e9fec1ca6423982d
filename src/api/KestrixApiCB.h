// What the API plug-in hands on, on its service thread. The record or text is
// valid only during the call; results are ignored by the caller.
#pragma once

#include "ipc/ApiSnapshots.h"

class IKestrixApiCB {
public:
    virtual bool OnApiStatus(const StatusSnapshot* status) = 0;
    virtual bool OnApiStatistics(const StatisticsSnapshot* stats) = 0;
    virtual bool OnApiCommand(const char* command) = 0;

protected:
    ~IKestrixApiCB() = default;
};
