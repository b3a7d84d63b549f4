#pragma once
// Zone-free calendar arithmetic on day numbers (days since 1970-01-01, proleptic Gregorian):
// the one home of the date conversions, month lengths, weekdays and month steps that the New
// York and local-zone calendars build on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

inline constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilDate {
    int year;
    unsigned month;  // 1–12
    unsigned day;    // 1–31
};

// Division rounding towards negative infinity (b > 0).
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Seconds since 1970-01-01 00:00 on some clock (UTC or a wall clock) as the day number and
// the seconds into that day (0–86399).
struct DayAndSecond {
    std::int64_t day;
    std::int64_t second;
};
constexpr DayAndSecond splitDays(std::int64_t seconds) {
    const std::int64_t day = floorDiv(seconds, kSecondsPerDay);
    return {day, seconds - day * kSecondsPerDay};
}

CivilDate civilFromDays(std::int64_t days);
std::int64_t daysFromCivil(int year, unsigned month, unsigned day);
inline std::int64_t daysFromCivil(const CivilDate& date) {
    return daysFromCivil(date.year, date.month, date.day);
}

constexpr bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
inline constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days in a month (1–12) of a year.
constexpr unsigned daysInMonth(int year, unsigned month) {
    return month == 2 && isLeapYear(year) ? 29 : kDaysInMonth[month - 1];
}

// Weekdays in the calendar convention: 1 = Sunday … 7 = Saturday.
inline constexpr int kSunday = 1;
inline constexpr int kMonday = 2;
inline constexpr int kThursday = 5;
inline constexpr int kFriday = 6;
inline constexpr int kSaturday = 7;
constexpr int weekdayOfDay(std::int64_t dayNumber) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7) + 1;
}

// The date `months` calendar months later (earlier when negative), the day clamped to the end
// of a shorter month (31 January + 1 month → 28 or 29 February). The year is not checked:
// callers bound it to the range they can place. |months| stays below 2^31. Inline: the
// entry-spacing and minimum-hold rules step months on replay steps near a month's end.
constexpr CivilDate addingMonths(const CivilDate& date, std::int64_t months) {
    const std::int64_t index =
        static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
    const auto year = static_cast<int>(floorDiv(index, 12));
    const auto month = static_cast<unsigned>(index - static_cast<std::int64_t>(year) * 12 + 1);
    const unsigned last = daysInMonth(year, month);
    return {year, month, date.day < last ? date.day : last};
}

// "2024-03-15"; a year outside 0–9999 is written as a plain integer ("-1-01-05", "10000-…").
std::string isoDateText(const CivilDate& date);
// The day number of a strict "yyyy-MM-dd" text naming a real date; nothing otherwise.
std::optional<std::int64_t> dayNumberOfIsoDate(std::string_view text);

}  // namespace quillex::platform
