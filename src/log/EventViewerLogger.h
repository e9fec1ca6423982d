// Writes log texts to the system event log under the module's own source and,
// on request, to the debugger output, both through the log's writer thread
// (EventLogQueue.h), so that no caller waits on either.
#pragma once

#include "log/Logger.h"
#include "platform/Platform.h"

class CEventViewerLogger : public ILogger {
public:
    static constexpr const char* kSourceName = "hxvelmorapi";
    static constexpr std::uint32_t kEventId = 0x45010101;
    static constexpr std::uint16_t kCategoryPlain = 0;
    static constexpr std::uint16_t kCategoryLocated = 1;

    CEventViewerLogger(bool debugOutput, bool& ok);
    ~CEventViewerLogger() override;

    CEventViewerLogger(const CEventViewerLogger&) = delete;
    CEventViewerLogger& operator=(const CEventViewerLogger&) = delete;

    // True when the text was queued as an event record; false for a text
    // without one, and for one dropped because the sink lags too far behind.
    bool Write(int level, bool located, const char* text) override;
    std::string GetErrorText(std::uint32_t code) override;

    // The event type for a log level, or 0 when the level never reaches the event log.
    static std::uint16_t EventTypeForLevel(int level);

private:
    bool m_bDebugOutput;
    hxplat::EventSourceHandle m_hEventSource;
    std::uint32_t m_dwEventId;
};
