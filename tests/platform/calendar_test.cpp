// The platform calendars without a zone: month steps, the split of seconds into days, and the
// US market's holidays and its last closed session.
#include <gtest/gtest.h>

#include "platform/CivilCalendar.h"
#include "platform/MarketCalendar.h"

using namespace quillex::platform;

TEST(CivilCalendar, MonthStepsClampTheDayAndCrossYears) {
    struct Case {
        CivilDate from;
        std::int64_t months;
        CivilDate expected;
    };
    const Case cases[] = {
        {{2024, 1, 31}, 1, {2024, 2, 29}},  // leap February
        {{2023, 1, 31}, 1, {2023, 2, 28}},
        {{1900, 3, 31}, -1, {1900, 2, 28}},  // a century that is not a leap year
        {{2000, 3, 30}, -1, {2000, 2, 29}},  // one that is
        {{2024, 12, 15}, 1, {2025, 1, 15}},
        {{2024, 1, 15}, -1, {2023, 12, 15}},
        {{2024, 5, 31}, -122, {2014, 3, 31}},
        {{2024, 8, 31}, -122, {2014, 6, 30}},
        {{1, 1, 1}, -1, {0, 12, 1}},  // below year 1: callers check the range
        {{-1, 1, 10}, -13, {-3, 12, 10}},
    };
    for (const auto& c : cases) {
        const CivilDate got = addingMonths(c.from, c.months);
        EXPECT_EQ(got.year, c.expected.year)
            << c.from.year << "-" << c.from.month << " " << c.months;
        EXPECT_EQ(got.month, c.expected.month)
            << c.from.year << "-" << c.from.month << " " << c.months;
        EXPECT_EQ(got.day, c.expected.day) << c.from.year << "-" << c.from.month << " " << c.months;
    }
}

TEST(CivilCalendar, SecondsSplitIntoDaysRoundingDown) {
    EXPECT_EQ(splitDays(0).day, 0);
    EXPECT_EQ(splitDays(86399).second, 86399);
    EXPECT_EQ(splitDays(-1).day, -1);
    EXPECT_EQ(splitDays(-1).second, 86399);
    EXPECT_EQ(splitDays(-86400).day, -1);
    EXPECT_EQ(splitDays(-86400).second, 0);
    EXPECT_EQ(weekdayOfDay(0), kThursday);
    EXPECT_EQ(weekdayOfDay(-4), kSunday);
}

TEST(MarketCalendar, UsualFullDayHolidays) {
    const std::pair<CivilDate, bool> cases[] = {
        {{2024, 1, 1}, true},
        {{2023, 1, 2}, true},     // New Year, Sunday observed Monday
        {{2021, 12, 31}, false},  // Saturday New Year is not made up
        {{2024, 1, 15}, true},
        {{2024, 2, 19}, true},  // MLK, Washington's Birthday
        {{2024, 3, 29}, true},
        {{2019, 4, 19}, true},  // Good Friday
        {{2024, 5, 27}, true},
        {{2021, 6, 18}, false},  // Memorial Day; Juneteenth not before 2022
        {{2022, 6, 20}, true},
        {{2023, 6, 19}, true},  // Juneteenth observed, and on the day
        {{2020, 7, 3}, true},
        {{2021, 7, 5}, true},  // Independence Day observed
        {{2024, 7, 5}, false},
        {{2024, 9, 2}, true},  // a normal Friday; Labor Day
        {{2024, 11, 28}, true},
        {{2024, 11, 29}, false},  // Thanksgiving; the half day trades
        {{2022, 12, 26}, true},
        {{2021, 12, 24}, true},  // Christmas observed both ways
        {{2024, 12, 24}, false},
    };
    for (const auto& [date, holiday] : cases)
        EXPECT_EQ(isUsMarketHoliday(date), holiday)
            << date.year << "-" << date.month << "-" << date.day;
    EXPECT_FALSE(isUsTradingDay({2024, 3, 30}));  // Saturday
    EXPECT_TRUE(isUsTradingDay({2024, 3, 28}));
}

TEST(MarketCalendar, LastSessionClosedByAnInstant) {
    auto utc = [](CivilDate d, int hour, int minute) {
        return daysFromCivil(d) * kSecondsPerDay + hour * 3600 + minute * 60;
    };
    auto newYork = [](CivilDate d, int hour, int minute) {
        return NewYorkTime::fromLocal(d.year, d.month, d.day, hour, minute);
    };
    struct Case {
        std::int64_t at;
        CivilDate session;
        const char* what;
    };
    const Case cases[] = {
        {utc({2026, 12, 17}, 7, 56), {2026, 12, 16}, "a Thursday morning in UTC: the day before"},
        {utc({2026, 12, 17}, 20, 57), {2026, 12, 16}, "after 16:00 UTC, still in session (EST)"},
        {utc({2026, 12, 17}, 21, 0), {2026, 12, 17}, "exactly at the close (EST)"},
        {utc({2024, 7, 8}, 19, 59), {2024, 7, 5}, "a minute before the close (EDT), Monday"},
        {utc({2024, 7, 8}, 20, 0), {2024, 7, 8}, "at the close (EDT)"},
        {newYork({2024, 12, 2}, 10, 0), {2024, 11, 29}, "Monday in session: the half day before"},
        {newYork({2024, 3, 30}, 12, 0), {2024, 3, 28}, "Saturday after Good Friday"},
        {newYork({2024, 1, 16}, 9, 0), {2024, 1, 12}, "Tuesday morning after a Monday holiday"},
        {newYork({2024, 1, 1}, 23, 59), {2023, 12, 29}, "New Year's Day, late"},
    };
    for (const auto& c : cases) {
        const CivilDate got = lastRegularSessionClosedBy(c.at);
        EXPECT_EQ(daysFromCivil(got), daysFromCivil(c.session))
            << c.what << ": got " << isoDateText(got);
        EXPECT_LE(regularSessionClose(got), c.at) << c.what;
    }
}
