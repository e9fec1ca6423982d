/*
 * Exercises the event writer directly, without the application log above it. A level is turned
 * into an event type, which decides whether Write makes a record, while the flag given at
 * construction separately decides whether the text is also sent to the debugger output. The
 * loggers write into the same recording that the capture object reads back.
 */
#include <string>

#include <gtest/gtest.h>

#include "log/AppLog.h"
#include "log/EventViewerLogger.h"
#include "support/TestLog.h"

TEST(EventViewerLogger, LevelToEventTypeTable) {
    // Type 0 stands for a level without an event record; 4, 2 and 1 are information, warning and
    // error. The rows at -1, 4 and 5 show that unlisted levels fall back to 0.
    const struct {
        int level;
        std::uint16_t type;
    } table[] = {{0, 4}, {1, 0}, {2, 2}, {3, 1}, {4, 0}, {-1, 0}, {5, 0}};
    for (const auto& row : table) {
        EXPECT_EQ(CEventViewerLogger::EventTypeForLevel(row.level), row.type) << "level " << row.level;
    }
}

TEST(EventViewerLogger, WritesRecordsAndMirrorsOnlyWhenAsked) {
    hxtest::ScopedTestLog capture(hxtest::ScopedTestLog::Verbose::Off, false);
    bool ok = false;
    {
        CEventViewerLogger quiet(false, ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(quiet.Write(LOG_INFO, false, "plain"));
        EXPECT_TRUE(quiet.Write(LOG_ERROR, true, "located"));
        // The result tells whether an event record was written, so a level without an event type
        // and a null text both give false.
        EXPECT_FALSE(quiet.Write(LOG_DEBUG, false, "debug"));
        EXPECT_FALSE(quiet.Write(5, false, "five"));
        EXPECT_FALSE(quiet.Write(LOG_INFO, false, nullptr));
    }
    EXPECT_TRUE(capture.DebugOutput().empty());
    auto events = capture.Records();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "plain");
    EXPECT_EQ(events[0].category, 0);
    EXPECT_EQ(events[0].type, 4);
    EXPECT_EQ(events[1].category, 1);
    EXPECT_EQ(events[1].type, 1);

    capture.Clear();
    {
        CEventViewerLogger mirrored(true, ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(mirrored.Write(LOG_WARNING, false, "warn"));
        // False again, although the text does reach the debugger output: mirroring does not count
        // as writing a record.
        EXPECT_FALSE(mirrored.Write(LOG_DEBUG, true, "debug"));
        EXPECT_FALSE(mirrored.Write(5, false, "five"));
    }
    EXPECT_EQ(capture.DebugOutput(), (std::vector<std::string>{"warn", "debug", "five"}));
    events = capture.Records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "warn");
}

TEST(EventViewerLogger, ErrorTexts) {
    hxtest::ScopedTestLog capture(hxtest::ScopedTestLog::Verbose::Off, false);
    bool ok = false;
    CEventViewerLogger logger(false, ok);
    ASSERT_TRUE(ok);
    std::string accessDenied;
    ASSERT_TRUE(hxplat::SystemErrorText(13, accessDenied));
    EXPECT_EQ(logger.GetErrorText(0), "");
    EXPECT_EQ(logger.GetErrorText(13), accessDenied);
    EXPECT_FALSE(accessDenied.empty());
    EXPECT_EQ(logger.GetErrorText(999999), "UNKNOWN_WINDOWS_ERROR_CODE");
}
