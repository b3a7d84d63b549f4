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
// Days in a month (1–12) of a year.
constexpr unsigned daysInMonth(int year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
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
// callers bound it to the range they can place. |months| stays below 2^31.
CivilDate addingMonths(const CivilDate& date, std::int64_t months);

// "2024-03-15"; a year outside 0–9999 is written as a plain integer ("-1-01-05", "10000-…").
std::string isoDateText(const CivilDate& date);
// The day number of a strict "yyyy-MM-dd" text naming a real date; nothing otherwise.
std::optional<std::int64_t> dayNumberOfIsoDate(std::string_view text);

}  // namespace quillex::platform
