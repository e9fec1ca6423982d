#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "log/KestrixUtils.h"
#include "support/LogCapture.h"

TEST(KestrixUtils, FoldersBelowTheCommonApplicationDataFolder) {
    hxtest::ScopedAppData appData;
    const std::string root = appData.root().string();
    std::string data = "stale";
    std::string profile = "stale";
    ASSERT_TRUE(CKestrixUtils::getDataPath(data));
    ASSERT_TRUE(CKestrixUtils::GetProfilePath(profile));
    EXPECT_EQ(data, root + "/Corvath/Halvex Client");
    EXPECT_EQ(profile, root + "/Corvath/Halvex Client/Velmor");
}

TEST(KestrixUtils, NonAsciiFolderNamesStayUtf8AndFindTheMarker) {
    hxtest::ScopedAppData outer;
    const auto root = outer.root() / "Donn\xC3\xA9" "es";
    boost::filesystem::create_directories(root / "Corvath" / "Halvex Client" / "Velmor");
    setenv("HX_COMMON_APPDATA", root.string().c_str(), 1);
    std::ofstream(root / "Corvath" / "Halvex Client" / "Velmor" / "verbose_logging").put('\n');

    std::string profile;
    ASSERT_TRUE(CKestrixUtils::GetProfilePath(profile));
    EXPECT_EQ(profile, root.string() + "/Corvath/Halvex Client/Velmor");

    hxplat::testing::StartRecording();
    CAppLog* log = nullptr;
    ASSERT_TRUE(CAppLog::createSingletonInstance(log));
    EXPECT_TRUE(CAppLog::IsVerboseLogging());
    CAppLog::releaseInstance(log);
    hxplat::testing::StopRecording();
}

TEST(KestrixUtils, FailureEmptiesThePathsAndLogsWhenALogExists) {
    hxtest::LogCapture capture;
    ASSERT_NE(capture.log(), nullptr);
    hxplat::testing::SetCommonAppDataFailure(13);
    std::string data = "stale";
    std::string profile = "stale";
    EXPECT_FALSE(CKestrixUtils::getDataPath(data));
    EXPECT_FALSE(CKestrixUtils::GetProfilePath(profile));
    hxplat::testing::SetCommonAppDataFailure(0);
    EXPECT_EQ(data, "");
    EXPECT_EQ(profile, "");

    std::string systemText;
    ASSERT_TRUE(hxplat::SystemErrorText(13, systemText));
    const auto events = capture.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].text.find("Function: CKestrixUtils::getDataPath (KestrixUtils.cpp:"), std::string::npos);
    EXPECT_NE(events[0].text.find("\nSHGetFolderPath returned code 13 - " + systemText), std::string::npos);
    EXPECT_NE(events[2].text.find("Function: CKestrixUtils::GetProfilePath (KestrixUtils.cpp:"), std::string::npos);
    EXPECT_NE(events[2].text.find("\nfailed to get Halvex data directory"), std::string::npos);
    EXPECT_EQ(events[2].type, hxplat::kEventTypeError);
}
