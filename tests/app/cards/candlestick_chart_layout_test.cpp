// The card candle chart laid out without a widget: the price domain, candle placement of
// moments, level rows and their stacked tags, candles, volume and markers; then screenshots of
// the painted chart.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "app/cards/CandlestickChartLayout.h"
#include "app/cards/CandlestickChartView.h"
#include "support/Screenshot.h"

using namespace quillex::app;
using quillex::engine::CardChartLevel;
using quillex::signals::Candlestick;

namespace {

using Kind = CardChartLevel::Kind;

// Argument order is open, high, low, close, then time in seconds. Volume trails with a default
// because the price and placement tests don't depend on it.
Candlestick candle(double open, double high, double low, double close, double time,
                   double volume = 100) {
    return Candlestick::make(open, high, low, close, time, volume);
}

// Two candles spanning 10 … 20.
std::vector<Candlestick> tenToTwenty() {
    // The high of 20 comes from the first candle and the low of 10 from the second, so the domain
    // has to be gathered over both. The expected numbers in the tests below rest on this range of
    // 10 and the 60 s spacing.
    return {candle(12, 20, 11, 18, 1000), candle(18, 19, 10, 11, 1060)};
}

// Without an entryTime a level is only a price row; the arrow cases pass one, and isLong then
// decides which way the arrow points.
CardChartLevel level(Kind kind, double price, std::string key = "p1",
                     std::optional<double> entryTime = std::nullopt, bool isLong = true) {
    return {std::move(key), kind, price, isLong, entryTime};
}

// Copies the viewed characters into an owning string, so the result doesn't depend on the row
// staying alive.
std::string tag(const LevelRowShape& row) {
    return std::string(row.tag.view());
}

// With volume off the price band takes the whole height, so at the default 100 a y value reads
// directly as a percentage measured down from the top of the domain. Tests that check y rely on
// that.
CandlestickChartLayout layOut(const std::vector<Candlestick>& candles,
                              const std::vector<CardChartLevel>& levels,
                              const std::vector<CardChartMarker>& markers = {}, bool volume = false,
                              double width = 300, double height = 100) {
    CandlestickChartLayout layout;
    layoutCandlestickChart({candles, levels, markers, volume, true}, width, height, layout);
    return layout;
}

}  // namespace

TEST(CandlestickChartLayout, PriceDomainCases) {
    const auto candles = tenToTwenty();
    struct Case {
        const char* name;
        std::vector<CardChartLevel> levels;
        double lo;
        double hi;
    };
    // A level can widen the domain only if it lies within 0.6 of the range from an edge: with 10 …
    // 20 that means 4 … 26. In the chained case 31 is out of reach until 25.5 has raised the top;
    // the range is then 21 and the pad 0.84. The last two rows show that the 4 % pad is applied
    // whenever levels are passed, even if none of them is admitted.
    const std::vector<Case> cases{
        {"no levels: exact", {}, 10, 20},
        {"one inside: 4 % pad", {level(Kind::entry, 15)}, 9.6, 20.4},
        {"stop beyond 0.6 x range below: excluded", {level(Kind::stopLoss, 3.9)}, 9.6, 20.4},
        {"stop at the admission edge: admitted", {level(Kind::stopLoss, 4)}, 4 - 0.64, 20.64},
        {"chained admission",
         {level(Kind::takeProfit, 25.5, "a"), level(Kind::takeProfit, 31, "b")},
         10 - 0.84,
         31.84},
        {"far level alone stays out", {level(Kind::takeProfit, 31)}, 9.6, 20.4},
        {"non-finite level ignored", {level(Kind::entry, NAN)}, 9.6, 20.4},
    };
    for (const Case& c : cases) {
        const PriceDomain d = priceDomain(candles, c.levels);
        // The pads have no exact binary form, hence the tolerance; the case name tells which row
        // failed.
        EXPECT_NEAR(d.lo, c.lo, 1e-9) << c.name;
        EXPECT_NEAR(d.hi, c.hi, 1e-9) << c.name;
    }
}

