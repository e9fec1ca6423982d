#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "log/AppLog.h"
#include "log/EventViewerLogger.h"
#include "platform/Platform.h"
#include "support/TestLog.h"

using hxtest::ScopedTestLog;

namespace {

// Uses the calling thread's id, so an expected text matches only when the message was logged from
// the test's own thread.
std::string ThreadLine() { return "Thread: " + std::to_string(hxplat::CurrentThreadId()) + "\n"; }

}  // namespace

// LogAt puts two header lines before the message: the function with file and line, then the
// thread. File and line are plain arguments here, so the whole text can be compared.
TEST(AppLogForms, LocatedTextHasFunctionThreadAndMessageLines) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    capture.log()->LogAt(LOG_ERROR, "ApiData.cpp", 622, "CIpcApiData::FromJson", "bad json payload parameter");

    const auto events = capture.Records();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text,
              "Function: CIpcApiData::FromJson (ApiData.cpp:622)\n" + ThreadLine() + "bad json payload parameter");
    EXPECT_EQ(events[0].type, hxplat::kEventTypeError);
    // Category 1 goes with the located form; a plain Log call gives 0.
    EXPECT_EQ(events[0].category, 1);
    EXPECT_EQ(events[0].eventId, 0x45010101u);
    EXPECT_EQ(events[0].source, "hxvelmorapi");
    EXPECT_TRUE(capture.DebugOutput().empty()) << "not verbose: nothing on the debugger output";
}

TEST(AppLogForms, PlainAndLocatedExpandArgumentsButCopyTheirPercentSignsLiterally) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    capture.log()->Log(LOG_WARNING, "agent said %s (%d)", "100%s %d %n", 7);
    const unsigned line = __LINE__ + 1;
    HX_LOG_AT(capture.log(), LOG_INFO, "CTest::Run", "got %s", "%x%s");

    const auto events = capture.Records();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "agent said 100%s %d %n (7)");
    EXPECT_EQ(events[0].category, 0);
    EXPECT_EQ(events[0].type, hxplat::kEventTypeWarning);
    // The macro passes only the file's own name, whatever folders the build used.
    EXPECT_EQ(events[1].text,
              "Function: CTest::Run (AppLogTest.cpp:" + std::to_string(line) + ")\n" + ThreadLine() + "got %x%s");
    EXPECT_EQ(events[1].type, hxplat::kEventTypeInformation);
}

TEST(AppLogForms, ReturnedCodeWithAndWithoutFormat) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    std::string systemText;
    ASSERT_TRUE(hxplat::SystemErrorText(13, systemText));

    capture.log()->LogReturnCode(LOG_ERROR, 13, true, "SHGetFolderPath", "KestrixUtils.cpp", 40,
                                 "CKestrixUtils::getDataPath", nullptr);
    capture.log()->LogReturnCode(LOG_WARNING, -5, false, "connect", "ApiIpcMgr.cpp", 7, "CApiIpcMgr::x", "peer %s",
                                 "a%sb");
    capture.log()->LogReturnCode(LOG_ERROR, 0, true, "op", "f", 1, "C::m", "after");

    const auto events = capture.Records();
    ASSERT_EQ(events.size(), 3u);
    const std::string head = "Function: CKestrixUtils::getDataPath (KestrixUtils.cpp:40)\n" + ThreadLine();
    EXPECT_EQ(events[0].text, head + "SHGetFolderPath returned code 13 - " + systemText);
    EXPECT_EQ(events[0].category, 1);
    EXPECT_EQ(events[1].text,
              "Function: CApiIpcMgr::x (ApiIpcMgr.cpp:7)\n" + ThreadLine() + "connect returned code -5\npeer a%sb");
    // Code 0 has an empty system text: only the separator remains.
    EXPECT_EQ(events[2].text, "Function: C::m (f:1)\n" + ThreadLine() + "op returned code 0 - \nafter");
}

