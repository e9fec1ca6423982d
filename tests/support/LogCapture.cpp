#include "support/LogCapture.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace hxtest {

ScopedAppData::ScopedAppData()
    : m_root(fs::temp_directory_path() / fs::unique_path("hxvelmor-test-%%%%-%%%%-%%%%")) {
    fs::create_directories(m_root);
    hxplat::testing::SetCommonAppDataFolder(m_root.string());
}

ScopedAppData::~ScopedAppData() {
    hxplat::testing::SetCommonAppDataFolder("");
    boost::system::error_code ec;
    fs::remove_all(m_root, ec);
}

fs::path ScopedAppData::profile() const {
    const fs::path dir = m_root / "Corvath" / "Halvex Client" / "Velmor";
    fs::create_directories(dir);
    return dir;
}

void ScopedAppData::CreateMarkerFile() const { fs::ofstream(profile() / CAppLog::kMarkerFileName).put('\n'); }

void ScopedAppData::CreateMarkerFolder() const { fs::create_directories(profile() / CAppLog::kMarkerFileName); }

LogCapture::LogCapture(Verbose verbose, bool createLog) {
    hxplat::testing::StartRecording();
    if (verbose == Verbose::On) m_appData.CreateMarkerFile();
    if (createLog) CAppLog::createSingletonInstance(m_log);
}

LogCapture::~LogCapture() {
    ReleaseLog();
    hxplat::testing::StopRecording();
    hxplat::testing::ClearRecords();
}

void LogCapture::ReleaseLog() {
    if (m_log != nullptr) CAppLog::releaseInstance(m_log);
    m_log = nullptr;
}

bool LogCapture::HasEventContaining(const std::string& fragment) const {
    for (const auto& record : Events()) {
        if (record.text.find(fragment) != std::string::npos) return true;
    }
    return false;
}

}  // namespace hxtest
