// The application log in a temporary profile folder, with every event record
// and debugger text recorded for the test to read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/Waits.h"
#include "testing/Recording.h"

class CAppLog;

namespace hxtest {

// One logged message taken apart. For a located record `label` and `file` are
// those of its "Function:" line and `message` is the caller's text; for a plain
// record both are empty and `message` is the whole text.
struct LoggedMessage {
    std::uint16_t type = 0;  // hxplat::kEventType*, 0 for debug-only texts
    std::string label;
    std::string file;
    std::uint32_t line = 0;
    std::string message;
};

LoggedMessage ParseLogText(const std::string& text, std::uint16_t type);

// Success when the record's file and line, read in src/<folder>/, are a logging
// call: the line lies within a statement that names HX_LOG or HX_BOUNDARY_SITE.
// Compilers differ in which line of a call spread over several they report.
::testing::AssertionResult LeadsToLogCall(const LoggedMessage& m, const std::string& folder);

// A fresh common application-data folder for this process, named through the
// platform layer's test seam while the object lives: the one place the tests
// build the module's profile folder.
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

// The one log fixture: a profile folder of its own, every event record and
// debugger text recorded instead of reaching the system, and (unless asked not
// to) the log singleton, created on construction and released on destruction.
// Verbose logging (the marker file) makes debug messages visible too.
class ScopedTestLog {
public:
    enum class Verbose { Off, On };
    explicit ScopedTestLog(Verbose verbose = Verbose::On, bool createLog = true);
    ~ScopedTestLog();
    ScopedTestLog(const ScopedTestLog&) = delete;
    ScopedTestLog& operator=(const ScopedTestLog&) = delete;

    bool ok() const { return m_pLog != nullptr; }
    CAppLog* log() const { return m_pLog; }
    // Gives the held reference back (the log dies if nobody else holds one).
    void ReleaseLog();
    const ScopedAppData& appData() const { return m_appData; }

    // The records as the platform layer took them, in order.
    std::vector<hxplat::testing::EventRecord> Records() const;
    std::vector<std::string> DebugOutput() const;
    // True if any event record's text contains the fragment.
    bool HasEventContaining(const std::string& fragment) const;

    // Event-log records (information, warning, error), in order, taken apart.
    std::vector<LoggedMessage> Events() const;
    // Debugger texts, in order: with verbose logging every message, debug ones included.
    std::vector<LoggedMessage> DebugTexts() const;
    // Messages of all event records / of event records of `type` only.
    std::vector<std::string> EventMessages() const;
    std::vector<std::string> EventMessages(std::uint16_t type) const;
    // How many debugger texts / event records carry exactly `message`.
    std::size_t CountDebug(const std::string& message) const;
    std::size_t CountEvents(const std::string& message) const;
    // The first event record whose message starts with `prefix`; type 0 if none.
    LoggedMessage FindEvent(const std::string& prefix) const;

    void Clear() const;

private:
    ScopedAppData m_appData;
    CAppLog* m_pLog = nullptr;
};

// Polls `condition` until it holds or `timeout` has passed; true if it held.
// The default bounds only a wait for what must happen (support/Waits.h).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDefaultWait);

}  // namespace hxtest
