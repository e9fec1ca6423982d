// The output side of the application log: the log formats, the logger delivers.
#pragma once

#include <cstdint>
#include <string>

class ILogger {
public:
    virtual ~ILogger() = default;
    // One finished text at one level; located tells whether it carries the
    // Function/Thread header. True if the event log accepted a record.
    virtual bool Write(int level, bool located, const char* text) = 0;
    // The system's message for an error code.
    virtual std::string GetErrorText(std::uint32_t code) = 0;
};
