// The compounding and tax chart data: tax rows per calendar year (rates, rounding, sums from
// the year's total, the local zone's year boundary), cash per year, the running cash total,
// the span, the profit-and-loss split and its bar widths, totals from the rows; and the
// one-pass preparation agreeing with every single derivation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "charts/CompoundTaxChartData.h"
#include "platform/LocalCalendar.h"

using namespace quillex;
using capital::BacktestCompoundingSnapshot;
using capital::CompoundCapStep;
using charts::OptionalCompoundingSnapshot;
using charts::YearlyTaxRow;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;

namespace {

// Puts the process in the given zone. tzset makes the C library read the new TZ value, and the
// calendar is reset last, so that it starts over under that zone instead of the previous one.
void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    platform::LocalCalendar::resetForTesting();
}

// Changes the zone for one block. The destructor goes back to New York, the fixture's zone, and
// not to whatever was set before, so scopes should not be nested. It also runs when a failed
// ASSERT leaves the test early.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) { useZone(zone); }
    ~ZoneScope() { useZone("America/New_York"); }
};

// A UTC wall time, independent of the code under test.
double utc(int y, int mo, int d, int h = 15) {
    // Zeroed, so minutes and seconds are 0. timegm reads the fields as UTC whatever TZ says. The
    // default hour 15 is 10:00 or 11:00 in New York, so the date is the same in both zones.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    return static_cast<double>(timegm(&tm));
}

// A step with nothing taxed and nothing paid out unless the test says so. Cap and notional are
// fixed.
CompoundCapStep step(double time, std::int64_t tax = 0, std::int64_t cash = 0) {
    CompoundCapStep s;
    s.timestamp = time;
    s.capitalLimitUSD = 50'000;
    s.tradeNotionalUSD = 1'600;
    s.taxPaidUSD = tax;
    s.cashWithdrawnUSD = cash;
    return s;
}

// Sets no totals, even when the steps carry tax or cash. Tests of code that reads the snapshot's
// totals have to fill them in themselves.
BacktestCompoundingSnapshot run(BacktestCompoundTaxMode mode, std::vector<CompoundCapStep> steps) {
    BacktestCompoundingSnapshot s;
    s.period = BacktestCompoundingPeriod::monthly;
    s.taxMode = mode;
    s.steps = std::move(steps);
    return s;
}

// The one-pass preparation must give what each derivation gives on its own.
void expectPreparedMatches(const OptionalCompoundingSnapshot& snapshot) {
    // Doubles are compared exactly here, so the one-pass code has to reach the span and the net by
    // arithmetic that gives the very same values.
    const auto data = charts::prepareCompoundTaxChartData(snapshot);
    EXPECT_EQ(data.yearlyTaxRows, charts::yearlyTaxRows(snapshot));
    EXPECT_EQ(data.cashWithdrawnByYear, charts::cashWithdrawnByYear(snapshot));
    EXPECT_EQ(data.cumulativeCash, charts::cumulativeCashSeries(snapshot));
    EXPECT_EQ(data.spanDays, charts::chartSpanDays(snapshot));
    EXPECT_EQ(data.taxTotals, charts::taxTotals(charts::yearlyTaxRows(snapshot)));
    const auto split = charts::plSplitSegments(snapshot);
    EXPECT_EQ(data.plSplit.net, split.net);
    EXPECT_EQ(data.plSplit.showsBar, split.showsBar);
}

class CompoundTaxChartData : public ::testing::Test {
protected:
    // Every test starts in New York, since the year of a step depends on the process-wide zone.
    void SetUp() override { useZone("America/New_York"); }
};

}  // namespace