// Two limits apply: 3071 characters for a finished text, and 2047 for the header together with the
// caller's format. The 5000 characters meet the first limit when passed as an argument and the
// second when used as the format.
TEST(AppLogForms, LongExpansionsAreCutAndStillWritten) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    const std::string huge(5000, 'x');
    capture.log()->Log(LOG_INFO, "%s", huge.c_str());
    capture.log()->LogAt(LOG_INFO, "f", 1, "C::m", "%s", huge.c_str());
    // A caller format longer than the header buffer is cut at the header's limit.
    // The format is built at run time on purpose and holds no conversion.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    capture.log()->LogAt(LOG_INFO, "f", 1, "C::m", huge.c_str());
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

    const auto events = capture.Records();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, std::string(3071, 'x'));
    EXPECT_EQ(events[1].text.size(), 3071u);
    EXPECT_EQ(events[1].text.back(), 'x');
    EXPECT_EQ(events[2].text.size(), 2047u);
}

TEST(AppLogForms, NullFormatsAreEmptyTexts) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    capture.log()->Log(LOG_INFO, nullptr);
    capture.log()->LogAt(LOG_INFO, nullptr, 3, nullptr, nullptr);
    const auto events = capture.Records();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "");
    EXPECT_EQ(events[1].text, "Function:  (:3)\n" + ThreadLine());
}

TEST(AppLogForms, SystemTextWithPercentDoesNotActAsConversion) {
    // The system text joins the header, which then serves as the format.
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    hxplat::testing::SetSystemErrorText(4242, "100%s full %d%");
    // If the percent signs of the system text were not kept literal, its %s would take "tail" and
    // the caller's own %s would find no argument.
    capture.log()->LogReturnCode(LOG_ERROR, 4242, true, "op", "f", 1, "C::m", "%s", "tail");
    capture.log()->LogReturnCode(LOG_ERROR, 999999, true, "op", "f", 1, "C::m", "%s", "tail");
    hxplat::testing::SetSystemErrorText(0, "");
    const auto events = capture.Records();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "Function: C::m (f:1)\n" + ThreadLine() + "op returned code 4242 - 100%s full %d%\ntail");
    EXPECT_EQ(events[1].text,
              "Function: C::m (f:1)\n" + ThreadLine() + "op returned code 999999 - UNKNOWN_WINDOWS_ERROR_CODE\ntail");
}

// One level with verbose logging on or off. Both counts are totals over the three calls the test
// makes, so a level that reaches an output gives 3 there.
struct LevelCase {
    int level;
    bool verbose;
    std::size_t events;
    std::size_t debugTexts;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << "level " << c.level << (c.verbose ? " verbose" : " quiet");
}

class AppLogLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(AppLogLevels, ReachTheOutputsTheirLevelAllows) {
    const LevelCase c = GetParam();
    ScopedTestLog capture(c.verbose ? ScopedTestLog::Verbose::On : ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    EXPECT_EQ(CAppLog::IsVerboseLogging(), c.verbose);
    capture.log()->Log(c.level, "plain %d", 1);
    capture.log()->LogAt(c.level, "f", 2, "C::m", "located %d", 2);
    capture.log()->LogReturnCode(c.level, 0, false, "op", "f", 3, "C::m", nullptr);
    EXPECT_EQ(capture.Records().size(), c.events);
    EXPECT_EQ(capture.DebugOutput().size(), c.debugTexts);
}

// In these rows event records depend on the level alone and debugger texts on the verbose setting
// alone: LOG_INFO gives three records either way, and level 5, which gives no records, still gives
// three debugger texts when verbose.
INSTANTIATE_TEST_SUITE_P(Table, AppLogLevels,
                         ::testing::Values(LevelCase{LOG_DEBUG, false, 0, 0}, LevelCase{LOG_DEBUG, true, 0, 3},
                                           LevelCase{LOG_INFO, false, 3, 0}, LevelCase{LOG_INFO, true, 3, 3},
                                           LevelCase{LOG_WARNING, true, 3, 3}, LevelCase{LOG_ERROR, false, 3, 0},
                                           LevelCase{5, true, 0, 3}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             // GoogleTest needs unique names made of letters and digits, so a
                             // second row with the same level and setting, or a row with a
                             // negative level, would not be accepted.
                             return "Level" + std::to_string(info.param.level) +
                                    (info.param.verbose ? "Verbose" : "Quiet");
                         });

// The logging macros build a message's arguments only when it is written: no
// log, or a debug message with verbose logging off, costs no argument work.
enum class MacroForm { Located, Plain, ReturnedCode, ThroughReference };

struct MacroCase {
    const char* name;
    MacroForm form;
    int level;
    bool verbose;
    bool logExists;
    bool evaluated;  // the argument was built, and the message written
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.name; }

class AppLogMacros : public ::testing::TestWithParam<MacroCase> {};

TEST_P(AppLogMacros, BuildArgumentsOnlyForAMessageThatIsWritten) {
    const MacroCase c = GetParam();
    ScopedTestLog capture(c.verbose ? ScopedTestLog::Verbose::On : ScopedTestLog::Verbose::Off, c.logExists);
    ASSERT_EQ(capture.log() != nullptr, c.logExists);
    int built = 0;
    const auto argument = [&built] {
        ++built;
        return std::string("dump");
    };
    switch (c.form) {
        case MacroForm::Located: HX_LOG(c.level, "CTest::Run", "got %s", argument().c_str()); break;
        case MacroForm::Plain: HX_LOG_PLAIN(c.level, "got %s", argument().c_str()); break;
        case MacroForm::ReturnedCode:
            HX_LOG_RETURN_CODE(c.level, 7, false, "op", "CTest::Run", "got %s", argument().c_str());
            break;
        case MacroForm::ThroughReference:
            if (capture.log() != nullptr) HX_LOG_AT(capture.log(), c.level, "CTest::Run", "got %s", argument().c_str());
            break;
    }
    EXPECT_EQ(built, c.evaluated ? 1 : 0);
    const std::size_t written = capture.Records().size() + capture.DebugOutput().size();
    EXPECT_EQ(written > 0, c.evaluated);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppLogMacros,
    ::testing::Values(MacroCase{"LocatedDebugQuiet", MacroForm::Located, LOG_DEBUG, false, true, false},
                      MacroCase{"LocatedDebugVerbose", MacroForm::Located, LOG_DEBUG, true, true, true},
                      MacroCase{"LocatedInfoQuiet", MacroForm::Located, LOG_INFO, false, true, true},
                      MacroCase{"LocatedErrorNoLog", MacroForm::Located, LOG_ERROR, false, false, false},
                      MacroCase{"PlainDebugQuiet", MacroForm::Plain, LOG_DEBUG, false, true, false},
                      MacroCase{"PlainDebugVerbose", MacroForm::Plain, LOG_DEBUG, true, true, true},
                      MacroCase{"PlainWarningQuiet", MacroForm::Plain, LOG_WARNING, false, true, true},
                      MacroCase{"PlainInfoNoLog", MacroForm::Plain, LOG_INFO, true, false, false},
                      MacroCase{"ReturnedCodeDebugQuiet", MacroForm::ReturnedCode, LOG_DEBUG, false, true, false},
                      MacroCase{"ReturnedCodeDebugVerbose", MacroForm::ReturnedCode, LOG_DEBUG, true, true, true},
                      MacroCase{"ReturnedCodeErrorQuiet", MacroForm::ReturnedCode, LOG_ERROR, false, true, true},
                      MacroCase{"ReferenceDebugQuiet", MacroForm::ThroughReference, LOG_DEBUG, false, true, false},
                      MacroCase{"ReferenceDebugVerbose", MacroForm::ThroughReference, LOG_DEBUG, true, true, true},
                      MacroCase{"ReferenceUnknownLevelVerbose", MacroForm::ThroughReference, 5, true, true, true}),
    [](const ::testing::TestParamInfo<MacroCase>& info) { return std::string(info.param.name); });

TEST(AppLogVerbose, DebugTextReachesDebuggerOutputUnchanged) {
    ScopedTestLog capture(ScopedTestLog::Verbose::On);
    ASSERT_NE(capture.log(), nullptr);
    capture.log()->Log(LOG_DEBUG, "bytes %u", 5u);
    EXPECT_EQ(capture.DebugOutput(), std::vector<std::string>{"bytes 5"});
    EXPECT_TRUE(capture.Records().empty());
}

TEST(AppLogVerbose, MarkerMustBeARegularFile) {
    struct Case {
        const char* name;
        void (*prepare)(const hxtest::ScopedAppData&);
        bool verbose;
    } cases[] = {
        {"absent", [](const hxtest::ScopedAppData&) {}, false},
        {"folder", [](const hxtest::ScopedAppData& d) { d.CreateMarkerFolder(); }, false},
        {"file", [](const hxtest::ScopedAppData& d) { d.CreateMarkerFile(); }, true},
        // The status query itself fails (too many symbolic links): the log is
        // still made, quietly.
        {"unreadable",
         [](const hxtest::ScopedAppData& d) {
             const auto marker = d.profile() / CAppLog::kMarkerFileName;
             boost::filesystem::create_symlink(marker, marker);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
        c.prepare(capture.appData());
        CAppLog* log = nullptr;
        ASSERT_TRUE(CAppLog::createSingletonInstance(log));
        EXPECT_EQ(CAppLog::IsVerboseLogging(), c.verbose);
        // The macros' lock-free test before they take the log agrees with it.
        EXPECT_EQ(CAppLog::DebugWritten(), c.verbose);
        CAppLog::releaseInstance(log);
        EXPECT_FALSE(CAppLog::DebugWritten()) << "no log, no debug record";
    }
}

// Creation gives the caller one reference and each smart pointer holds another. The log is
// destroyed when the last one goes, and only then can a new one be created.
TEST(AppLogSingleton, LifeCycle) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
    EXPECT_EQ(CAppLog::getInstance(), nullptr);
    EXPECT_FALSE(CAppLog::IsVerboseLogging());

    CAppLog* first = nullptr;
    ASSERT_TRUE(CAppLog::createSingletonInstance(first));
    ASSERT_NE(first, nullptr);

    // A non-null start value shows that a refused creation sets the pointer to null.
    CAppLog* second = reinterpret_cast<CAppLog*>(0x1);
    EXPECT_FALSE(CAppLog::createSingletonInstance(second));
    EXPECT_EQ(second, nullptr);

    {
        CInstanceSmartPtr<CAppLog> ref;
        EXPECT_EQ(ref.get(), first);
        // The creation's reference goes; the smart pointer's keeps the log alive.
        CAppLog::releaseInstance(first);
        CInstanceSmartPtr<CAppLog> again;
        EXPECT_EQ(again.get(), first);
        CAppLog* refused = nullptr;
        EXPECT_FALSE(CAppLog::createSingletonInstance(refused));
    }
    EXPECT_EQ(CAppLog::getInstance(), nullptr) << "last reference gone: log destroyed";
    CInstanceSmartPtr<CAppLog> none;
    EXPECT_EQ(none.get(), nullptr);

    CAppLog* fresh = nullptr;
    ASSERT_TRUE(CAppLog::createSingletonInstance(fresh));
    CAppLog::releaseInstance(reinterpret_cast<CAppLog*>(0x10));  // foreign pointer: ignored
    CAppLog::releaseInstance(nullptr);
    // If either ignored release had dropped the only reference, this would not find the log.
    CInstanceSmartPtr<CAppLog> still;
    EXPECT_EQ(still.get(), fresh);
    // The log itself goes at the end of the test, when still is destroyed. That happens before
    // capture goes, because locals are destroyed in reverse order.
    CAppLog::releaseInstance(fresh);
}

TEST(AppLogSingleton, NoLogWhenTheEventSourceCannotBeRegistered) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
    hxplat::testing::SetEventSourceFailure(5);
    CAppLog* log = reinterpret_cast<CAppLog*>(0x1);
    EXPECT_FALSE(CAppLog::createSingletonInstance(log));
    // The failure setting is global and would also stop the later creation.
    hxplat::testing::SetEventSourceFailure(0);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(CAppLog::getInstance(), nullptr);
    // With no event source to write to, the reason goes to the debugger output even though verbose
    // logging is off.
    EXPECT_EQ(capture.DebugOutput(), std::vector<std::string>{"RegisterEventSourceA failed - 5"});

    ASSERT_TRUE(CAppLog::createSingletonInstance(log)) << "a later creation succeeds";
    CAppLog::releaseInstance(log);
}

TEST(AppLogSingleton, NoLogWhenTheProfileFolderIsUnknown) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
    hxplat::testing::SetCommonAppDataFailure(2);
    CAppLog* log = nullptr;
    EXPECT_FALSE(CAppLog::createSingletonInstance(log));
    hxplat::testing::SetCommonAppDataFailure(0);
    EXPECT_EQ(log, nullptr);
    EXPECT_TRUE(capture.Records().empty()) << "the failure messages find no log";
    // Unlike the event source failure, this one leaves nothing on the debugger output; the false
    // result and the null pointer are the only signs.
    EXPECT_TRUE(capture.DebugOutput().empty());
}
