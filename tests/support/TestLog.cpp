#include "support/TestLog.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include "log/AppLog.h"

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
        if (colon != std::string::npos) m.line = static_cast<std::uint32_t>(std::strtoul(location.c_str() + colon + 1, nullptr, 10));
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

ScopedTestLog::ScopedTestLog(bool verbose) {
    namespace fs = boost::filesystem;
    m_folder = (fs::temp_directory_path() / fs::unique_path("hxtest-%%%%-%%%%-%%%%")).string();
    const fs::path profile = fs::path(m_folder) / "Corvath" / "Halvex Client" / "Velmor";
    fs::create_directories(profile);
    if (verbose) fs::ofstream(profile / "verbose_logging") << "on\n";
    hxplat::testing::SetCommonAppDataFolder(m_folder);
    hxplat::testing::StartRecording();
    CAppLog::createSingletonInstance(m_pLog);
}

ScopedTestLog::~ScopedTestLog() {
    if (m_pLog != nullptr) CAppLog::releaseInstance(m_pLog);
    hxplat::testing::StopRecording();
    hxplat::testing::SetCommonAppDataFolder("");
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_folder, ignored);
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
