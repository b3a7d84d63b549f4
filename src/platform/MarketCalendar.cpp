#include "platform/MarketCalendar.h"

namespace quillex::platform {
namespace {

// The n-th (1-based) given weekday of a month; n = -1 for the last one.
std::int64_t nthWeekday(int year, unsigned month, int weekday, int n) {
    if (n > 0) {
        std::int64_t first = daysFromCivil(year, month, 1);
        int offset = (weekday - weekdayOfDay(first) + 7) % 7;
        return first + offset + 7 * (n - 1);
    }
    unsigned nextMonth = month == 12 ? 1 : month + 1;
    int nextYear = month == 12 ? year + 1 : year;
    std::int64_t last = daysFromCivil(nextYear, nextMonth, 1) - 1;
    int back = (weekdayOfDay(last) - weekday + 7) % 7;
    return last - back;
}

std::int64_t easterSunday(int year) {
    // Anonymous Gregorian computus.
    int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    int month = (h + l - 7 * m + 114) / 31;
    int day = ((h + l - 7 * m + 114) % 31) + 1;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// A fixed-date holiday moved off the weekend: Saturday to Friday, Sunday to Monday.
std::int64_t observed(std::int64_t day) {
    int w = weekdayOfDay(day);
    if (w == kSaturday) return day - 1;
    if (w == kSunday) return day + 1;
    return day;
}

}  // namespace

std::int64_t regularSessionOpen(const CivilDate& date) {
    return NewYorkTime::fromLocal(date.year, date.month, date.day, kRegularOpenMinute / 60,
                                  kRegularOpenMinute % 60);
}

std::int64_t regularSessionClose(const CivilDate& date) {
    return NewYorkTime::fromLocal(date.year, date.month, date.day, kRegularCloseMinute / 60,
                                  kRegularCloseMinute % 60);
}

bool isUsMarketHoliday(const CivilDate& date) {
    const int y = date.year;
    const std::int64_t day = daysFromCivil(date);
    // New Year's Day: a Sunday moves to Monday; a Saturday is not made up on the Friday before.
    std::int64_t newYear = daysFromCivil(y, 1, 1);
    if (weekdayOfDay(newYear) != kSaturday && observed(newYear) == day) return true;
    if (day == nthWeekday(y, 1, kMonday, 3)) return true;   // Martin Luther King Jr. Day
    if (day == nthWeekday(y, 2, kMonday, 3)) return true;   // Washington's Birthday
    if (day == easterSunday(y) - 2) return true;            // Good Friday
    if (day == nthWeekday(y, 5, kMonday, -1)) return true;  // Memorial Day
    if (y >= 2022 && day == observed(daysFromCivil(y, 6, 19))) return true;  // Juneteenth
    if (day == observed(daysFromCivil(y, 7, 4))) return true;                // Independence Day
    if (day == nthWeekday(y, 9, kMonday, 1)) return true;                    // Labor Day
    if (day == nthWeekday(y, 11, kThursday, 4)) return true;                 // Thanksgiving
    if (day == observed(daysFromCivil(y, 12, 25))) return true;              // Christmas
    return false;
}

bool isUsTradingDay(const CivilDate& date) {
    const int w = weekdayOfDay(daysFromCivil(date));
    return w >= kMonday && w <= kFriday && !isUsMarketHoliday(date);
}

CivilDate lastRegularSessionClosedBy(std::int64_t unixSeconds) {
    // At most a long weekend and a holiday back, so the walk is short.
    for (std::int64_t day = NewYorkTime::dayNumber(unixSeconds);; --day) {
        const CivilDate date = civilFromDays(day);
        if (isUsTradingDay(date) && regularSessionClose(date) <= unixSeconds) return date;
    }
}

}  // namespace quillex::platform
