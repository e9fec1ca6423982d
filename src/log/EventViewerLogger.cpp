#include "log/EventViewerLogger.h"

#include "log/AppLog.h"
#include "log/EventLogQueue.h"

#include <string>

CEventViewerLogger::CEventViewerLogger(bool debugOutput, bool& ok)
    : m_bDebugOutput(debugOutput), m_hEventSource(hxplat::InvalidHandleValue()), m_dwEventId(kEventId) {
    ok = false;
    m_hEventSource = hxplat::RegisterEventSource(kSourceName);
    if (m_hEventSource != nullptr) {
        CEventLogQueue::OpenSource();
        ok = true;
        return;
    }
    // No log exists without a source, so the debugger output is the only witness.
    const std::string message = "RegisterEventSourceA failed - " + std::to_string(hxplat::LastError());
    hxplat::OutputDebugString(message.c_str());
}

CEventViewerLogger::~CEventViewerLogger() {
    if (m_hEventSource != nullptr && m_hEventSource != hxplat::InvalidHandleValue()) {
        // Deregistered by the writer once the source's last record is out.
        CEventLogQueue::CloseSource(m_hEventSource);
        m_hEventSource = nullptr;
    }
}

std::uint16_t CEventViewerLogger::EventTypeForLevel(int level) {
    switch (level) {
        case LOG_INFO: return hxplat::kEventTypeInformation;
        case LOG_WARNING: return hxplat::kEventTypeWarning;
        case LOG_ERROR: return hxplat::kEventTypeError;
        default: return 0;
    }
}

// Both outputs are the writer's (EventLogQueue.h): the caller only queues.
bool CEventViewerLogger::Write(int level, bool located, const char* text) {
    if (text == nullptr) return false;
    const std::uint16_t category = located ? kCategoryLocated : kCategoryPlain;
    if (level == LOG_DEBUG) {
        // Debug texts are for the developer at the debugger, never for the event log.
        if (m_bDebugOutput) CEventLogQueue::Post(m_hEventSource, 0, category, m_dwEventId, true, text);
        return false;
    }
    const std::uint16_t type = EventTypeForLevel(level);
    if (type == 0) {
        if (m_bDebugOutput) CEventLogQueue::Post(m_hEventSource, 0, category, m_dwEventId, true, text);
        return false;
    }
    return CEventLogQueue::Post(m_hEventSource, type, category, m_dwEventId, m_bDebugOutput, text);
}

std::string CEventViewerLogger::GetErrorText(std::uint32_t code) {
    if (code == 0) return std::string();
    std::string text;
    if (hxplat::SystemErrorText(code, text)) return text;
    return "UNKNOWN_WINDOWS_ERROR_CODE";
}
