#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <string>

#include <gtest/gtest.h>

#include "KestrixUtilsTestOs.h"
#include "log/AppLog.h"
#include "log/KestrixUtils.h"
#include "support/TestLog.h"

namespace {

const std::string kSep(1, hxplat::kPathSeparator);

}  // namespace

TEST(KestrixUtils, FoldersBelowTheCommonApplicationDataFolder) {
    hxtest::ScopedAppData appData;
    const std::string root = appData.root().string();
    // The old content shows that the path replaces what the string held and is not appended to it.
    std::string data = "stale";
    std::string profile = "stale";
    ASSERT_TRUE(CKestrixUtils::getDataPath(data));
    ASSERT_TRUE(CKestrixUtils::GetProfilePath(profile));
    EXPECT_EQ(data, root + kSep + "Corvath" + kSep + "Halvex Client");
    EXPECT_EQ(profile, root + kSep + "Corvath" + kSep + "Halvex Client" + kSep + "Velmor");
}

TEST(KestrixUtils, TheSystemsFolderWhenNoneIsNamed) {
    std::string expected;
    ASSERT_TRUE(hxtest::ExpectedCommonAppDataFolder(expected));
    std::string data;
    ASSERT_TRUE(CKestrixUtils::getDataPath(data));
    EXPECT_EQ(data, expected + kSep + "Corvath" + kSep + "Halvex Client");
}

TEST(KestrixUtils, NonAsciiFolderNamesStayUtf8AndFindTheMarker) {
    hxtest::ScopedAppData outer;
    // The folder is made under its name in the system's own encoding, so the log
    // finds the marker only if its UTF-8 path converts back correctly.
    const auto folder = outer.root() / hxtest::NonAsciiFolderName() / "Corvath" / "Halvex Client" / "Velmor";
    boost::filesystem::create_directories(folder);
    boost::filesystem::ofstream(folder / "verbose_logging").put('\n');
    const std::string root = outer.root().string() + kSep +
                             "Donn\xC3\xA9"
                             "es";
    const std::string profileUtf8 = root + kSep + "Corvath" + kSep + "Halvex Client" + kSep + "Velmor";
    hxplat::testing::SetCommonAppDataFolder(root);

    std::string profile;
    ASSERT_TRUE(CKestrixUtils::GetProfilePath(profile));
    EXPECT_EQ(profile, profileUtf8);

    hxplat::testing::StartRecording();
    CAppLog* log = nullptr;
    ASSERT_TRUE(CAppLog::createSingletonInstance(log));
    EXPECT_TRUE(CAppLog::IsVerboseLogging());
    CAppLog::releaseInstance(log);
    hxplat::testing::StopRecording();
}

TEST(KestrixUtils, FailureEmptiesThePathsAndLogsWhenALogExists) {
    hxtest::ScopedTestLog capture(hxtest::ScopedTestLog::Verbose::Off);
    ASSERT_NE(capture.log(), nullptr);
    hxplat::testing::SetCommonAppDataFailure(13);
    std::string data = "stale";
    std::string profile = "stale";
    EXPECT_FALSE(CKestrixUtils::getDataPath(data));
    EXPECT_FALSE(CKestrixUtils::GetProfilePath(profile));
    // Cleared before the ASSERT checks below, which leave the test at once when they fail and
    // would otherwise leave the setting on.
    hxplat::testing::SetCommonAppDataFailure(0);
    EXPECT_EQ(data, "");
    EXPECT_EQ(profile, "");

    std::string systemText;
    ASSERT_TRUE(hxplat::SystemErrorText(13, systemText));
    const auto events = capture.Records();
    // The direct getDataPath call gives one record and GetProfilePath two, the last of them its
    // own message about the missing data directory.
    ASSERT_EQ(events.size(), 3u);
    // The match stops before the line number, so edits to KestrixUtils.cpp do not break it.
    EXPECT_NE(events[0].text.find("Function: CKestrixUtils::getDataPath (KestrixUtils.cpp:"), std::string::npos);
    EXPECT_NE(events[0].text.find("\nSHGetFolderPath returned code 13 - " + systemText), std::string::npos);
    EXPECT_NE(events[2].text.find("Function: CKestrixUtils::GetProfilePath (KestrixUtils.cpp:"), std::string::npos);
    EXPECT_NE(events[2].text.find("\nfailed to get Halvex data directory"), std::string::npos);
    EXPECT_EQ(events[2].type, hxplat::kEventTypeError);
}