TEST_F(CompoundTaxChartData, PretaxNetIsTheTaxOverTheRateRoundedHalfAwayFromZero) {
    struct Case {
        BacktestCompoundTaxMode mode;
        std::int64_t tax;
        std::int64_t pretax;
    };
    // Worked out: 23 / 0.23 = 100, 1 / 0.23 = 4.35 → 4, 46 / 0.46 = 100, 1 / 0.46 = 2.17 → 2 and 3
    // / 0.46 = 6.52 → 7. The last one separates rounding from cutting off.
    const Case cases[] = {
        {BacktestCompoundTaxMode::capitalGains, 23, 100},
        {BacktestCompoundTaxMode::capitalGains, 1, 4},
        {BacktestCompoundTaxMode::businessIncome, 46, 100},
        {BacktestCompoundTaxMode::businessIncome, 1, 2},
        {BacktestCompoundTaxMode::businessIncome, 3, 7},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, also for failures inside expectPreparedMatches.
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " tax " << c.tax);
        const OptionalCompoundingSnapshot s = run(c.mode, {step(utc(2022, 6, 1), c.tax)});
        EXPECT_EQ(charts::yearlyTaxRows(s), (std::vector<YearlyTaxRow>{{2022, c.tax, c.pretax}}));
        expectPreparedMatches(s);
    }
}

TEST_F(CompoundTaxChartData, RowsSumTaxByTheCalendarYearOfEachWithdrawalDate) {
    // Two withdrawals in one year: the net comes from their sum (2 / 0.23 = 8.7 → 9), not 4 + 4.
    const OptionalCompoundingSnapshot sameYear =
        run(BacktestCompoundTaxMode::capitalGains,
            {step(utc(2022, 3, 1), 1), step(utc(2022, 4, 1)), step(utc(2022, 12, 31), 1)});
    // The untaxed April step adds nothing, and 31 December at 15:00 UTC is still 2022 in New York.
    EXPECT_EQ(charts::yearlyTaxRows(sameYear), (std::vector<YearlyTaxRow>{{2022, 2, 9}}));
    expectPreparedMatches(sameYear);

    // 2021 and 2023 with nothing taxed in 2022: two rows, no gap row.
    const OptionalCompoundingSnapshot gap =
        run(BacktestCompoundTaxMode::capitalGains,
            {step(utc(2021, 5, 1), 230), step(utc(2022, 2, 3)), step(utc(2023, 7, 1), 460)});
    EXPECT_EQ(charts::yearlyTaxRows(gap),
              (std::vector<YearlyTaxRow>{{2021, 230, 1000}, {2023, 460, 2000}}));
    expectPreparedMatches(gap);

    // A February withdrawal taxing the year before counts in the year of its date.
    const OptionalCompoundingSnapshot february = run(
        BacktestCompoundTaxMode::capitalGains, {step(utc(2021, 12, 1)), step(utc(2022, 2, 3), 23)});
    // 23 / 0.23 = 100. The untaxed December step makes no row for 2021.
    EXPECT_EQ(charts::yearlyTaxRows(february), (std::vector<YearlyTaxRow>{{2022, 23, 100}}));
}

TEST_F(CompoundTaxChartData, TheYearIsTheLocalZonesYear) {
    const double newYearUtc = utc(2024, 1, 1, 3);  // 22:00 on 31 December in New York
    const OptionalCompoundingSnapshot s =
        run(BacktestCompoundTaxMode::capitalGains, {step(newYearUtc, 23, 10)});
    EXPECT_EQ(charts::yearlyTaxRows(s).at(0).year, 2023);
    EXPECT_EQ(charts::cashWithdrawnByYear(s), (std::map<int, std::int64_t>{{2023, 10}}));
    expectPreparedMatches(s);
    {
        // The same snapshot is read again under another zone: 03:00 UTC on 1 January is now 2024.
        // The years must be worked out anew on each call, for tax and cash alike.
        ZoneScope zone("UTC");
        EXPECT_EQ(charts::yearlyTaxRows(s).at(0).year, 2024);
        EXPECT_EQ(charts::prepareCompoundTaxChartData(s).yearlyTaxRows.at(0).year, 2024);
        EXPECT_EQ(charts::cashWithdrawnByYear(s), (std::map<int, std::int64_t>{{2024, 10}}));
    }
}

