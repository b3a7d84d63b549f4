#pragma once
// Time-axis helpers every chart with a time axis shares, so all of them switch marks and
// label styles at the same span thresholds. Times are Unix seconds (double); a day is exactly
// 86400 s for the spans. All functions are pure and safe on any thread.
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <span>
#include <vector>

namespace quillex::charts {

inline constexpr double kSecondsPerDay = 86400.0;

enum class TimeAxisStride { automatic, everyYear, everyTwoYears };
enum class DateLabelStyle { year, monthTwoDigitYear, monthDay };

// Days from start to end; 0 when either is missing or not finite, or end is not after start.
double spanInDaysBetween(std::optional<double> start, std::optional<double> end);
// The span between the earliest and the latest of the times, in any order.
double spanInDays(std::span<const double> times);

// Comparisons are strictly greater, so a NaN span falls through to automatic / month-day.
TimeAxisStride timeAxisStride(double spanDays);
DateLabelStyle timeAxisLabelFormat(double spanDays);

// The mark positions inside [start, end] for a chart showing spanDays, in the given zone:
// yearly strides at 1 January 00:00 (two-year strides on even years, so marks stay put as
// data grows); automatic marks about five on local midnights, Mondays or month/year starts,
// never closer than a day (day labels would repeat). Ascending; empty for a bad range.
std::vector<double> timeAxisTicks(double start, double end, double spanDays, const QTimeZone& zone);

// The label of a mark: "yyyy", "MMM yy" or "MMM d" in the locale; empty when not a date.
QString timeAxisLabel(double seconds, DateLabelStyle style, const QTimeZone& zone,
                      const QLocale& locale);

}  // namespace quillex::charts
