// The equity panel without widgets: the preparation key, the prepared curve and the panel's
// words and colour roles.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "charts/EquityCurvePreparation.h"
#include "charts/EquityCurveTexts.h"

using namespace quillex;
using namespace quillex::charts;
using capital::EquityCurveYAxisMode;
using session::ActivityMode;
using session::TradeActivityEvent;

namespace {

// Both constants feed only the key test. A non-finite unrealized amount or basis must still give a
// key in words such as nan or -inf, since converting such a double to an integer is undefined in
// C++.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expected texts hold a dollar sign, a decimal point and grouped thousands, so the tests on
// this fixture pin the default locale to US English. QLocale::setDefault works for the whole
// process and reaches locale objects default-constructed afterwards, which is why it runs before a
// test formats anything. The key and preparation tests compare no localized numbers and use plain
// TEST.
class EquityCurveTextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The profit stays empty unless given, so openings and refused openings carry none. Symbol and
// granularity are the same for every event, which makes kind, time and profit the only inputs the
// tests vary.
TradeActivityEvent event(TradeActivityEvent::Kind kind, double time,
                         std::optional<double> profit = std::nullopt) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    e.time = time;
    e.symbol = "AAPL";
    e.granularity = "5m";
    e.kind = kind;
    e.profit = profit;
    return e;
}

// count closings, each opened a minute before, the first at t0.
std::vector<TradeActivityEvent> closings(int count, double profit = 10) {
    std::vector<TradeActivityEvent> events;
    for (int i = 0; i < count; ++i) {
        // Pairs lie an hour apart while each closing follows its opening by 60 s, so trades never
        // overlap and the list is already in time order. Its last element is therefore the latest
        // closing, at 1.7e9 + 3600 * (count - 1) + 60, which the preparation test relies on.
        const double t = 1.7e9 + 3600.0 * i;
        events.push_back(event(TradeActivityEvent::Kind::opened, t));
        events.push_back(event(TradeActivityEvent::Kind::closed, t + 60, profit));
    }
    return events;
}

std::string str(const QString& s) {
    return s.toStdString();
}

}  // namespace

