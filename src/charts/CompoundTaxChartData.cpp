/*
 * Reduces one optional compounding snapshot to the rows, series and totals the charts draw.
 * prepareCompoundTaxChartData fills the whole result in a single walk over the steps, while the
 * smaller functions compute one part each. Both routes share the helpers for rates, years and rows
 * but repeat the conditions on tax and cash, so a rule changed in one has to change in the other.
 * No results are kept between calls.
 */
#include "charts/CompoundTaxChartData.h"

#include <algorithm>
#include <cmath>

#include "charts/TimeAxis.h"
#include "platform/CivilCalendar.h"
#include "platform/LocalCalendar.h"
#include "widgets/Theme.h"

namespace quillex::charts {

using capital::CompoundCapStep;
using settings::BacktestCompoundTaxMode;

namespace {

// Far beyond any date a run holds, well inside what the calendar converts.
constexpr double kSecondsLimit = 1e14;

// A value that is not finite becomes 0, and the clamp comes before the cast because converting a
// double outside the integer's range is undefined. Flooring sends -0.5 to -1, so an instant just
// before the epoch stays before it.
std::int64_t wholeSeconds(double unixSeconds) {
    if (!std::isfinite(unixSeconds)) return 0;
    return static_cast<std::int64_t>(
        std::floor(std::clamp(unixSeconds, -kSecondsLimit, kSecondsLimit)));
}

// Works back from the tax to the profit it was taken from: 1000 at 0.23 is 4347.83, rounded to
// 4348. The rate must be above 0.
std::int64_t pretaxFromTax(std::int64_t tax, double rate) {
    const double net = std::round(static_cast<double>(tax) / rate);
    // A whole-dollar sum of tax stays far inside the integer range once divided by 0.23.
    return static_cast<std::int64_t>(net);
}

// The map is ordered by year, so the rows run from the earliest to the latest. A rate of 0 is
// allowed with an empty map, as nothing is divided then.
std::vector<YearlyTaxRow> rowsFrom(const std::map<int, std::int64_t>& taxByYear, double rate) {
    std::vector<YearlyTaxRow> rows;
    rows.reserve(taxByYear.size());
    for (const auto& [year, tax] : taxByYear) rows.push_back({year, tax, pretaxFromTax(tax, rate)});
    return rows;
}

// The result refers into the snapshot and must not outlive it; the static empty list gives a
// missing snapshot something lasting to refer to.
const std::vector<CompoundCapStep>& stepsOf(const OptionalCompoundingSnapshot& snapshot) {
    static const std::vector<CompoundCapStep> none;
    return snapshot ? snapshot->steps : none;
}

}  // namespace

int calendarYearOf(double unixSeconds) {
    return platform::civilFromDays(platform::LocalCalendar::dayNumber(wholeSeconds(unixSeconds)))
        .year;
}

double compoundTaxRate(BacktestCompoundTaxMode mode) {
    switch (mode) {
        case BacktestCompoundTaxMode::capitalGains:
            return 0.23;
        case BacktestCompoundTaxMode::businessIncome:
            return 0.46;
        case BacktestCompoundTaxMode::off:
            break;
    }
    return 0;
}

std::vector<YearlyTaxRow> yearlyTaxRows(const OptionalCompoundingSnapshot& snapshot) {
    if (!snapshot) return {};
    const double rate = compoundTaxRate(snapshot->taxMode);
    if (rate <= 0) return {};
    std::map<int, std::int64_t> taxByYear;
    for (const CompoundCapStep& step : snapshot->steps) {
        if (step.taxPaidUSD > 0) taxByYear[calendarYearOf(step.timestamp)] += step.taxPaidUSD;
    }
    return rowsFrom(taxByYear, rate);
}

std::map<int, std::int64_t> cashWithdrawnByYear(const OptionalCompoundingSnapshot& snapshot) {
    std::map<int, std::int64_t> cash;
    for (const CompoundCapStep& step : stepsOf(snapshot)) {
        if (step.cashWithdrawnUSD > 0)
            cash[calendarYearOf(step.timestamp)] += step.cashWithdrawnUSD;
    }
    return cash;
}

std::vector<CumulativeCashPoint> cumulativeCashSeries(const OptionalCompoundingSnapshot& snapshot) {
    const auto& steps = stepsOf(snapshot);
    std::vector<CumulativeCashPoint> series;
    series.reserve(steps.size());
    std::int64_t total = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // One point per step, with or without cash: withdrawals of 100, 0 and 50 give totals of
        // 100, 100 and 150.
        total += steps[i].cashWithdrawnUSD;
        series.push_back({i, steps[i].timestamp, total});
    }
    return series;
}

