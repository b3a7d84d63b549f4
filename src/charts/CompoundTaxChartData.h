#pragma once
// What the compounding and year-end tax charts draw, derived from one compounding snapshot:
// the tax per calendar year, the cash withdrawn per year and in total over time, the span of
// the steps, the three-way split of the profit and loss, and the tax totals. Calendar years
// are those of the process's zone (LocalCalendar), the calendar the compounding walk uses.
// Pure functions, safe on any thread; a missing snapshot counts as one without steps.
#include <QColor>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "capital/CompoundCapStep.h"

namespace quillex::charts {

using OptionalCompoundingSnapshot = std::optional<capital::BacktestCompoundingSnapshot>;

// The tax withdrawn by steps dated in one calendar year and the pretax net it stands for.
struct YearlyTaxRow {
    int year = 0;
    std::int64_t taxPaid = 0;
    std::int64_t yearNetPretax = 0;

    bool operator==(const YearlyTaxRow&) const = default;
};

// The cash withdrawn by one step and all earlier ones.
struct CumulativeCashPoint {
    std::size_t index = 0;  // the step's position
    double timestamp = 0;
    std::int64_t total = 0;

    bool operator==(const CumulativeCashPoint&) const = default;
};

struct PlSplitSegment {
    QString label;
    double value = 0;
    QColor tint;
};

// Book growth, cash out and tax, in that order, with their sum.
struct PlSplit {
    std::array<PlSplitSegment, 3> segments;
    double net = 0;
    // The proportional bar shows only for a positive net made of no negative part.
    bool showsBar = false;
};

struct TaxTotals {
    std::int64_t pretaxProfit = 0;
    std::int64_t tax = 0;
    std::int64_t years = 0;

    bool operator==(const TaxTotals&) const = default;
};

// Everything the two views need, from one pass over the steps.
struct CompoundTaxChartData {
    std::vector<YearlyTaxRow> yearlyTaxRows;
    std::map<int, std::int64_t> cashWithdrawnByYear;
    std::vector<CumulativeCashPoint> cumulativeCash;
    double spanDays = 0;
    PlSplit plSplit;
    TaxTotals taxTotals;
};

// The calendar year of an instant in the process's zone.
int calendarYearOf(double unixSeconds);
// 0.23 for capital gains, 0.46 for business income, 0 when tax is off.
double compoundTaxRate(settings::BacktestCompoundTaxMode mode);

std::vector<YearlyTaxRow> yearlyTaxRows(const OptionalCompoundingSnapshot& snapshot);
std::map<int, std::int64_t> cashWithdrawnByYear(const OptionalCompoundingSnapshot& snapshot);
std::vector<CumulativeCashPoint> cumulativeCashSeries(const OptionalCompoundingSnapshot& snapshot);
double chartSpanDays(const OptionalCompoundingSnapshot& snapshot);
PlSplit plSplitSegments(const OptionalCompoundingSnapshot& snapshot);
TaxTotals taxTotals(std::span<const YearlyTaxRow> rows);

CompoundTaxChartData prepareCompoundTaxChartData(const OptionalCompoundingSnapshot& snapshot);

// One segment's piece of the proportional bar.
struct PlSplitBarPiece {
    std::size_t segment = 0;  // index into the split's segments
    double width = 0;

    bool operator==(const PlSplitBarPiece&) const = default;
};

inline constexpr double kPlSplitMinimumPieceWidth = 2;

// The pieces of the bar across `width`: segments above 0 only, each at least 2 wide. Empty
// when the net is not positive.
std::vector<PlSplitBarPiece> plSplitBarWidths(std::span<const PlSplitSegment> segments, double net,
                                              double width);

}  // namespace quillex::charts
