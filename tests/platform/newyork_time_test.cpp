// New York calendar figures agree with the C library's zone handling (which also reads the
// tz files' rule for years past 2037) through every DST change 2000–2040.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/NewYorkTime.h"

using namespace quillex::platform;

TEST(NewYorkTime, AgreesWithTzDatabaseAtQuarterHourSteps) {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    const std::int64_t start = daysFromCivil(2000, 1, 1) * 86400;
    const std::int64_t end = daysFromCivil(2040, 12, 31) * 86400;
    int transitionsSeen = 0;
    int lastOffset = NewYorkTime::offsetSeconds(start);
    std::int64_t mismatches = 0;
    for (std::int64_t t = start; t < end; t += 900) {
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        ::localtime_r(&tt, &tm);
        const int expectedMinute = tm.tm_hour * 60 + tm.tm_min;
        const int expectedWeekday = tm.tm_wday + 1;
        const int expectedKey = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
        if (NewYorkTime::minuteOfDay(t) != expectedMinute ||
            NewYorkTime::weekday(t) != expectedWeekday || NewYorkTime::dayKey(t) != expectedKey) {
            if (++mismatches < 5) ADD_FAILURE() << "mismatch at " << t;
        }
        const int offset = NewYorkTime::offsetSeconds(t);
        if (offset != lastOffset) ++transitionsSeen;
        lastOffset = offset;
    }
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(transitionsSeen, 82);  // two changes a year for 41 years
}

TEST(NewYorkTime, WallTimesAroundTheChanges) {
    // 2024-03-10 02:30 does not exist (clocks jump 02:00 → 03:00): it maps forward.
    const auto skipped = NewYorkTime::fromLocal(2024, 3, 10, 2, 30);
    EXPECT_EQ(NewYorkTime::minuteOfDay(skipped), 3 * 60 + 30);
    // 2024-11-03 01:30 happens twice: the first (summer time) is chosen.
    const auto repeated = NewYorkTime::fromLocal(2024, 11, 3, 1, 30);
    EXPECT_EQ(NewYorkTime::offsetSeconds(repeated), -14400);
    // Opening bell in winter and in summer.
    EXPECT_EQ(NewYorkTime::fromLocal(2024, 1, 2, 9, 30), 1704205800);
    EXPECT_EQ(NewYorkTime::fromLocal(2024, 7, 1, 9, 30), 1719840600);
    EXPECT_EQ(NewYorkTime::startOfDay(1719840600), NewYorkTime::fromLocal(2024, 7, 1, 0, 0));
    EXPECT_EQ(NewYorkTime::weekday(1719840600), 2);  // a Monday
    // Before 1970 and outside the table the figures still hold.
    EXPECT_EQ(NewYorkTime::dayKey(NewYorkTime::fromLocal(1969, 12, 31, 23, 59)), 19691231);
    EXPECT_EQ(NewYorkTime::dayKey(NewYorkTime::fromLocal(2150, 6, 1, 12, 0)), 21500601);
}
