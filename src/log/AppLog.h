// The module's one application log: a reference-counted process-wide singleton
// that formats messages and hands them to its event-log writer.
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/thread/mutex.hpp>

#include "log/InstanceSmartPtr.h"

class ILogger;

enum LogLevel {
    LOG_INFO = 0,
    LOG_DEBUG = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
};

#if defined(__GNUC__)
#define HX_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define HX_PRINTF_LIKE(fmt, args)
#endif

class CAppLog {
public:
    static constexpr std::size_t kMessageBufferSize = 3072;
    static constexpr std::size_t kHeaderBufferSize = 2048;
    static constexpr const char* kMarkerFileName = "verbose_logging";

    virtual ~CAppLog();
    CAppLog(const CAppLog&) = delete;
    CAppLog& operator=(const CAppLog&) = delete;

    static bool createSingletonInstance(CAppLog*& out);
    static CAppLog* getInstance();
    static void releaseInstance(CAppLog* log);
    static bool IsVerboseLogging();
    // Whether a message of this level is written at all: a debug message only
    // with verbose logging on. The macros below test it before they build the
    // message's arguments, so a dropped message costs no formatting work.
    bool Writes(int level) const { return level != LOG_DEBUG || m_bVerbose; }
    // Whether a debug message can be written now: false while there is no log
    // or its verbose logging is off. Read without the log's lock, so that the
    // macros drop such a message (one on every frame, say) taking no lock.
    static bool DebugWritten() { return s_bDebugWritten.load(std::memory_order_relaxed); }

    // Plain form: the caller's format and arguments, nothing else.
    void Log(int level, const char* format, ...) HX_PRINTF_LIKE(3, 4);
    // Located form: "Function: label (file:line)", "Thread: id", then the message.
    void LogAt(int level, const char* file, std::uint32_t line, const char* function, const char* format, ...)
        HX_PRINTF_LIKE(6, 7);
    // Returned-code form: the located header, "<operation> returned code <code>"
    // with the system's text when asked, then the optional message.
    void LogReturnCode(int level, int code, bool appendErrorText, const char* operation, const char* file,
                       std::uint32_t line, const char* function, const char* format, ...) HX_PRINTF_LIKE(9, 10);

private:
    explicit CAppLog(bool& ok);

    ILogger* m_pLogger;
    bool m_bVerbose;

    static CAppLog* s_pInstance;
    static std::int32_t s_refCount;
    // The published log's m_bVerbose, false while none is; set under Mutex().
    static std::atomic<bool> s_bDebugWritten;
    // Never destroyed: a thread of ours that outlived its object may still log
    // while the process's static destructors run.
    static boost::mutex& Mutex();
};

// The caller's source file name without its folders, for the located forms: with
// the line of the call it leads a reader to that very call.
constexpr const char* HxSourceFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// Located write through a reference already held; the label stays the caller's fixed text.
// The arguments are evaluated only when the level is written.
#define HX_LOG_AT(log, level, label, ...)                                                                           \
    ((log)->Writes(level) ? (log)->LogAt((level), HxSourceFileName(__FILE__), static_cast<std::uint32_t>(__LINE__), \
                                         (label), __VA_ARGS__)                                                      \
                          : static_cast<void>(0))

// The logging statement: takes a counted reference for this one message, writes
// nothing when no log exists or the level is not written (a debug message with
// verbose logging off), and otherwise writes the located form with the caller's
// file and line. The arguments are evaluated only when the message is written,
// so an expensive one (a hex dump) needs no guard of its own.
#define HX_LOG(level, label, ...)                                                      \
    do {                                                                               \
        if ((level) != LOG_DEBUG || CAppLog::DebugWritten()) {                         \
            CInstanceSmartPtr<CAppLog> hxLog_;                                         \
            if (hxLog_.get() != nullptr) HX_LOG_AT(hxLog_, level, label, __VA_ARGS__); \
        }                                                                              \
    } while (0)

// The same for the plain form: the message alone, no location.
#define HX_LOG_PLAIN(level, ...)                                                                     \
    do {                                                                                             \
        if ((level) != LOG_DEBUG || CAppLog::DebugWritten()) {                                       \
            CInstanceSmartPtr<CAppLog> hxLog_;                                                       \
            if (hxLog_.get() != nullptr && hxLog_->Writes(level)) hxLog_->Log((level), __VA_ARGS__); \
        }                                                                                            \
    } while (0)

// The same for the returned-code form.
#define HX_LOG_RETURN_CODE(level, code, appendErrorText, operation, label, ...)                                \
    do {                                                                                                       \
        CInstanceSmartPtr<CAppLog> hxLog_;                                                                     \
        if (hxLog_.get() != nullptr && hxLog_->Writes(level))                                                  \
            hxLog_->LogReturnCode((level), (code), (appendErrorText), (operation), HxSourceFileName(__FILE__), \
                                  static_cast<std::uint32_t>(__LINE__), (label), __VA_ARGS__);                 \
    } while (0)
