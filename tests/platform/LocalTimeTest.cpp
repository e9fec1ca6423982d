// The platform layer's clock and local-time conversion: 64-bit on every target,
// reentrant, and a clear "no" for a time the run-time cannot break down.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), independent of
// any run-time: the reference the broken-down times are checked against.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The broken-down local time read back as seconds since 1970 of that wall clock;
// its distance from t is the zone's offset then, which no zone puts beyond 26 hours.
std::int64_t WallClockSeconds(const std::tm& local) {
    return DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)) *
               86400 +
           local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

constexpr std::int64_t kMaxZoneOffset = 26 * 3600;

struct TimeCase {
    const char* name;
    std::int64_t t;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class RepresentableTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(RepresentableTime, BreaksDownToItsOwnWallClock) {
    const std::int64_t t = GetParam().t;
    std::tm local{};
    ASSERT_TRUE(hxplat::LocalTime(t, local));
    const std::int64_t offset = WallClockSeconds(local) - t;
    EXPECT_LE(offset, kMaxZoneOffset);
    EXPECT_GE(offset, -kMaxZoneOffset);
    EXPECT_GE(local.tm_wday, 0);
    EXPECT_LE(local.tm_wday, 6);
    // The day of the week follows from the date: 1970-01-01 was a Thursday.
    const std::int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                            static_cast<unsigned>(local.tm_mday));
    EXPECT_EQ(local.tm_wday, static_cast<int>(((days % 7) + 7 + 4) % 7));
}

// A day after 1970 (every zone's local time is then in 1970), the last second
// a 32-bit count holds, the first one past it, a time in 2100, and a day before
// the end of the year 3000, the last year every run-time supports.
INSTANTIATE_TEST_SUITE_P(Table, RepresentableTime,
                         ::testing::Values(TimeCase{"DayAfterTheEpoch", 86400}, TimeCase{"Last32BitSecond", 2147483647},
                                           TimeCase{"First64BitSecond", 2147483648}, TimeCase{"Year2100", 4102444800},
                                           TimeCase{"LateInTheYear3000", 32535129599}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST(LocalTime, AfterThirtyTwoBitsTheDateIsRight) {
    // 2100-01-01T00:00:00Z is 2099-12-31 or 2100-01-01 wherever one is.
    std::tm local{};
    ASSERT_TRUE(hxplat::LocalTime(4102444800, local));
    const bool newYearsEve = local.tm_year == 199 && local.tm_mon == 11 && local.tm_mday == 31;
    const bool newYear = local.tm_year == 200 && local.tm_mon == 0 && local.tm_mday == 1;
    EXPECT_TRUE(newYearsEve || newYear) << local.tm_year << "-" << local.tm_mon << "-" << local.tm_mday;
}

TEST(LocalTime, AnUnrepresentableTimeIsRefusedAndLeavesTheRecordAlone) {
    std::tm local{};
    local.tm_year = 12345;
    local.tm_mday = 17;
    EXPECT_FALSE(hxplat::LocalTime(std::numeric_limits<std::int64_t>::max(), local));
    EXPECT_FALSE(hxplat::LocalTime(std::numeric_limits<std::int64_t>::min(), local));
    EXPECT_EQ(local.tm_year, 12345);
    EXPECT_EQ(local.tm_mday, 17);
}

TEST(LocalTime, TwoThreadsEachGetTheirOwnResult) {
    std::tm reference[2] = {};
    const std::int64_t times[2] = {86400, 4102444800};
    ASSERT_TRUE(hxplat::LocalTime(times[0], reference[0]));
    ASSERT_TRUE(hxplat::LocalTime(times[1], reference[1]));
    int mismatches[2] = {0, 0};
    auto convert = [&](int which) {
        for (int i = 0; i < 20000; ++i) {
            std::tm local{};
            if (!hxplat::LocalTime(times[which], local) || local.tm_year != reference[which].tm_year ||
                local.tm_yday != reference[which].tm_yday || local.tm_hour != reference[which].tm_hour) {
                ++mismatches[which];
            }
        }
    };
    std::thread other(convert, 1);
    convert(0);
    other.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

TEST(CurrentTime, IsTheSystemClockInSeconds) {
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t now = hxplat::CurrentTime();
    const auto after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // One second either way: the two clocks may round at different moments.
    EXPECT_GE(now, static_cast<std::int64_t>(before) - 1);
    EXPECT_LE(now, static_cast<std::int64_t>(after) + 1);
    std::tm local{};
    EXPECT_TRUE(hxplat::LocalTime(now, local));
    EXPECT_GE(local.tm_year, 126) << "not before this code was written";
}

}  // namespace
