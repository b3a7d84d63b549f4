/*
 * Maps an instant to a numbered month or quarter of the local calendar, and such a number to its
 * key text. A time is floored to whole seconds, turned into a local date and folded into one
 * integer; the local midnights that start this number and the next one bound the span.
 * Neighbouring spans therefore share an instant, which belongs to the later one.
 */
#include "capital/CompoundingPeriodKey.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/CivilCalendar.h"
#include "platform/LocalCalendar.h"

namespace quillex::capital {

namespace {

using platform::LocalCalendar;
using settings::BacktestCompoundingPeriod;

constexpr double kSecondsLimit = 1e15;

// Gives 12 for `off` too; the span and key text functions turn `off` aside before they ask.
int periodsPerYear(BacktestCompoundingPeriod period) {
    return period == BacktestCompoundingPeriod::quarterly ? 4 : 12;
}

platform::CivilDate localDate(double time) {
    return platform::civilFromDays(LocalCalendar::dayNumber(wholeSecondsOf(time)));
}

// The instant of local midnight starting the first day of a period.
double periodStart(std::int64_t number, BacktestCompoundingPeriod period) {
    const int perYear = periodsPerYear(period);
    // Floored division keeps the index from 0 to perYear - 1 for negative numbers as well. Quarter
    // number 8095 gives year 2023 and index 3, hence month 10.
    const auto year = static_cast<int>(platform::floorDiv(number, perYear));
    const auto index = static_cast<unsigned>(number - static_cast<std::int64_t>(year) * perYear);
    const unsigned month = perYear == 4 ? index * 3 + 1 : index + 1;
    const std::int64_t day = platform::daysFromCivil(year, month, 1);
    return static_cast<double>(LocalCalendar::fromLocalSeconds(day * platform::kSecondsPerDay));
}

}  // namespace

std::int64_t wholeSecondsOf(double time) {
    if (!std::isfinite(time)) return 0;
    // The clamp comes before the cast, which would be undefined for a value too large for 64 bits.
    // Flooring takes -0.5 to -1, where a plain cast would give 0.
    return static_cast<std::int64_t>(std::floor(std::clamp(time, -kSecondsLimit, kSecondsLimit)));
}

CompoundingPeriodSpan compoundingPeriodSpan(double time, BacktestCompoundingPeriod period) {
    if (period == BacktestCompoundingPeriod::off) return {0, -HUGE_VAL, HUGE_VAL};
    const platform::CivilDate date = localDate(time);
    const int perYear = periodsPerYear(period);
    const int index =
        perYear == 4 ? static_cast<int>(date.month - 1) / 3 : static_cast<int>(date.month - 1);
    const std::int64_t number = static_cast<std::int64_t>(date.year) * perYear + index;
    // Adding 1 rolls over the year by itself: December 2024 is 24299, and 24300 is January 2025.
    CompoundingPeriodSpan span{number, periodStart(number, period),
                               periodStart(number + 1, period)};
    // A time outside the range the calendar table covers keeps its own period: the span is
    // then only that instant, looked up again next time.
    if (!span.contains(time)) span.start = span.end = time;
    return span;
}

int yearOfPeriodNumber(std::int64_t number, BacktestCompoundingPeriod period) {
    return static_cast<int>(platform::floorDiv(number, periodsPerYear(period)));
}

// Month number 24290 splits into year 2024 and index 2, printed from 1 as "2024-03".
std::string compoundingPeriodKeyText(std::int64_t number, BacktestCompoundingPeriod period) {
    if (period == BacktestCompoundingPeriod::off) return {};
    const int perYear = periodsPerYear(period);
    const int year = yearOfPeriodNumber(number, period);
    const auto index = static_cast<int>(number - static_cast<std::int64_t>(year) * perYear);
    char buf[32];
    if (perYear == 4)
        std::snprintf(buf, sizeof buf, "%04d-Q%d", year, index + 1);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d", year, index + 1);
    return buf;
}

std::string compoundingPeriodKey(double time, BacktestCompoundingPeriod period) {
    return compoundingPeriodKeyText(compoundingPeriodSpan(time, period).number, period);
}

std::optional<int> yearOfPeriodKey(std::optional<std::string_view> key) {
    // The length test ensures that `head` has four characters, so head[0] exists.
    if (!key || key->size() <= 3) return std::nullopt;
    const std::string_view head = key->substr(0, 4);
    std::size_t i = 0;
    bool negative = false;
    // A sign takes one of the four characters, so "-012-05" gives -12.
    if (head[0] == '+' || head[0] == '-') {
        negative = head[0] == '-';
        i = 1;
    }
    if (i == head.size()) return std::nullopt;
    int value = 0;
    for (; i < head.size(); ++i) {
        if (head[i] < '0' || head[i] > '9') return std::nullopt;
        value = value * 10 + (head[i] - '0');
    }
    return negative ? -value : value;
}

int localCalendarYear(double time) {
    return localDate(time).year;
}

}  // namespace quillex::capital