TEST_F(CompoundTaxChartData, TaxOffHasNoRowsButCashByYearStillFills) {
    const OptionalCompoundingSnapshot s = run(
        BacktestCompoundTaxMode::off,
        {step(utc(2022, 3, 1), 50, 40), step(utc(2022, 9, 1), 0, 60), step(utc(2023, 2, 1), 0, 5)});
    // The first step carries 50 of tax, yet there is no row: the mode decides, not the amounts.
    // Cash ignores the mode, so 2022 has 40 + 60 = 100.
    EXPECT_TRUE(charts::yearlyTaxRows(s).empty());
    EXPECT_EQ(charts::cashWithdrawnByYear(s),
              (std::map<int, std::int64_t>{{2022, 100}, {2023, 5}}));
    EXPECT_EQ(charts::taxTotals(charts::yearlyTaxRows(s)), (charts::TaxTotals{0, 0, 0}));
    expectPreparedMatches(s);
}

TEST_F(CompoundTaxChartData, MissingSnapshotOrNoStepsIsEmpty) {
    BacktestCompoundingSnapshot noSteps = run(BacktestCompoundTaxMode::capitalGains, {});
    noSteps.totalCashWithdrawn = 500;  // totals without steps draw nothing over time
    for (const OptionalCompoundingSnapshot& s :
         {OptionalCompoundingSnapshot{}, OptionalCompoundingSnapshot{noSteps}}) {
        EXPECT_TRUE(charts::yearlyTaxRows(s).empty());
        EXPECT_TRUE(charts::cashWithdrawnByYear(s).empty());
        EXPECT_TRUE(charts::cumulativeCashSeries(s).empty());
        EXPECT_EQ(charts::chartSpanDays(s), 0);
        // The split is taken from the totals, so it needs no steps; for the second snapshot both
        // ways must still agree on it.
        expectPreparedMatches(s);
    }
    // Without a snapshot there is still a split to read, with net 0 and no bar.
    const auto split = charts::plSplitSegments(std::nullopt);
    EXPECT_EQ(split.net, 0);
    EXPECT_FALSE(split.showsBar);
}

TEST_F(CompoundTaxChartData, CumulativeCashHasOneElementPerStepAndTheSpanIsFirstToLast) {
    const OptionalCompoundingSnapshot one =
        run(BacktestCompoundTaxMode::off, {step(utc(2022, 1, 3))});
    // First and last step are the same one, so the span is 0 days, while the series still has its
    // one element.
    EXPECT_EQ(charts::chartSpanDays(one), 0);
    EXPECT_EQ(charts::cumulativeCashSeries(one).size(), 1U);

    // The steps fall on days 0, 30, 61 and 91.5. The half day shows that the span is not cut to
    // whole days.
    const double t0 = utc(2022, 1, 31);
    const OptionalCompoundingSnapshot four =
        run(BacktestCompoundTaxMode::off,
            {step(t0, 0, 0), step(t0 + 86400 * 30, 0, 50), step(t0 + 86400 * 61, 0, 0),
             step(t0 + 86400 * 91.5, 0, 25)});
    const auto series = charts::cumulativeCashSeries(four);
    ASSERT_EQ(series.size(), 4U);
    // Running sums of 0, 50, 0 and 25: a step without cash repeats the total before it instead of
    // being left out.
    const std::int64_t totals[] = {0, 50, 50, 75};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(series[i].index, i);
        EXPECT_EQ(series[i].timestamp, four->steps[i].timestamp);
        EXPECT_EQ(series[i].total, totals[i]);
    }
    EXPECT_DOUBLE_EQ(charts::chartSpanDays(four), 91.5);
    expectPreparedMatches(four);
}

