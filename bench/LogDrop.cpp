// What a debug message with a hex dump costs when verbose logging is off, the
// usual case: the logging macro as it is, the form that built its arguments
// before testing the level, and the hand guard callers once wrote around it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "log/AppLog.h"
#include "log/HexDump.h"

namespace {

// The application log in a profile folder of its own, without the marker file.
class QuietLog {
public:
    QuietLog() {
        const char* old = std::getenv("HX_COMMON_APPDATA");
        if (old != nullptr) m_oldAppData = old;
        m_hadAppData = old != nullptr;
        std::string folder = (std::filesystem::temp_directory_path() / "hx_bench_log.XXXXXX").string();
        if (::mkdtemp(folder.data()) != nullptr) m_folder = folder;
        ::setenv("HX_COMMON_APPDATA", m_folder.c_str(), 1);
        CAppLog::createSingletonInstance(m_log);
    }
    ~QuietLog() {
        if (m_log != nullptr) CAppLog::releaseInstance(m_log);
        if (m_hadAppData) {
            ::setenv("HX_COMMON_APPDATA", m_oldAppData.c_str(), 1);
        } else {
            ::unsetenv("HX_COMMON_APPDATA");
        }
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

    bool quiet() const { return m_log != nullptr && !CAppLog::IsVerboseLogging(); }

private:
    CAppLog* m_log = nullptr;
    std::string m_folder;
    std::string m_oldAppData;
    bool m_hadAppData = false;
};

std::vector<std::uint8_t> Received(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

enum class Form { Macro, ArgumentsFirst, HandGuard };

void BM_DroppedDebugDump(benchmark::State& state, Form form) {
    QuietLog log;
    if (!log.quiet()) {
        state.SkipWithError("no quiet log: the profile folder is not usable");
        return;
    }
    const std::vector<std::uint8_t> bytes = Received(static_cast<std::size_t>(state.range(0)));
    const unsigned long count = static_cast<unsigned long>(bytes.size());
    for (auto _ : state) {
        switch (form) {
            case Form::Macro:
                HX_LOG(LOG_DEBUG, "CApiIpcMgr::handleReceived", "received %lu bytes:\n%s", count,
                       HexDump(bytes.data(), bytes.size()).c_str());
                break;
            case Form::ArgumentsFirst: {
                // The earlier expansion: a reference, then the call with its
                // arguments built, and the level tested only inside.
                CInstanceSmartPtr<CAppLog> ref;
                if (ref.get() != nullptr)
                    ref->LogAt(LOG_DEBUG, HxSourceFileName(__FILE__), static_cast<std::uint32_t>(__LINE__),
                               "CApiIpcMgr::handleReceived", "received %lu bytes:\n%s", count,
                               HexDump(bytes.data(), bytes.size()).c_str());
                break;
            }
            case Form::HandGuard:
                if (CAppLog::IsVerboseLogging())
                    HX_LOG(LOG_DEBUG, "CApiIpcMgr::handleReceived", "received %lu bytes:\n%s", count,
                           HexDump(bytes.data(), bytes.size()).c_str());
                break;
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_DroppedDebugDump, macro, Form::Macro)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK_CAPTURE(BM_DroppedDebugDump, arguments_first, Form::ArgumentsFirst)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK_CAPTURE(BM_DroppedDebugDump, hand_guard, Form::HandGuard)->Arg(64)->Arg(512)->Arg(2048);

}  // namespace
