#include "log/AppLog.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/lock_guard.hpp>

#include "log/EventViewerLogger.h"
#include "log/KestrixUtils.h"
#include "platform/Platform.h"

CAppLog* CAppLog::s_pInstance = nullptr;
std::int32_t CAppLog::s_refCount = 0;
// Constant-initialised and trivially destroyed: usable before and after statics.
std::atomic<bool> CAppLog::s_bDebugWritten{false};

boost::mutex& CAppLog::Mutex() {
    // Made in the module's own storage and never destroyed: no destructor runs
    // at exit, and nothing is left on the heap when the module is unloaded.
    alignas(boost::mutex) static unsigned char storage[sizeof(boost::mutex)];
    static boost::mutex* const mutex = new (storage) boost::mutex;
    return *mutex;
}

namespace {

// vsnprintf needs a format; a missing one is an empty message.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// System texts may hold '%' (inserts are ignored, so "%1" stays): they must not
// act as conversions when the header is used as a format.
std::string EscapePercent(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

bool MarkerFileExists(const std::string& markerPathUtf8) {
    namespace fs = boost::filesystem;
    const fs::path marker = hxplat::PathFromUtf8(markerPathUtf8);
    boost::system::error_code ec;
    const fs::file_status status = fs::status(marker, ec);
    // Any failure to look, not only absence, leaves verbose logging off.
    if (ec || status.type() == fs::status_error || status.type() == fs::file_not_found) return false;
    boost::system::error_code ec2;
    return fs::is_regular_file(fs::status(marker, ec2)) && !ec2;
}

}  // namespace

CAppLog::CAppLog(bool& ok) : m_pLogger(nullptr), m_bVerbose(false) {
    ok = false;
    std::string profile;
    if (!CKestrixUtils::GetProfilePath(profile)) return;
    m_bVerbose = MarkerFileExists(profile + hxplat::kPathSeparator + kMarkerFileName);
    m_pLogger = new CEventViewerLogger(m_bVerbose, ok);
}

CAppLog::~CAppLog() {
    delete m_pLogger;
    m_pLogger = nullptr;
}

bool CAppLog::createSingletonInstance(CAppLog*& out) {
    out = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(Mutex());
        if (s_pInstance != nullptr || s_refCount != 0) return false;
    }
    // Built outside the mutex so that the construction's own messages (profile
    // path failures) find no log instead of waiting on the mutex, then published
    // under it. A second creator racing past the check above loses at publication.
    bool ok = false;
    CAppLog* log = nullptr;
    try {
        log = new CAppLog(ok);
    } catch (...) {
        log = nullptr;
        ok = false;
    }
    if (log == nullptr) return false;
    if (ok) {
        boost::lock_guard<boost::mutex> lock(Mutex());
        if (s_pInstance == nullptr && s_refCount == 0) {
            s_pInstance = log;
            s_refCount = 1;
            s_bDebugWritten.store(log->m_bVerbose, std::memory_order_relaxed);
            out = log;
            return true;
        }
    }
    delete log;
    return false;
}

CAppLog* CAppLog::getInstance() {
    boost::lock_guard<boost::mutex> lock(Mutex());
    if (s_pInstance != nullptr) ++s_refCount;
    return s_pInstance;
}

void CAppLog::releaseInstance(CAppLog* log) {
    boost::lock_guard<boost::mutex> lock(Mutex());
    if (log == nullptr || log != s_pInstance) return;
    if (--s_refCount == 0) {
        s_pInstance = nullptr;
        s_bDebugWritten.store(false, std::memory_order_relaxed);
        // Deleted under the mutex, so a log created next never overlaps this
        // one's event source (the destructor takes no lock and writes nothing).
        delete log;
    }
}

bool CAppLog::IsVerboseLogging() {
    CInstanceSmartPtr<CAppLog> log;
    return log.get() != nullptr && log.get()->m_bVerbose;
}

void CAppLog::Log(int level, const char* format, ...) {
    if (level == LOG_DEBUG && !m_bVerbose) return;
    char message[kMessageBufferSize] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, OrEmpty(format), args);
    va_end(args);
    m_pLogger->Write(level, false, message);
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif

void CAppLog::LogAt(int level, const char* file, std::uint32_t line, const char* function, const char* format, ...) {
    if (level == LOG_DEBUG && !m_bVerbose) return;
    char header[kHeaderBufferSize] = {};
    char message[kMessageBufferSize] = {};
    std::snprintf(header, sizeof header, "Function: %s (%s:%u)\nThread: %u\n%s", OrEmpty(function), OrEmpty(file), line,
                  hxplat::CurrentThreadId(), OrEmpty(format));
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, header, args);
    va_end(args);
    m_pLogger->Write(level, true, message);
}

void CAppLog::LogReturnCode(int level, int code, bool appendErrorText, const char* operation, const char* file,
                            std::uint32_t line, const char* function, const char* format, ...) {
    if (level == LOG_DEBUG && !m_bVerbose) return;
    std::string suffix;
    if (appendErrorText) suffix = " - " + m_pLogger->GetErrorText(static_cast<std::uint32_t>(code));
    char message[kMessageBufferSize] = {};
    if (format == nullptr) {
        std::snprintf(message, sizeof message, "Function: %s (%s:%u)\nThread: %u\n%s returned code %d%s",
                      OrEmpty(function), OrEmpty(file), line, hxplat::CurrentThreadId(), OrEmpty(operation), code,
                      suffix.c_str());
    } else {
        char header[kHeaderBufferSize] = {};
        std::snprintf(header, sizeof header, "Function: %s (%s:%u)\nThread: %u\n%s returned code %d%s\n%s",
                      OrEmpty(function), OrEmpty(file), line, hxplat::CurrentThreadId(), OrEmpty(operation), code,
                      EscapePercent(suffix).c_str(), format);
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, header, args);
        va_end(args);
    }
    m_pLogger->Write(level, true, message);
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
