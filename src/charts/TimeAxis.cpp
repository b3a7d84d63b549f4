/*
 * Picks where a time axis gets its marks and how they are labelled. The span in days selects a
 * fixed yearly stride or the automatic one, which takes the table step that comes closest to five
 * marks. marksFor then walks calendar dates through the range and keeps those that isMark accepts.
 * Dates are stepped, not seconds, so marks stay on local midnight across clock changes.
 */
#include "charts/TimeAxis.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillex::charts {
namespace {

constexpr double kTargetTickCount = 5.0;
// Dates beyond this many years from 1970 are not labelled or marked (QDate's range is wider,
// but such axes only come from damaged values).
constexpr double kLimitSeconds = 200.0 * 366 * kSecondsPerDay;

enum class Unit { day, week, month, year };

// The approximate length serves only to choose a step in automaticStep; the marks themselves
// follow unit and count.
struct Step {
    Unit unit;
    int count;
    double approximateDays;
};

constexpr std::array<Step, 14> kAutomaticSteps{{
    {Unit::day, 1, 1},
    {Unit::day, 2, 2},
    {Unit::week, 1, 7},
    {Unit::week, 2, 14},
    {Unit::month, 1, 30.44},
    {Unit::month, 2, 60.88},
    {Unit::month, 3, 91.31},
    {Unit::month, 6, 182.62},
    {Unit::year, 1, 365.25},
    {Unit::year, 2, 730.5},
    {Unit::year, 5, 1826.25},
    {Unit::year, 10, 3652.5},
    {Unit::year, 25, 9131.25},
    {Unit::year, 50, 18262.5},
}};

double localMidnight(const QDate& date, const QTimeZone& zone) {
    // Midnight can be skipped by a clock change in a few zones; QDateTime then moves it
    // forward to the first valid time, which is still the start of that day.
    return static_cast<double>(QDateTime(date, QTime(0, 0), zone).toSecsSinceEpoch());
}

// Rounds down rather than towards zero, so half a second before 1970 still belongs to the previous
// day in UTC.
QDate localDate(double seconds, const QTimeZone& zone) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), zone).date();
}

// Tests a date against fixed calendar positions, not against the start of the range, so a mark
// does not move when the range does. A three-month step accepts January, April, July and October;
// a five-year step accepts 2020 and 2025.
bool isMark(const QDate& date, const Step& step) {
    switch (step.unit) {
        case Unit::day:
            return date.toJulianDay() % step.count == 0;
        case Unit::week: {
            if (date.dayOfWeek() != Qt::Monday) return false;
            // Weeks counted from a fixed Monday, so two-week marks keep their parity as data grows.
            const qint64 weeks = (date.toJulianDay() - QDate(1970, 1, 5).toJulianDay()) / 7;
            return weeks % step.count == 0;
        }
        case Unit::month:
            return date.day() == 1 && (date.month() - 1) % step.count == 0;
        case Unit::year:
            return date.day() == 1 && date.month() == 1 && date.year() % step.count == 0;
    }
    return false;
}

// Advances by one unit whatever the step's count, leaving isMark to drop the dates in between.
// Weeks go day by day because the walk may begin on any weekday. Months are added from the 1st,
// where no day has to be clipped to a shorter month.
QDate nextCandidate(const QDate& date, const Step& step) {
    switch (step.unit) {
        case Unit::day:
        case Unit::week:
            return date.addDays(1);
        case Unit::month:
            return date.day() == 1 ? date.addMonths(1)
                                   : QDate(date.year(), date.month(), 1).addMonths(1);
        case Unit::year:
            return QDate(date.year() + 1, 1, 1);
    }
    return date.addDays(1);
}

