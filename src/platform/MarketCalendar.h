#pragma once
// The US stock market's calendar: the regular session in New York time and the full-day
// holidays of the New York exchanges.
#include <cstdint>

#include "platform/CivilCalendar.h"
#include "platform/NewYorkTime.h"

namespace quillex::platform {

// The regular session in New York minutes of the day: 09:30 inclusive to 16:00 exclusive.
inline constexpr int kRegularOpenMinute = 9 * 60 + 30;
inline constexpr int kRegularCloseMinute = 16 * 60;
inline constexpr int kRegularSessionMinutes = kRegularCloseMinute - kRegularOpenMinute;

constexpr bool isRegularSessionMinute(std::int64_t minuteOfDay) {
    return minuteOfDay >= kRegularOpenMinute && minuteOfDay < kRegularCloseMinute;
}

// Monday to Friday within the regular session, New York time; holidays are not consulted.
// Inline with one offset look-up for both the weekday and the minute: replays ask every step.
inline bool isWeekdayRegularSession(std::int64_t unixSeconds) {
    const auto [day, second] = splitDays(unixSeconds + NewYorkTime::offsetSeconds(unixSeconds));
    const int weekday = weekdayOfDay(day);
    return weekday >= kMonday && weekday <= kFriday && isRegularSessionMinute(second / 60);
}

// The instants the regular session opens and closes on a New York date.
std::int64_t regularSessionOpen(const CivilDate& date);
std::int64_t regularSessionClose(const CivilDate& date);

// Whether the New York exchanges are closed all day on that date for a holiday (New Year's
// Day, Martin Luther King Jr. Day, Washington's Birthday, Good Friday, Memorial Day,
// Juneteenth from 2022, Independence Day, Labor Day, Thanksgiving, Christmas; Saturday
// holidays observed the Friday before except New Year's Day, Sunday ones the Monday after).
bool isUsMarketHoliday(const CivilDate& date);
// A weekday that is not a market holiday.
bool isUsTradingDay(const CivilDate& date);

// The New York date of the last regular session that had closed by the instant (its close at
// or before it): a session still open or not yet begun does not count.
CivilDate lastRegularSessionClosedBy(std::int64_t unixSeconds);

}  // namespace quillex::platform
