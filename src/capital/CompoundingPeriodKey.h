#pragma once
// Compounding periods (calendar months or quarters) in the user's own time zone. A period is
// an integer number (year × 12 + month − 1, or year × 4 + quarter − 1) with the instants it
// spans, so a walk over times in order compares against the period's end instead of making a
// key per candle; the texts ("2024-03", "2024-Q4") are made only where they are shown or
// stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/CompoundingOptions.h"

namespace quillex::capital {

// Whole seconds of a time in seconds since 1970 (rounded down); a non-finite time counts as 0
// and a huge one is held to ±10^15 s, so the conversion is always defined.
std::int64_t wholeSecondsOf(double time);

struct CompoundingPeriodSpan {
    std::int64_t number = 0;  // see above; 0 for the `off` period
    double start = 0;         // first instant of the period
    double end = 0;           // first instant of the next period
    bool contains(double time) const { return time < end && time >= start; }
};

// The period that holds the time. With `off` every time is in one endless period 0.
CompoundingPeriodSpan compoundingPeriodSpan(double time,
                                            settings::BacktestCompoundingPeriod period);
// The calendar year a period number starts in.
int yearOfPeriodNumber(std::int64_t number, settings::BacktestCompoundingPeriod period);
// The key text of a period number: "%04d-%02d", "%04d-Q%d", or empty for `off`.
std::string compoundingPeriodKeyText(std::int64_t number,
                                     settings::BacktestCompoundingPeriod period);

// The key of the period that contains the date, in the user's calendar and time zone.
std::string compoundingPeriodKey(double time, settings::BacktestCompoundingPeriod period);
// The year written at the start of a key: its first four characters as a decimal integer,
// when the key is longer than 3 characters and they are one.
std::optional<int> yearOfPeriodKey(std::optional<std::string_view> key);
// The calendar year of a time in the user's calendar and time zone.
int localCalendarYear(double time);

}  // namespace quillex::capital