double chartSpanDays(const OptionalCompoundingSnapshot& snapshot) {
    const auto& steps = stepsOf(snapshot);
    if (steps.empty()) return 0;
    return spanInDaysBetween(steps.front().timestamp, steps.back().timestamp);
}

PlSplit plSplitSegments(const OptionalCompoundingSnapshot& snapshot) {
    PlSplit split;
    const double growth = snapshot ? snapshot->totalAfterTaxReinvested : 0;
    const double cash = snapshot ? snapshot->totalCashWithdrawn : 0;
    const double tax = snapshot ? snapshot->totalTaxPaid : 0;
    split.segments = {PlSplitSegment{QStringLiteral("Book growth"), growth, widgets::Theme::cyan()},
                      PlSplitSegment{QStringLiteral("Cash out"), cash, widgets::Theme::purple()},
                      PlSplitSegment{QStringLiteral("Tax"), tax, widgets::Theme::orange()}};
    split.net = growth + cash + tax;
    // With growth -100, cash 300 and tax 50 the net is 250, yet the bar stays hidden because a
    // negative part has no width.
    split.showsBar = split.net > 0 && growth >= 0 && cash >= 0 && tax >= 0;
    return split;
}

TaxTotals taxTotals(std::span<const YearlyTaxRow> rows) {
    TaxTotals totals;
    for (const YearlyTaxRow& row : rows) {
        totals.pretaxProfit += row.yearNetPretax;
        totals.tax += row.taxPaid;
    }
    totals.years = static_cast<std::int64_t>(rows.size());
    return totals;
}

CompoundTaxChartData prepareCompoundTaxChartData(const OptionalCompoundingSnapshot& snapshot) {
    CompoundTaxChartData data;
    data.plSplit = plSplitSegments(snapshot);
    data.spanDays = chartSpanDays(snapshot);
    const auto& steps = stepsOf(snapshot);
    const double rate = snapshot ? compoundTaxRate(snapshot->taxMode) : 0;

    std::map<int, std::int64_t> taxByYear;
    data.cumulativeCash.reserve(steps.size());
    std::int64_t total = 0;
    // Steps come in time order: one conversion per new local day.
    std::int64_t lastDay = 0;
    int lastYear = 0;
    // lastDay starts at 0, which may also be a real day number; without this flag such a first
    // step would be booked to year 0.
    bool haveDay = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const CompoundCapStep& step = steps[i];
        total += step.cashWithdrawnUSD;
        data.cumulativeCash.push_back({i, step.timestamp, total});
        const bool taxed = rate > 0 && step.taxPaidUSD > 0;
        // Must come after the point is added, so that cumulativeCash keeps one entry per step and
        // can be indexed like the steps.
        if (!taxed && step.cashWithdrawnUSD <= 0) continue;
        const std::int64_t day = platform::LocalCalendar::dayNumber(wholeSeconds(step.timestamp));
        if (!haveDay || day != lastDay) {
            lastYear = platform::civilFromDays(day).year;
            lastDay = day;
            haveDay = true;
        }
        if (taxed) taxByYear[lastYear] += step.taxPaidUSD;
        if (step.cashWithdrawnUSD > 0) data.cashWithdrawnByYear[lastYear] += step.cashWithdrawnUSD;
    }
    data.yearlyTaxRows = rowsFrom(taxByYear, rate);
    data.taxTotals = taxTotals(data.yearlyTaxRows);
    return data;
}

std::vector<PlSplitBarPiece> plSplitBarWidths(std::span<const PlSplitSegment> segments, double net,
                                              double width) {
    std::vector<PlSplitBarPiece> pieces;
    // Written as a negation so that NaN is refused too.
    if (!(net > 0) || !std::isfinite(net)) return pieces;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const double value = segments[i].value;
        if (!(value > 0)) continue;
        // At width 200 and net 1000, values of 995 and 5 give 199 and 1, the latter raised to 2,
        // so the pieces can add up to slightly more than the width.
        pieces.push_back({i, std::max(kPlSplitMinimumPieceWidth, width * value / net)});
    }
    return pieces;
}

}  // namespace quillex::charts