std::vector<double> marksFor(double start, double end, const Step& step, const QTimeZone& zone) {
    std::vector<double> ticks;
    QDate date = localDate(start, zone);
    // Start from the first candidate date at or before start, then walk forward.
    if (step.unit == Unit::month) date = QDate(date.year(), date.month(), 1);
    if (step.unit == Unit::year) date = QDate(date.year(), 1, 1);
    while (date.isValid()) {
        const double mark = localMidnight(date, zone);
        if (mark > end) break;
        // The first candidate may lie before the range, as 1 March does for a start on 10 March,
        // so it is stepped over. Marks exactly on start or end are kept.
        if (mark >= start && isMark(date, step)) ticks.push_back(mark);
        date = nextCandidate(date, step);
    }
    return ticks;
}

// For 30 days, daily marks would give 30, weekly about 4.3 and two-weekly about 2.1, so weekly
// wins as nearest to five. A zero range ties everywhere and gets the one-day step.
const Step& automaticStep(double rangeDays) {
    const Step* best = &kAutomaticSteps.front();
    double bestDistance = INFINITY;
    for (const Step& step : kAutomaticSteps) {
        const double distance = std::abs(rangeDays / step.approximateDays - kTargetTickCount);
        // Ties keep the finer step (the steps are ordered finest first).
        if (distance < bestDistance) {
            best = &step;
            bestDistance = distance;
        }
    }
    return *best;
}

}  // namespace

// The negated comparison sends equal and reversed times to 0, so callers never get a negative
// span.
double spanInDaysBetween(std::optional<double> start, std::optional<double> end) {
    if (!start || !end) return 0;
    if (!std::isfinite(*start) || !std::isfinite(*end)) return 0;
    if (!(*end > *start)) return 0;
    return (*end - *start) / kSecondsPerDay;
}

double spanInDays(std::span<const double> times) {
    if (times.empty()) return 0;
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    return spanInDaysBetween(*earliest, *latest);
}

// The larger limit is tested first. 800 days exactly is still automatic, and the label format
// changes at the same limit, so year-only labels go with yearly or two-yearly marks.
TimeAxisStride timeAxisStride(double spanDays) {
    if (spanDays > 2400) return TimeAxisStride::everyTwoYears;
    if (spanDays > 800) return TimeAxisStride::everyYear;
    return TimeAxisStride::automatic;
}

DateLabelStyle timeAxisLabelFormat(double spanDays) {
    if (spanDays > 800) return DateLabelStyle::year;
    if (spanDays > 90) return DateLabelStyle::monthTwoDigitYear;
    return DateLabelStyle::monthDay;
}

std::vector<double> timeAxisTicks(double start, double end, double spanDays,
                                  const QTimeZone& zone) {
    if (!std::isfinite(start) || !std::isfinite(end) || !(end >= start)) return {};
    // Also bounds the walk in marksFor, which visits every candidate date between start and end.
    if (std::abs(start) > kLimitSeconds || std::abs(end) > kLimitSeconds) return {};
    switch (timeAxisStride(spanDays)) {
        case TimeAxisStride::everyYear:
            return marksFor(start, end, Step{Unit::year, 1, 365.25}, zone);
        case TimeAxisStride::everyTwoYears:
            return marksFor(start, end, Step{Unit::year, 2, 730.5}, zone);
        case TimeAxisStride::automatic:
            break;
    }
    // The step follows the length of the range itself, while spanDays only decided between the
    // strides above.
    return marksFor(start, end, automaticStep((end - start) / kSecondsPerDay), zone);
}

QString timeAxisLabel(double seconds, DateLabelStyle style, const QTimeZone& zone,
                      const QLocale& locale) {
    // Uses the same limit as timeAxisTicks, so each mark produced there can be labelled.
    if (!std::isfinite(seconds) || std::abs(seconds) > kLimitSeconds) return {};
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), zone);
    switch (style) {
        case DateLabelStyle::year:
            return locale.toString(time, QStringLiteral("yyyy"));
        case DateLabelStyle::monthTwoDigitYear:
            return locale.toString(time, QStringLiteral("MMM yy"));
        case DateLabelStyle::monthDay:
            return locale.toString(time, QStringLiteral("MMM d"));
    }
    return {};
}

}  // namespace quillex::charts
