// The equity-curve model: points from activity events, the capital basis, the risk summary,
// the statistics, return points and downsampling.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "capital/EquityCapitalBasis.h"
#include "capital/EquityCurvePoints.h"
#include "capital/EquityCurveRiskSummary.h"
#include "capital/EquityCurveStats.h"

using namespace quillex;
using namespace quillex::capital;
using session::TradeActivityEvent;
using signals::EquityCurvePoint;

namespace {

// Times are seconds, so these are nine and ten hours after the start of the day at time 0.
constexpr double kNine = 9 * 3600;
constexpr double kTen = 10 * 3600;

TradeActivityEvent event(TradeActivityEvent::Kind kind, double time,
                         std::optional<double> profit = std::nullopt) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    e.kind = kind;
    e.time = time;
    e.symbol = "AAPL";
    e.granularity = "5m";
    e.profit = profit;
    return e;
}
constexpr auto opened = TradeActivityEvent::Kind::opened;
constexpr auto closed = TradeActivityEvent::Kind::closed;
constexpr auto forgone = TradeActivityEvent::Kind::forgone;

// A point without its id, so that expected curves can be written as plain literals and compared
// with ==.
struct Plain {
    double time;
    double value;
    bool unrealized;
    bool operator==(const Plain&) const = default;
};
std::vector<Plain> plain(const std::vector<EquityCurvePoint>& points) {
    std::vector<Plain> out;
    for (const auto& p : points)
        out.push_back({p.timestamp, p.cumulativePnL, p.includesUnrealized});
    return out;
}
// Point i gets the time 1000 × i. indicesOf divides by 1000 to recover the index, so the two must
// change together.
std::vector<EquityCurvePoint> curve(const std::vector<double>& values) {
    std::vector<EquityCurvePoint> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back(EquityCurvePoint::make(1000.0 * static_cast<double>(i), values[i]));
    return out;
}

}  // namespace