TEST_F(CompoundTaxChartData, TotalsFollowTheRowsNotTheSnapshotsTaxTotal) {
    BacktestCompoundingSnapshot s =
        run(BacktestCompoundTaxMode::capitalGains,
            {step(utc(2022, 12, 30), 230), step(utc(2023, 12, 29), 460)});
    s.totalTaxPaid = 689.6;  // unrounded, and not what the rows add up to
    const auto totals = charts::taxTotals(charts::yearlyTaxRows(s));
    // Pretax 1000 + 2000, tax 230 + 460, and two rows. Reading the snapshot's own total would give
    // 689.6.
    EXPECT_EQ(totals, (charts::TaxTotals{3000, 690, 2}));
    EXPECT_EQ(charts::prepareCompoundTaxChartData(s).taxTotals, totals);
}

TEST_F(CompoundTaxChartData, SplitListsThreeSegmentsAndShowsTheBarOnlyForAPositiveNetOfNoLoss) {
    struct Case {
        double growth, cash, tax;
        double net;
        bool bar;
    };
    // The net is growth + cash + tax, for example 900 + 300 + 100 = 1300. In the third case it is
    // positive (-200 + 400 = 200), but a negative part cannot be drawn as a share, so there is no
    // bar.
    const Case cases[] = {
        {900, 300, 100, 1300, true},   {0, 300, 100, 400, true},  // a zero segment is fine
        {-200, 300, 100, 200, false},                             // book growth below 0
        {-400, 300, 100, 0, false},                               // net 0
        {-900, 300, 100, -500, false},
    };
    for (const Case& c : cases) {
        // No steps: the split comes from the three totals alone.
        BacktestCompoundingSnapshot s = run(BacktestCompoundTaxMode::capitalGains, {});
        s.totalAfterTaxReinvested = c.growth;
        s.totalCashWithdrawn = c.cash;
        s.totalTaxPaid = c.tax;
        const auto split = charts::plSplitSegments(s);
        ASSERT_EQ(split.segments.size(), 3U);
        EXPECT_EQ(split.segments[0].label, "Book growth");
        EXPECT_EQ(split.segments[1].label, "Cash out");
        EXPECT_EQ(split.segments[2].label, "Tax");
        EXPECT_EQ(split.segments[0].value, c.growth);
        EXPECT_DOUBLE_EQ(split.net, c.net);
        EXPECT_EQ(split.showsBar, c.bar) << c.growth;
    }
}

TEST_F(CompoundTaxChartData, BarWidthsAreShareOfTheNetAtLeastTwoAndSkipZeroSegments) {
    using charts::PlSplitBarPiece;
    using charts::PlSplitSegment;
    // Builds the three segments in the order the split lists them, so a piece's index can be read
    // as growth, cash or tax.
    const auto segments = [](double a, double b, double c) {
        return std::vector<PlSplitSegment>{
            {"Book growth", a, {}}, {"Cash out", b, {}}, {"Tax", c, {}}};
    };
    // 90 of 100 over 300 px is 270 and 10 is 30. The zero tax segment gives no piece.
    EXPECT_EQ(charts::plSplitBarWidths(segments(90, 10, 0), 100, 300),
              (std::vector<PlSplitBarPiece>{{0, 270}, {1, 30}}));
    // Tax is 0.5 of 100, or 1.5 px, and is raised to 2. Growth keeps its 298.5, so the pieces add
    // up to 300.5. The zero cash segment is skipped, but tax keeps its index 2.
    EXPECT_EQ(charts::plSplitBarWidths(segments(99.5, 0, 0.5), 100, 300),
              (std::vector<PlSplitBarPiece>{{0, 298.5}, {2, 2}}));
    // A net of 0 or below gives no pieces, so no share is ever divided by 0 or turned negative.
    EXPECT_TRUE(charts::plSplitBarWidths(segments(0, 0, 0), 0, 300).empty());
    EXPECT_TRUE(charts::plSplitBarWidths(segments(10, -20, 5), -5, 300).empty());
}
