#include "support/TestLog.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include "log/AppLog.h"
#include "log/KestrixUtils.h"

namespace hxtest {

LoggedMessage ParseLogText(const std::string& text, std::uint16_t type) {
    LoggedMessage m;
    m.type = type;
    static const std::string kFunction = "Function: ";
    if (text.compare(0, kFunction.size(), kFunction) != 0) {
        m.message = text;
        return m;
    }
    const std::size_t firstEnd = text.find('\n');
    const std::string first = text.substr(kFunction.size(), firstEnd - kFunction.size());
    const std::size_t open = first.rfind(" (");
    m.label = first.substr(0, open);
    if (open != std::string::npos) {
        const std::string location = first.substr(open + 2);
        const std::size_t colon = location.rfind(':');
        m.file = location.substr(0, colon);
        if (colon != std::string::npos) {
            m.line = static_cast<std::uint32_t>(std::strtoul(location.c_str() + colon + 1, nullptr, 10));
        }
    }
    const std::size_t secondEnd = firstEnd == std::string::npos ? firstEnd : text.find('\n', firstEnd + 1);
    m.message = secondEnd == std::string::npos ? std::string() : text.substr(secondEnd + 1);
    return m;
}

::testing::AssertionResult LeadsToLogCall(const LoggedMessage& m, const std::string& folder) {
    const std::string path = std::string(HX_SOURCE_DIR) + "/src/" + folder + "/" + m.file;
    std::ifstream in(path);
    if (!in) return ::testing::AssertionFailure() << "no source file " << folder << "/" << m.file;
    std::vector<std::string> lines{""};  // lines[n] is line n
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    const std::string where = m.file + ":" + std::to_string(m.line);
    if (m.line == 0 || m.line >= lines.size()) return ::testing::AssertionFailure() << where << " is no line";
    // The nearest call at or above the line; it must still be open on that line.
    const std::size_t kLongestCall = 8;
    for (std::size_t start = m.line; start > 0 && m.line - start < kLongestCall; --start) {
        const std::string& text = lines[start];
        if (text.find("HX_LOG") == std::string::npos && text.find("HX_BOUNDARY_SITE") == std::string::npos) continue;
        int depth = 0;
        bool opened = false;
        for (std::size_t n = start; n <= m.line; ++n) {
            for (char c : lines[n]) {
                if (c == '(') ++depth, opened = true;
                if (c == ')') --depth;
            }
            if (opened && depth <= 0 && n < m.line) {
                return ::testing::AssertionFailure() << where << " is past the call on line " << start;
            }
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << where << " is no logging call: \"" << lines[m.line] << "\"";
}

namespace fs = boost::filesystem;

ScopedAppData::ScopedAppData() : m_root(fs::temp_directory_path() / fs::unique_path("hxvelmor-test-%%%%-%%%%-%%%%")) {
    fs::create_directories(m_root);
    hxplat::testing::SetCommonAppDataFolder(m_root.string());
}

ScopedAppData::~ScopedAppData() {
    hxplat::testing::SetCommonAppDataFolder("");
    boost::system::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path ScopedAppData::profile() const {
    const fs::path dir =
        m_root / CKestrixUtils::kVendorFolder / CKestrixUtils::kProductFolder / CKestrixUtils::kModuleFolder;
    fs::create_directories(dir);
    return dir;
}

void ScopedAppData::CreateMarkerFile() const { fs::ofstream(profile() / CAppLog::kMarkerFileName).put('\n'); }

void ScopedAppData::CreateMarkerFolder() const { fs::create_directories(profile() / CAppLog::kMarkerFileName); }

ScopedTestLog::ScopedTestLog(Verbose verbose, bool createLog) {
    hxplat::testing::StartRecording();
    if (verbose == Verbose::On) m_appData.CreateMarkerFile();
    if (createLog) CAppLog::createSingletonInstance(m_pLog);
}

ScopedTestLog::~ScopedTestLog() {
    // A test that stalled the sink and failed before it let go.
    hxplat::testing::ReleaseSinks();
    ReleaseLog();
    hxplat::testing::StopRecording();
    hxplat::testing::ClearRecords();
}

void ScopedTestLog::ReleaseLog() {
    if (m_pLog != nullptr) CAppLog::releaseInstance(m_pLog);
    m_pLog = nullptr;
}

std::vector<hxplat::testing::EventRecord> ScopedTestLog::Records() const { return hxplat::testing::EventRecords(); }

std::vector<std::string> ScopedTestLog::DebugOutput() const { return hxplat::testing::DebugOutput(); }

bool ScopedTestLog::HasEventContaining(const std::string& fragment) const {
    for (const auto& record : Records()) {
        if (record.text.find(fragment) != std::string::npos) return true;
    }
    return false;
}

std::vector<LoggedMessage> ScopedTestLog::Events() const {
    std::vector<LoggedMessage> out;
    for (const auto& r : hxplat::testing::EventRecords()) out.push_back(ParseLogText(r.text, r.type));
    return out;
}

std::vector<LoggedMessage> ScopedTestLog::DebugTexts() const {
    std::vector<LoggedMessage> out;
    for (const auto& text : hxplat::testing::DebugOutput()) out.push_back(ParseLogText(text, 0));
    return out;
}

std::vector<std::string> ScopedTestLog::EventMessages() const {
    std::vector<std::string> out;
    for (const auto& m : Events()) out.push_back(m.message);
    return out;
}

std::vector<std::string> ScopedTestLog::EventMessages(std::uint16_t type) const {
    std::vector<std::string> out;
    for (const auto& m : Events())
        if (m.type == type) out.push_back(m.message);
    return out;
}

std::size_t ScopedTestLog::CountDebug(const std::string& message) const {
    std::size_t n = 0;
    for (const auto& m : DebugTexts())
        if (m.message == message) ++n;
    return n;
}

std::size_t ScopedTestLog::CountEvents(const std::string& message) const {
    std::size_t n = 0;
    for (const auto& m : Events())
        if (m.message == message) ++n;
    return n;
}

LoggedMessage ScopedTestLog::FindEvent(const std::string& prefix) const {
    for (const auto& m : Events())
        if (m.message.compare(0, prefix.size(), prefix) == 0) return m;
    return LoggedMessage();
}

void ScopedTestLog::Clear() const { hxplat::testing::ClearRecords(); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace hxtest