TEST(CandlestickChartLayout, FlatCandlesUseTheMinimumRangeAndTwoPointBodies) {
    const std::vector<Candlestick> flat{candle(5, 5, 5, 5, 0), candle(5, 5, 5, 5, 60)};
    const PriceDomain d = priceDomain(flat, {});
    // The domain itself stays at zero width. The minimum range comes in only when prices are
    // turned into y, where it keeps the division finite.
    EXPECT_EQ(d.lo, 5);
    EXPECT_EQ(d.hi, 5);
    const auto layout = layOut(flat, {});
    ASSERT_EQ(layout.candles.size(), 2u);
    for (const CandleShape& c : layout.candles) {
        // Open equals close, so the body would have no height; 2 is the floor that keeps it
        // visible.
        EXPECT_EQ(c.body.height(), 2);
        EXPECT_EQ(c.body.center().y(), 100);  // every price on the band's bottom
        EXPECT_EQ(c.ink, ChartInk::blue);
    }
}

TEST(CandlestickChartLayout, CandleIndexOfMoments) {
    // The cases below hold pointers to these vectors, so they must outlive the table.
    const std::vector<Candlestick> minutes{candle(1, 1, 1, 1, 1000), candle(1, 1, 1, 1, 1060),
                                           candle(1, 1, 1, 1, 1120)};
    const std::vector<Candlestick> single{candle(1, 1, 1, 1, 1000)};
    const std::vector<Candlestick> fiveMinutes{candle(1, 1, 1, 1, 0), candle(1, 1, 1, 1, 300),
                                               candle(1, 1, 1, 1, 600)};
    struct Case {
        const char* name;
        const std::vector<Candlestick>* candles;
        double time;
        std::optional<std::size_t> index;
    };
    // A moment belongs to the last candle that starts at or before it, so 1090 falls to the one at
    // 1060. The last candle stays open for one bar length, end included: 600 + 300 accepts 900 and
    // refuses 901. A single candle has no spacing to measure, and 60 s is used instead.
    const std::vector<Case> cases{
        {"first timestamp", &minutes, 1000, 0},
        {"a second earlier", &minutes, 999, std::nullopt},
        {"between bars", &minutes, 1090, 1},
        {"one candle + 60 s", &single, 1060, 0},
        {"one candle + 61 s", &single, 1061, std::nullopt},
        {"5m bars + 5:00", &fiveMinutes, 900, 2},
        {"5m bars + 5:01", &fiveMinutes, 901, std::nullopt},
        {"NaN", &minutes, NAN, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(candleIndex(c.time, *c.candles), c.index) << c.name;
    EXPECT_EQ(candleIndex(1000, {}), std::nullopt);
}

TEST(CandlestickChartLayout, OffBandLevelsStackTheirTags) {
    const auto candles = tenToTwenty();
    {
        const auto layout =
            layOut(candles, {level(Kind::takeProfit, 35, "a"), level(Kind::takeProfit, 40, "b")});
        ASSERT_EQ(layout.levels.size(), 2u);
        // Rows keep the order of the input, while the stack is built by price: 40 was passed
        // second, yet gets the outermost place.
        const LevelRowShape& lower = layout.levels[0];
        const LevelRowShape& higher = layout.levels[1];
        EXPECT_EQ(higher.tagY, 6);
        // Stacked tags step by 14, from 6 to 20. Only the tag moves; the line of the lower level
        // stays clamped at the margin of 6.
        EXPECT_EQ(lower.tagY, 20);
        EXPECT_EQ(tag(higher), "\u2191 TP 40.00");
        EXPECT_EQ(tag(lower), "\u2191 TP 35.00");
        EXPECT_EQ(higher.dash, LevelDash::dotted);
        EXPECT_EQ(lower.lineY, 6);
    }
    {
        // Domain 9.6 … 20.4 (r 10.8): this price lands at raw y 5.7, within 0.5 of the margin.
        const double price = 9.6 + 10.8 * (1 - 0.057);
        const auto layout = layOut(candles, {level(Kind::takeProfit, price)});
        ASSERT_EQ(layout.levels.size(), 1u);
        EXPECT_EQ(layout.levels[0].tagY, 6);  // stacked
        // Stacking and the off-band look are separate decisions. This price is still inside the
        // domain, so it keeps the dashed line and has no arrow in its tag, although its tag joins
        // the stack.
        EXPECT_EQ(layout.levels[0].dash, LevelDash::dashed);
        EXPECT_EQ(tag(layout.levels[0]), "TP 19.78");
    }
    {
        const auto layout = layOut(candles, {level(Kind::stopLoss, 1)});
        ASSERT_EQ(layout.levels.size(), 1u);
        // 1 is below the admission edge of 4, so the line is clamped to the bottom margin, 100 −
        // 6.
        EXPECT_EQ(layout.levels[0].lineY, 94);
        EXPECT_EQ(layout.levels[0].tagY, 94);
        EXPECT_EQ(tag(layout.levels[0]), "\u2193 SL 1.00");
        EXPECT_EQ(layout.levels[0].ink, ChartInk::red);
    }
    {
        // Inside the band: on its own line, no stack entry.
        const auto layout = layOut(candles, {level(Kind::entry, 15)});
        EXPECT_EQ(layout.levels[0].tagY, layout.levels[0].lineY);
        EXPECT_EQ(tag(layout.levels[0]), "IN 15.00");
        EXPECT_EQ(layout.levels[0].ink, ChartInk::cyan);
    }
}

TEST(CandlestickChartLayout, CandlesVolumeLastPriceAndArrows) {
    {
        const std::vector<Candlestick> one{candle(10, 12, 8, 10, 1000, 50)};
        const auto layout = layOut(one, {}, {}, true, 300, 100);
        // One candle gives slots of 300 / 3, and two candles give 300 / 4 in the marker test,
        // which fits a width divided by the candle count plus two.
        EXPECT_EQ(layout.slotWidth, 100);
        ASSERT_EQ(layout.candles.size(), 1u);
        EXPECT_EQ(layout.candles[0].body.center().x(), 50);
        EXPECT_EQ(layout.candles[0].ink, ChartInk::blue);
        EXPECT_EQ(layout.candles[0].body.height(), 2);
        ASSERT_EQ(layout.volumes.size(), 1u);
        // An unchanged close is judged differently by the two shapes: the candle is blue, its
        // volume bar red.
        EXPECT_EQ(layout.volumes[0].ink, ChartInk::red);
        EXPECT_EQ(layout.volumes[0].rect.bottom(), 100);
        // Volume takes the lower 16 of the 100 points, and prices are laid out in the 84 above.
        EXPECT_EQ(layout.priceBand, 84);
    }
    {
        const auto candles = tenToTwenty();
        const auto layout = layOut(candles, {}, {}, false);
        EXPECT_EQ(layout.priceBand, 100);
        EXPECT_TRUE(layout.volumes.empty());
    }
    {
        // Last close at the highest high: line at y 0, tag clamped to 8.
        const std::vector<Candlestick> candles{candle(10, 15, 9, 12, 0),
                                               candle(12, 20, 11, 20, 60)};
        const auto layout = layOut(candles, {});
        ASSERT_TRUE(layout.lastPrice);
        EXPECT_EQ(layout.lastPrice->y, 0);
        EXPECT_EQ(layout.lastPrice->tagY, 8);
        EXPECT_EQ(layout.lastPrice->text.view(), "20.00");
    }
    {
        const auto candles = tenToTwenty();
        const auto layout =
            layOut(candles, {level(Kind::entry, 15, "a"), level(Kind::entry, 16, "b", 1065, false),
                             level(Kind::entry, 17, "c", 500)});
        EXPECT_FALSE(layout.levels[0].arrow);  // no entryTime
        ASSERT_TRUE(layout.levels[1].arrow);
        // 1065 falls in the candle that starts at 1060, index 1, so the arrow stands at the middle
        // of the second slot.
        EXPECT_EQ(layout.levels[1].arrow->x(), layout.slotWidth * 1.5);
        EXPECT_FALSE(layout.levels[1].arrowUp);
        EXPECT_FALSE(layout.levels[2].arrow);  // before the window
    }
}

TEST(CandlestickChartLayout, MarkersSitUnderOrOverTheirCandle) {
    const auto candles = tenToTwenty();
    const std::vector<CardChartMarker> markers{
        {quillex::platform::makeUuid(), 1000, CardChartMarker::Kind::opened},
        {quillex::platform::makeUuid(), 1060, CardChartMarker::Kind::closedWin},
        {quillex::platform::makeUuid(), 999, CardChartMarker::Kind::closedLoss},
    };
    const auto layout = layOut(candles, {}, markers);
    // The marker at 999 is earlier than the first candle and is dropped, not moved to the nearest
    // one.
    ASSERT_EQ(layout.markers.size(), 2u);
    // Domain 10 … 20 over a 100-pt band: low 11 at y 90, high 19 at y 10.
    EXPECT_EQ(layout.markers[0].centre, QPointF(37.5, 96));  // min(P − 4, 90 + 8)
    // The x values are slot centres: 75 × 0.5 and 75 × 1.5.
    EXPECT_EQ(layout.markers[1].centre, QPointF(112.5, 4));  // max(4, 10 − 8)
}

TEST(CandlestickChartLayout, NoCandlesDrawNothing) {
    // A level alone gives no price scale, so its row is left out too.
    const auto layout = layOut({}, {level(Kind::entry, 1)});
    EXPECT_TRUE(layout.empty);
    EXPECT_TRUE(layout.levels.empty());
}

TEST(CandlestickChartView, Screenshots) {
    std::vector<Candlestick> candles;
    double price = 100;
    for (int i = 0; i < 40; ++i) {
        const double open = price;
        // A fixed formula instead of random numbers keeps the picture the same on each run. Every
        // seventh candle is flat, and the others move by at most 2, since the remainder minus 5
        // lies in −5 … 5.
        const double close = i % 7 == 3 ? open : open + ((i * 37) % 11 - 5) * 0.4;
        candles.push_back(candle(open, std::max(open, close) + 0.8, std::min(open, close) - 0.7,
                                 close, 60.0 * i, 1000 + (i * 53) % 700));
        price = close;
    }
    CandlestickChartView view;
    view.resize(380, 220);
    view.setChartHeight(220);
    view.setCandlesticks(candles);
    // The candles span 96.9 … 102.8 and candle 30 closes at 100.8. The target at 103.8 is near
    // enough to widen the domain, while the stop at 60.8 is far out of reach and shows the clamped
    // off-band row.
    view.setLevels({level(Kind::entry, candles[30].close, "p", 60.0 * 30),
                    level(Kind::takeProfit, candles[30].close + 3, "p"),
                    level(Kind::stopLoss, candles[30].close - 40, "p")});
    view.setMarkers(
        {{quillex::platform::makeUuid(), 60.0 * 30, CardChartMarker::Kind::opened},
         {quillex::platform::makeUuid(), 60.0 * 35, CardChartMarker::Kind::closedWin},
         {quillex::platform::makeUuid(), 60.0 * 12, CardChartMarker::Kind::closedLoss}});
    EXPECT_FALSE(quillex::testing::saveScreenshot(view, "card-chart-levels-markers").isEmpty());

    CandlestickChartView flat;
    flat.resize(380, 220);
    flat.setChartHeight(220);
    // Three equal prices put the zero-range case through the real painting.
    flat.setCandlesticks({candle(5, 5, 5, 5, 0), candle(5, 5, 5, 5, 60), candle(5, 5, 5, 5, 120)});
    EXPECT_FALSE(quillex::testing::saveScreenshot(flat, "card-chart-flat").isEmpty());
}
