// The application log in a temporary profile folder, with every event record
// and debugger text recorded for the test to read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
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

// Creates the log singleton on construction and releases it on destruction.
// Verbose logging (the marker file) makes debug messages visible too.
class ScopedTestLog {
public:
    explicit ScopedTestLog(bool verbose = true);
    ~ScopedTestLog();
    ScopedTestLog(const ScopedTestLog&) = delete;
    ScopedTestLog& operator=(const ScopedTestLog&) = delete;

    bool ok() const { return m_pLog != nullptr; }

    // Event-log records (information, warning, error), in order.
    std::vector<LoggedMessage> Events() const;
    // Debugger texts, in order: with verbose logging every message, debug ones included.
    std::vector<LoggedMessage> DebugTexts() const;
    // Messages of event records of `type` only.
    std::vector<std::string> EventMessages(std::uint16_t type) const;
    // How many debugger texts / event records carry exactly `message`.
    std::size_t CountDebug(const std::string& message) const;
    std::size_t CountEvents(const std::string& message) const;
    // The first event record whose message starts with `prefix`; type 0 if none.
    LoggedMessage FindEvent(const std::string& prefix) const;

    void Clear() const;

private:
    std::string m_folder;
    CAppLog* m_pLog = nullptr;
};

// Polls `condition` until it holds or `timeout` has passed; true if it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace hxtest
