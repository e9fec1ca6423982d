// Test helpers for the application log: a private profile folder and a log whose
// event records and debugger output are captured instead of reaching the system.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "log/AppLog.h"
#include "platform/Platform.h"
#include "testing/Recording.h"

namespace hxtest {

// A fresh common application-data folder for this process, named through the
// platform layer's test seam while the object lives.
class ScopedAppData {
public:
    ScopedAppData();
    ~ScopedAppData();
    ScopedAppData(const ScopedAppData&) = delete;
    ScopedAppData& operator=(const ScopedAppData&) = delete;

    const boost::filesystem::path& root() const { return m_root; }
    // The module's profile folder below the root, created on demand.
    boost::filesystem::path profile() const;
    void CreateMarkerFile() const;
    void CreateMarkerFolder() const;

private:
    boost::filesystem::path m_root;
};

// Records event-log and debugger output and, when asked, holds the log singleton.
class LogCapture {
public:
    enum class Verbose { Off, On };
    explicit LogCapture(Verbose verbose = Verbose::Off, bool createLog = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    CAppLog* log() const { return m_log; }
    // Gives the held reference back (the log dies if nobody else holds one).
    void ReleaseLog();

    std::vector<hxplat::testing::EventRecord> Events() const { return hxplat::testing::EventRecords(); }
    std::vector<std::string> Debug() const { return hxplat::testing::DebugOutput(); }
    void Clear() const { hxplat::testing::ClearRecords(); }
    // True if any event record's text contains the fragment.
    bool HasEventContaining(const std::string& fragment) const;

    const ScopedAppData& appData() const { return m_appData; }

private:
    ScopedAppData m_appData;
    CAppLog* m_log = nullptr;
};

}  // namespace hxtest