// The key joins its five parts with dashes and is only ever compared whole. It can't be split back
// into parts, because a negative amount brings its own dash: -2.5 gives "ID--3", a separator
// followed by a sign.
TEST(EquityCurveKey, FingerprintsCountLastIdRoundedUnrealizedModeAndBasis) {
    struct Case {
        std::size_t count;
        std::string id;
        double unrealized;
        ActivityMode mode;
        std::optional<double> basis;
        std::string expected;
    };
    // Unrealized amounts round to whole units with halves away from zero, 2.5 to 3 and -2.5 to -3,
    // so 2.5 and 3.4 share a key and a move between them changes nothing. The basis is written in
    // hundreds and treats a half differently: 25050 is 250.5 hundreds and gives 250, while 25100
    // gives 251. A missing basis is written as 0. In the last row 1e22 becomes 1e20 after the
    // division by 100, still above the largest 64-bit integer, about 9.2e18.
    const Case cases[] = {
        {412, "ID", 37.6, ActivityMode::backtest, 25000, "412-ID-38-backtest-250"},
        {412, "ID", 2.5, ActivityMode::backtest, 25000, "412-ID-3-backtest-250"},
        {412, "ID", 3.4, ActivityMode::backtest, 25000, "412-ID-3-backtest-250"},
        {412, "ID", 2.4, ActivityMode::backtest, 25000, "412-ID-2-backtest-250"},
        {412, "ID", -2.5, ActivityMode::backtest, 25000, "412-ID--3-backtest-250"},
        {412, "ID", 0, ActivityMode::live, 25050, "412-ID-0-live-250"},
        {412, "ID", 0, ActivityMode::live, 25100, "412-ID-0-live-251"},
        {412, "ID", 0, ActivityMode::live, std::nullopt, "412-ID-0-live-0"},
        {0, "", 0, ActivityMode::backtest, std::nullopt, "0--0-backtest-0"},
        {1, "X", kNaN, ActivityMode::backtest, kNaN, "1-X-nan-backtest-nan"},
        {1, "X", kInf, ActivityMode::backtest, kInf, "1-X-inf-backtest-inf"},
        {1, "X", -kInf, ActivityMode::backtest, -kInf, "1-X--inf-backtest--inf"},
        // Beyond the integer range the digits are written out, never cast.
        {1, "X", 1e20, ActivityMode::backtest, 1e22,
         "1-X-100000000000000000000-backtest-"
         "100000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equityCurveKey(c.count, c.id, c.unrealized, c.mode, c.basis), c.expected)
            << c.expected;
    }
}

TEST(PrepareEquityCurve, BuildsPointsStatisticsAndDisplayPoints) {
    // One closing: the start and the close.
    const auto one = prepareEquityCurve(closings(1), std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(one);
    // The opening adds no point, and neither does an unrealized amount of 0: one start plus one
    // closing makes two.
    EXPECT_EQ(one->allPoints.size(), 2u);
    EXPECT_EQ(one->closedTradeCount, 1);
    EXPECT_FALSE(one->returnStats);  // no basis, no return figures
    EXPECT_FALSE(one->capitalBasis);

    // No closing (openings and a refused opening only): absent.
    std::vector<TradeActivityEvent> noClose = {event(TradeActivityEvent::Kind::opened, 1.7e9),
                                               event(TradeActivityEvent::Kind::forgone, 1.7e9)};
    // The unrealized 50 matters here: an open amount alone doesn't make a curve, at least one
    // closing is needed.
    EXPECT_FALSE(prepareEquityCurve(noClose, std::nullopt, 50, std::nullopt));
    EXPECT_FALSE(prepareEquityCurve({}, std::nullopt, 0, std::nullopt));

    // 1000 closings and an unrealized amount: 1002 points, 480 shown with both ends.
    const auto events = closings(1000);
    const capital::EquityCapitalBasis basis{25000, "$25k starting capital"};
    const auto big = prepareEquityCurve(events, std::nullopt, -12.5, basis);
    ASSERT_TRUE(big);
    // One start, 1000 closings and one unrealized point make 1002.
    ASSERT_EQ(big->allPoints.size(), 1002u);
    ASSERT_EQ(big->displayPoints.size(), 480u);
    // Thinning from 1002 to 480 points has to keep both ends, otherwise the drawn line would miss
    // its start or stop short of the current value that the header shows.
    EXPECT_EQ(big->displayPoints.front(), big->allPoints.front());
    EXPECT_EQ(big->displayPoints.back(), big->allPoints.back());
    // The count is of closings, so neither the start and unrealized points nor the thinning alter
    // it.
    EXPECT_EQ(big->closedTradeCount, 1000);
    EXPECT_TRUE(big->allPoints.back().includesUnrealized);
    // Without a valuation time the unrealized point sits at the last closing.
    EXPECT_EQ(big->allPoints.back().timestamp, events.back().time);
    // 1000 closings of 10 give 10000, and the open loss brings the final value to 9987.5. The peak
    // stays at 10000 because the last step goes down.
    EXPECT_DOUBLE_EQ(big->stats.finalPnL, 10000 - 12.5);
    EXPECT_DOUBLE_EQ(big->stats.peakPnL, 10000);
    ASSERT_TRUE(big->returnStats);
    // Return figures are in percent, not fractions: 10000 / 25000 * 100 = 40.
    EXPECT_DOUBLE_EQ(big->returnStats->peakPnL, 40);
    EXPECT_EQ(big->capitalBasis, 25000);
    EXPECT_EQ(big->capitalBasisLabel, "$25k starting capital");

    // A valuation time places the unrealized point there.
    const auto live = prepareEquityCurve(closings(3), 1.8e9, 5, std::nullopt);
    ASSERT_TRUE(live);
    // The last of the three closings is at 1.7e9 + 7260, so 1.8e9 can only come from the valuation
    // time.
    EXPECT_EQ(live->allPoints.back().timestamp, 1.8e9);
    EXPECT_EQ(live->closedTradeCount, 3);
}

// Dollar values show two decimals and percentages one, with the sign in front of the dollar sign.
// The sign depends on the rounded text and not on the raw value, and the tones further down follow
// the same rule, so a figure and its colour can't disagree about zero.
TEST_F(EquityCurveTextsTest, ChartValuesTitlesAndLowPoints) {
    EXPECT_EQ(str(formattedChartValue(12.345, EquityCurveYAxisMode::dollars)), "+$12.35");
    EXPECT_EQ(str(formattedChartValue(12.34, EquityCurveYAxisMode::returnOnCapital)), "+12.3%");
    // Zero as written has no sign, whichever side of it the value lies.
    EXPECT_EQ(str(formattedChartValue(0, EquityCurveYAxisMode::returnOnCapital)), "0.0%");
    EXPECT_EQ(str(formattedChartValue(-0.04, EquityCurveYAxisMode::returnOnCapital)), "0.0%");
    EXPECT_EQ(str(formattedChartValue(0.04, EquityCurveYAxisMode::returnOnCapital)), "0.0%");
    // The smallest step away from zero: 0.05 is written as 0.1 and so gets its plus, while 0.04
    // above is written as 0.0 and gets none.
    EXPECT_EQ(str(formattedChartValue(0.05, EquityCurveYAxisMode::returnOnCapital)), "+0.1%");
    EXPECT_EQ(str(formattedChartValue(0, EquityCurveYAxisMode::dollars)), "$0.00");
    EXPECT_EQ(str(formattedChartValue(-4.06, EquityCurveYAxisMode::returnOnCapital)), "-4.1%");

    // Only the basis and its label are filled in, as the title needs no points or statistics.
    capital::PreparedEquityCurve withBasis;
    withBasis.capitalBasis = 25000;
    withBasis.capitalBasisLabel = "$25k starting capital";
    EXPECT_EQ(str(equityCurveTitle(EquityCurveYAxisMode::returnOnCapital, &withBasis)),
              "Return on $25k starting capital");
    EXPECT_EQ(str(equityCurveTitle(EquityCurveYAxisMode::dollars, &withBasis)), "P/L over time");
    // Without a curve there is no basis label to name, so the return scale falls back to the
    // dollar title.
    EXPECT_EQ(str(equityCurveTitle(EquityCurveYAxisMode::returnOnCapital, nullptr)),
              "P/L over time");

    // The equity in brackets is the basis after the loss: 25000 * (1 - 0.04) = 24000.
    EXPECT_EQ(str(lowPointText(-4, EquityCurveYAxisMode::returnOnCapital, 25000)),
              "-4.0% (~$24,000 equity)");
    EXPECT_EQ(str(lowPointText(-4, EquityCurveYAxisMode::dollars, 25000)), "-$4.00");
    // Without a basis the return scale can't be applied, so the same -4 is written as dollars.
    EXPECT_EQ(str(lowPointText(-4, EquityCurveYAxisMode::returnOnCapital, std::nullopt)), "-$4.00");
    EXPECT_EQ(equityStatLabels(EquityCurveYAxisMode::returnOnCapital).lowPoint,
              "Low point (closed trades)");
    EXPECT_EQ(equityStatLabels(EquityCurveYAxisMode::dollars).drawdown, "Max P/L drawdown");

    // Colour roles: a final 0 draws a green curve under a secondary header figure.
    EXPECT_EQ(curveTone(capital::EquityCurveStats{}), EquityTone::green);
    EXPECT_EQ(curveTone(std::nullopt), EquityTone::secondary);
    // The four figures are positional, so reordering the fields of EquityCurveStats would silently
    // change what this line checks.
    EXPECT_EQ(curveTone(capital::EquityCurveStats{0, 0, -1, -1}), EquityTone::red);
    EXPECT_EQ(headerValueTone(0), EquityTone::secondary);
    EXPECT_EQ(headerValueTone(1), EquityTone::green);
    EXPECT_EQ(headerValueTone(-1), EquityTone::red);
    // A peak or low point that shows as zero is neutral; above it green, below it red.
    EXPECT_EQ(signedFigureTone(0, EquityCurveYAxisMode::returnOnCapital), EquityTone::secondary);
    EXPECT_EQ(signedFigureTone(-0.04, EquityCurveYAxisMode::returnOnCapital),
              EquityTone::secondary);
    // -0.06 is written as -0.1% and turns red, whereas -0.04 above is written as 0.0% and stays
    // neutral.
    EXPECT_EQ(signedFigureTone(-0.06, EquityCurveYAxisMode::returnOnCapital), EquityTone::red);
    EXPECT_EQ(signedFigureTone(0.06, EquityCurveYAxisMode::returnOnCapital), EquityTone::green);
    EXPECT_EQ(signedFigureTone(0.004, EquityCurveYAxisMode::dollars), EquityTone::secondary);
    EXPECT_EQ(signedFigureTone(-0.01, EquityCurveYAxisMode::dollars), EquityTone::red);

    // A drawdown that shows as zero in its scale is neutral, any other is red.
    struct DrawdownCase {
        double drawdown;
        EquityCurveYAxisMode mode;
        EquityTone tone;
    };
    // The sign of a drawdown plays no part: 12.5 and -250 are both red. The scale does, since 0.04
    // reads 0.0% as a return but $0.04 in dollars, so it is neutral in one and red in the other.
    const DrawdownCase drawdowns[] = {
        {0, EquityCurveYAxisMode::returnOnCapital, EquityTone::secondary},
        {0.04, EquityCurveYAxisMode::returnOnCapital, EquityTone::secondary},
        {-0.04, EquityCurveYAxisMode::returnOnCapital, EquityTone::secondary},
        {0.06, EquityCurveYAxisMode::returnOnCapital, EquityTone::red},
        {12.5, EquityCurveYAxisMode::returnOnCapital, EquityTone::red},
        {0, EquityCurveYAxisMode::dollars, EquityTone::secondary},
        {0.004, EquityCurveYAxisMode::dollars, EquityTone::secondary},
        {0.04, EquityCurveYAxisMode::dollars, EquityTone::red},
        {-250, EquityCurveYAxisMode::dollars, EquityTone::red},
    };
    for (const auto& c : drawdowns)
        EXPECT_EQ(drawdownTone(c.drawdown, c.mode), c.tone)
            << c.drawdown << " " << str(formattedChartValue(c.drawdown, c.mode));
}

// Both verdicts are differences in percentage points, the panel's figure minus the benchmark's. In
// the first row 22.34 - 10 gives +12.3pp and -3.1 - (-8.2) gives +5.1pp.
TEST_F(EquityCurveTextsTest, BenchmarkChipLines) {
    struct Case {
        marketdata::BenchmarkComparison comparison;
        std::string verdict;
        EquityTone verdictTone;
        std::string lows;
        std::string lowVerdict;
        EquityTone lowTone;
    };
    // Equal figures are not a win: the second row reads Trailed and Lower low with +0.0pp, in
    // orange. In the third row -1.25 is exact in binary and so a true tie, which is expected to go
    // to the even digit, -1.2 and not -1.3.
    const Case cases[] = {
        {{"SPY", 10, 22.34, -8.2, -3.1},
         "Beat +12.3pp",
         EquityTone::green,
         "Low -8.2% \u00b7 yours -3.1%",
         "Higher low by +5.1pp",
         EquityTone::green},
        {{"SPY", 5, 5, -2, -2},
         "Trailed +0.0pp",
         EquityTone::orange,
         "Low -2.0% \u00b7 yours -2.0%",
         "Lower low by +0.0pp",
         EquityTone::orange},
        {{"SPY", 5, 4, 0, -1.25},
         "Trailed -1.0pp",
         EquityTone::orange,
         "Low 0.0% \u00b7 yours -1.2%",
         "Lower low by -1.2pp",
         EquityTone::orange},
    };
    for (const Case& c : cases) {
        const BenchmarkChipLines lines = benchmarkChipLines(c.comparison);
        EXPECT_EQ(str(lines.title), "vs SPY");
        EXPECT_EQ(str(lines.verdict), c.verdict);
        EXPECT_EQ(lines.verdictTone, c.verdictTone) << c.verdict;
        EXPECT_EQ(str(lines.lows), c.lows);
        EXPECT_EQ(str(lines.lowVerdict), c.lowVerdict);
        EXPECT_EQ(lines.lowVerdictTone, c.lowTone) << c.lowVerdict;
    }
}

TEST_F(EquityCurveTextsTest, CaptionsInBothScales) {
    const auto big =
        prepareEquityCurve(closings(1000), std::nullopt, 3,
                           capital::EquityCapitalBasis{25000, "$25k starting capital"});
    ASSERT_TRUE(big);
    const std::string dollars = str(equityCurveCaption(EquityCurveYAxisMode::dollars, big.get(),
                                                       false, ActivityMode::backtest, 24));
    // A window of 24 months is written as 2Y, while the 18 months below, not a whole number of
    // years, stay 18M. The total is the number of closings, 1000, not the 1002 points of the
    // curve.
    EXPECT_EQ(dollars,
              "Cumulative realized P/L across the 2Y replay window \u00b7 showing 480 of 1000 "
              "closes");
    const std::string live = str(
        equityCurveCaption(EquityCurveYAxisMode::dollars, nullptr, false, ActivityMode::live, 24));
    // A live caption names no replay window, so the 24 passed in leaves no trace, and a null curve
    // simply drops the count.
    EXPECT_EQ(live, "Cumulative realized P/L by close time \u00b7 live session");

    const std::string percent = str(equityCurveCaption(
        EquityCurveYAxisMode::returnOnCapital, big.get(), false, ActivityMode::backtest, 24));
    EXPECT_EQ(percent,
              "Cumulative return = net P/L \u00f7 $25k starting capital \u00b7 each step is a "
              "closed trade \u00b7 480 of 1000 closes shown \u00b7 Max DD = worst drop from the "
              "highest equity reached so far (not simply below starting capital) \u00b7 Low "
              "point = worst cumulative equity on the curve");
    // The chip sentence is only appended, so the expected text builds on the caption above and a
    // change to the shared wording has to be made in one place.
    const std::string withChips = str(equityCurveCaption(
        EquityCurveYAxisMode::returnOnCapital, big.get(), true, ActivityMode::backtest, 24));
    EXPECT_EQ(withChips, percent +
                             " \u00b7 Dashed line = buy-and-hold SPY (Yahoo daily, same "
                             "window); chip compares return and low point vs allocated "
                             "capital");

    // A short curve is not thinned: no count.
    const auto small = prepareEquityCurve(closings(3), std::nullopt, 0, std::nullopt);
    // Three closings and an unrealized 0 make four points, far below the 480 that big is thinned
    // to.
    EXPECT_EQ(str(equityCurveCaption(EquityCurveYAxisMode::dollars, small.get(), false,
                                     ActivityMode::backtest, 18)),
              "Cumulative realized P/L across the 18M replay window");
    EXPECT_EQ(str(equityCurveEmptyText(ActivityMode::live)),
              "P/L curve appears after the first closed live trade.");
    EXPECT_EQ(str(equityCurveEmptyText(ActivityMode::backtest)),
              "P/L curve appears after backtest exits \u2014 run a backtest or Run All first.");
}
