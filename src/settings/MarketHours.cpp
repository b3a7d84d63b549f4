#include "settings/MarketHours.h"

#include <cmath>

#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"

namespace quillex::settings {
namespace {

using platform::NewYorkTime;

// Whole seconds of a time the calendar can place; false for NaN, infinities and times far
// outside any candle history (the conversion would be undefined).
inline bool wholeSeconds(double t, std::int64_t& out) {
    if (!(t > -6.2e10 && t < 2.5e11)) return false;
    out = static_cast<std::int64_t>(std::floor(t));
    return true;
}

void appendMinuteOfDay(std::string& out, std::int64_t m) {
    m %= 1440;
    if (m < 0) m += 1440;
    const auto hours = static_cast<int>(m / 60);
    const auto minutes = static_cast<int>(m % 60);
    out += std::to_string(hours);
    out += ':';
    out += static_cast<char>('0' + minutes / 10);
    out += static_cast<char>('0' + minutes % 10);
}

}  // namespace

bool isRegularMarketHoursNewYork(double date) {
    std::int64_t s = 0;
    if (!wholeSeconds(date, s)) return false;
    return platform::isWeekdayRegularSession(s);
}

bool isSameNewYorkDay(double a, double b) {
    std::int64_t sa = 0, sb = 0;
    if (!wholeSeconds(a, sa) || !wholeSeconds(b, sb)) return false;
    return NewYorkTime::dayNumber(sa) == NewYorkTime::dayNumber(sb);
}

bool isWithinTradingHoursWindow(double date, std::int64_t startMinutes, std::int64_t endMinutes) {
    if (startMinutes == endMinutes) return true;
    std::int64_t s = 0;
    // A time without a calendar position counts as minute 0, like a missing component.
    const std::int64_t t = wholeSeconds(date, s) ? NewYorkTime::minuteOfDay(s) : 0;
    if (startMinutes < endMinutes) return t >= startMinutes && t < endMinutes;
    return t >= startMinutes || t < endMinutes;
}

std::string tradingHoursRangeLabel(std::int64_t startMinutes, std::int64_t endMinutes) {
    std::string text;
    appendMinuteOfDay(text, startMinutes);
    text += "\u2013";
    appendMinuteOfDay(text, endMinutes);
    text += " ET";
    return text;
}

}  // namespace quillex::settings