TEST(EquityCurveFromEvents, CumulativeRealizedWithOptionalUnrealizedPoint) {
    // The closing is listed before the opening to show that input order does not matter. The
    // forgone event is the earliest, yet the curve starts at nine, so it must not supply the
    // starting point.
    const std::vector<TradeActivityEvent> trades = {event(closed, kTen, 120), event(forgone, 3600),
                                                    event(opened, kNine)};
    struct Case {
        const char* name;
        std::vector<TradeActivityEvent> events;
        std::optional<double> asOf;
        double unrealized;
        std::vector<Plain> expected;
    };
    // A curve needs a closing: openings alone give nothing, even with 50 unrealized. Otherwise it
    // starts with a 0 point and adds up the closings by time, keeping equal times in their given
    // order. An unrealized amount adds a last point, 120 - 35 = 85, at asOf or else at the last
    // closing; 0.004 is too small for one.
    const Case cases[] = {
        {"openings only", {event(opened, kNine), event(opened, kTen)}, std::nullopt, 50, {}},
        {"one closing", trades, std::nullopt, 0, {{kNine, 0, false}, {kTen, 120, false}}},
        {"tiny unrealized", trades, std::nullopt, 0.004, {{kNine, 0, false}, {kTen, 120, false}}},
        {"unrealized at the last closing",
         trades,
         std::nullopt,
         -35,
         {{kNine, 0, false}, {kTen, 120, false}, {kTen, 85, true}}},
        {"unrealized as of",
         trades,
         kTen + 60,
         -35,
         {{kNine, 0, false}, {kTen, 120, false}, {kTen + 60, 85, true}}},
        {"closings sorted, no profit counts 0",
         {event(closed, kTen, 5), event(closed, kNine), event(closed, kNine, 7)},
         std::nullopt,
         0,
         {{kNine, 0, false}, {kNine, 0, false}, {kNine, 7, false}, {kTen, 12, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plain(equityCurveFromActivityEvents(c.events, c.asOf, c.unrealized)), c.expected)
            << c.name;
}

// The flag selects the capital limit, and otherwise the peak deployed amount is used. The choice
// is final: a limit of 0 gives no basis even though a peak of 9000 is at hand.
TEST(EquityCapitalBasisTest, LimitAmountOrPeak) {
    EXPECT_EQ(equityCapitalBasis(true, 50000, 123456),
              (EquityCapitalBasis{50000, "$50k starting capital"}));
    // The label shortens the amount to thousands, 2500 to "$2k", while the basis used for
    // calculating stays exact.
    EXPECT_EQ(equityCapitalBasis(true, 2500, 0),
              (EquityCapitalBasis{2500, "$2k starting capital"}));
    EXPECT_FALSE(equityCapitalBasis(true, 0, 9000));
    EXPECT_EQ(equityCapitalBasis(false, 50000, 7300),
              (EquityCapitalBasis{7300, "peak deployed capital"}));
    EXPECT_FALSE(equityCapitalBasis(false, 50000, 0));
}

TEST(EquityCapitalBasisTest, NoBasisMeansNoRiskSummaryNorReturnStatistics) {
    const auto points = curve({0, 500, -300});
    const auto basis = equityCapitalBasis(false, 50000, 0);
    ASSERT_FALSE(basis);
    // An absent basis is passed on as 0, which compute turns down, so no percentage is divided by
    // 0.
    EXPECT_FALSE(EquityCurveRiskSummary::compute(points, basis ? basis->basis : 0));
    EXPECT_FALSE(
        EquityCurveStats::returnOnCapital(basis, points, *EquityCurveStats::compute(points)));
}

// Equity is the basis plus the profit so far. The peak is 10500 and the low 9700, so the fall is
// -800 / 10500 = -7.619 percent: it is measured against the peak, not the basis. The trough return
// is measured against the basis, -300 / 10000 = -3 percent.
TEST(EquityCurveRiskSummaryTest, DeepestFallAndTrough) {
    const auto points = curve({0, 500, -300});
    const auto summary = EquityCurveRiskSummary::compute(points, 10000);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->capitalBasis, 10000);
    EXPECT_EQ(summary->maxDrawdownDollars, -800);
    EXPECT_NEAR(summary->maxDrawdownPercent, -7.619047619, 1e-8);
    EXPECT_EQ(summary->maxDrawdownAt, 2000);
    EXPECT_EQ(summary->troughPnL, -300);
    EXPECT_EQ(summary->troughEquity, 9700);
    EXPECT_EQ(summary->troughReturnPercent, -3);
    EXPECT_EQ(summary->troughAt, 2000);

    const auto rising = EquityCurveRiskSummary::compute(curve({0, 100, 250}), 10000);
    ASSERT_TRUE(rising);
    EXPECT_EQ(rising->maxDrawdownPercent, 0);
    EXPECT_EQ(rising->maxDrawdownDollars, 0);
    // A curve that never falls has no time of deepest fall, but it still has a trough, since its
    // lowest point always exists.
    EXPECT_FALSE(rising->maxDrawdownAt);
    EXPECT_EQ(rising->troughPnL, 0);
    EXPECT_EQ(rising->troughAt, 0);  // the first point

    EXPECT_FALSE(EquityCurveRiskSummary::compute(points, 0));
    EXPECT_FALSE(EquityCurveRiskSummary::compute({}, 10000));
}

// The four figures are peak, deepest fall, final and trough. The peak starts at 0 and not at the
// first point, so the single value -50 counts as a fall of 50 from a peak of 0.
TEST(EquityCurveStatsTest, DollarAndReturnStatistics) {
    EXPECT_EQ(EquityCurveStats::compute(curve({0, 100, 250})), (EquityCurveStats{250, 0, 250, 0}));
    EXPECT_EQ(EquityCurveStats::compute(curve({0, 500, -300, 100})),
              (EquityCurveStats{500, -800, 100, -300}));
    EXPECT_EQ(EquityCurveStats::compute(curve({-50})), (EquityCurveStats{0, -50, -50, -50}));
    EXPECT_FALSE(EquityCurveStats::compute({}));

    const auto points = curve({0, 500, -300});
    const auto dollars = *EquityCurveStats::compute(points);
    const auto returns =
        EquityCurveStats::returnOnCapital(EquityCapitalBasis{10000, "x"}, points, dollars);
    ASSERT_TRUE(returns);
    EXPECT_EQ(returns->peakPnL, 5);
    EXPECT_EQ(returns->finalPnL, -3);
    EXPECT_EQ(returns->troughPnL, -3);
    // The fall cannot be had by dividing the -800 dollars by the basis, which would give -8. It
    // needs the points again to find the equity at the peak, which is why returnOnCapital takes
    // them as well as the dollar figures.
    EXPECT_NEAR(returns->maxDrawdown, -7.619047619, 1e-8);
}

TEST(ReturnOnCapitalPoints, PercentWithFreshIdsOnlyInTheReturnModeWithABasis) {
    const auto points = curve({0, 1500});
    EXPECT_EQ(returnOnCapitalPoints(points, EquityCurveYAxisMode::dollars, 20000), points);
    EXPECT_EQ(returnOnCapitalPoints(points, EquityCurveYAxisMode::returnOnCapital, std::nullopt),
              points);
    EXPECT_EQ(returnOnCapitalPoints(points, EquityCurveYAxisMode::returnOnCapital, 0), points);
    const auto returns =
        returnOnCapitalPoints(points, EquityCurveYAxisMode::returnOnCapital, 20000);
    ASSERT_EQ(returns.size(), 2u);
    // 1500 / 20000 = 7.5 percent. The time is kept but the id is new, so a dollar point and its
    // return point are not taken for the same one.
    EXPECT_EQ(returns[1].cumulativePnL, 7.5);
    EXPECT_EQ(returns[1].timestamp, points[1].timestamp);
    EXPECT_NE(returns[1].id, points[1].id);
}

TEST(EquityCurveYAxisModeTest, RawValuesInDeclarationOrder) {
    EXPECT_EQ(rawValue(kAllEquityCurveYAxisModes[0]), "returnOnCapital");
    EXPECT_EQ(rawValue(kAllEquityCurveYAxisModes[1]), "dollars");
    EXPECT_EQ(equityCurveYAxisModeFromRawValue("dollars"), EquityCurveYAxisMode::dollars);
    EXPECT_FALSE(equityCurveYAxisModeFromRawValue("Dollars"));
}

namespace {
// The literal form: an index set of both ends and every spread index.
std::vector<std::size_t> referenceIndices(std::size_t n, int maximum) {
    // This also covers n = 0, for which n - 1 below would wrap around, and a maximum of 1, for
    // which the spacing would divide by 0.
    if (maximum < 2 || static_cast<std::size_t>(maximum) >= n) {
        std::vector<std::size_t> all(n);
        for (std::size_t i = 0; i < n; ++i) all[i] = i;
        return all;
    }
    // For 1000 points and a maximum of 480 the spacing is 999 / 479 = 2.0856, so the indices run
    // 0, 2, 4 and reach 25 at i = 12. The set removes repeats and sorts, and the min keeps a
    // rounding error from passing the last point.
    std::set<std::size_t> set{0, n - 1};
    for (int i = 0; i < maximum; ++i)
        set.insert(std::min(n - 1, static_cast<std::size_t>(std::floor(
                                       static_cast<double>(i) * static_cast<double>(n - 1) /
                                       static_cast<double>(maximum - 1)))));
    return {set.begin(), set.end()};
}
std::vector<std::size_t> indicesOf(const std::vector<EquityCurvePoint>& sample) {
    std::vector<std::size_t> out;
    for (const auto& p : sample) out.push_back(static_cast<std::size_t>(p.timestamp / 1000));
    return out;
}
}  // namespace

TEST(Downsample, EndsKeptAndShortCurvesUnchanged) {
    const auto thousand = curve(std::vector<double>(1000, 1));
    const auto sample = downsampleEquityCurve(thousand, 480);
    ASSERT_EQ(sample.size(), 480u);
    EXPECT_EQ(sample.front(), thousand.front());
    EXPECT_EQ(sample.back(), thousand.back());
    EXPECT_EQ(indicesOf(sample), referenceIndices(1000, 480));
    const auto three = curve(std::vector<double>(300, 1));
    EXPECT_EQ(downsampleEquityCurve(three, 480), three);
    // A maximum below 2 cannot hold both ends, so the curve comes back whole instead of being cut
    // to one point.
    EXPECT_EQ(downsampleEquityCurve(three, 1), three);
    EXPECT_EQ(downsampleEquityCurve(three, 300), three);
    EXPECT_TRUE(downsampleEquityCurve({}, 480).empty());
}

TEST(Downsample, MatchesTheIndexSetReferenceOnRandomSizes) {
    // The fixed seed makes each run draw the same sizes, so a failure can be repeated.
    std::mt19937 random(20);
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = 1 + random() % 5000;
        // The range from 0 to n + 19 reaches both limits where the curve stays whole: a maximum
        // below 2 and one of at least n.
        const int maximum = static_cast<int>(random() % (n + 20));
        const auto points = curve(std::vector<double>(n, 0));
        EXPECT_EQ(indicesOf(downsampleEquityCurve(points, maximum)), referenceIndices(n, maximum))
            << "n " << n << " maximum " << maximum;
    }
}
