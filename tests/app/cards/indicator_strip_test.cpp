// The indicator strip's series against the literal form (RSI per window, the stochastic series
// indexed by timestamp), its y mapping and polylines, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "app/cards/IndicatorSeries.h"
#include "app/cards/IndicatorStripView.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "signals/RsiSeries.h"
#include "signals/StochasticSeries.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex::app;
using quillex::signals::Candlestick;

namespace {

// Checks the indicator strip from its numbers up to its pixels. Seeded random candles go both to
// the production series builder and to a slow reference kept here, and the two must match exactly;
// small hand-made lists then pin the edge cases. The y mapping and the path builder are tested as
// plain functions, and the widget by grabbing images and comparing pixels. The widget tests build
// the settings store first and hand it to each strip, which draws its threshold lines from it.
std::vector<Candlestick> walk(std::size_t count, unsigned seed, bool duplicates = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(-1.5, 1.5);
    std::vector<Candlestick> candles;
    double price = 100;
    double time = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double open = price;
        const double close = price + step(rng);
        candles.push_back(Candlestick::make(open, std::max(open, close) + 0.3,
                                            std::min(open, close) - 0.3, close, time, 1000));
        price = close;
        // With duplicates, about one candle in four leaves the time where it is, so the next one
        // shares its timestamp. Without them rng() is not called here, so the same seed gives
        // different prices in the two modes.
        if (!duplicates || rng() % 4 != 0) time += 60;
    }
    return candles;
}

// The series as the strip defines them, written the long way.
IndicatorSeries literal(const std::vector<Candlestick>& all, std::size_t displayCount) {
    IndicatorSeries s;
    // Capping at the list size keeps the subtraction below from wrapping: 15 candles with a
    // display count of 500 give shown 15 and offset 0, while 60 with 40 give offset 20.
    const std::size_t shown = std::min(displayCount, all.size());
    const std::size_t offset = all.size() - shown;
    std::vector<double> closes;
    for (const auto& c : all) closes.push_back(c.close);
    std::map<double, quillex::signals::StochasticValue> byTime;
    // Computed over the whole list, so candles before the shown part still feed the values.
    // Assigning into the map lets the last point of a repeated timestamp win.
    for (const auto& v : quillex::signals::stochasticSeries(all, 14, 3, 3)) byTime[v.timestamp] = v;
    for (std::size_t i = 0; i < shown; ++i) {
        const std::size_t f = offset + i;
        // The window holds at most 40 closes ending at candle f: f = 50 takes 11 to 50, f = 20
        // takes 0 to 20. The comparison keeps the unsigned subtraction from wrapping.
        const std::size_t first = f >= 39 ? f - 39 : 0;
        const std::vector<double> window(closes.begin() + static_cast<long>(first),
                                         closes.begin() + static_cast<long>(f) + 1);
        const auto rsi = quillex::signals::rsiSeries(20, window);
        // A window too short for RSI still adds an empty entry, so that index i means the same
        // candle in all three series.
        s.rsi.push_back(rsi.empty() ? std::nullopt : std::optional<double>(rsi.back()));
        const auto it = byTime.find(all[f].timestamp);
        s.percentK.push_back(it == byTime.end() ? std::nullopt
                                                : std::optional<double>(it->second.percentK));
        s.percentD.push_back(it == byTime.end() ? std::nullopt
                                                : std::optional<double>(it->second.percentD));
    }
    return s;
}

std::size_t firstPresent(const std::vector<std::optional<double>>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) return i;
    }
    return values.size();
}

}  // namespace

TEST(IndicatorSeries, EqualsTheLiteralFormOnRandomInputs) {
    // One object is reused for all calls, so values left over from a longer earlier result would
    // show up as a mismatch.
    IndicatorSeries s;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const bool duplicates = seed % 2 == 0;
        // Lists run from 15 to 210 candles, so some are too short for any RSI and all are shorter
        // than the display count of 500.
        const auto candles = walk(10 + seed * 5, seed, duplicates);
        for (std::size_t display :
             {std::size_t{0}, std::size_t{7}, std::size_t{40}, std::size_t{500}}) {
            indicatorSeries(candles, display, s);
            const IndicatorSeries expected = literal(candles, display);
            // Bit-identical: optional<double> compares the doubles exactly.
            EXPECT_EQ(s.rsi, expected.rsi) << seed << " " << display;
            EXPECT_EQ(s.percentK, expected.percentK) << seed << " " << display;
            EXPECT_EQ(s.percentD, expected.percentD) << seed << " " << display;
        }
    }
}

TEST(IndicatorSeries, EdgeCases) {
    IndicatorSeries s;
    indicatorSeries(walk(21, 3), 21, s);
    EXPECT_EQ(firstPresent(s.rsi), 21u) << "fewer than 22 candles: no RSI";
    EXPECT_NE(firstPresent(s.percentK), 21u) << "the stochastic still has values";

    indicatorSeries(walk(60, 4), 40, s);
    EXPECT_EQ(s.rsi.size(), 40u);
    // With 60 candles and 40 shown, index 0 is list index 20 and has only 21 closes up to and
    // including its own, one too few.
    EXPECT_EQ(firstPresent(s.rsi), 1u) << "the 22nd candle of the list is the second shown";

    std::vector<Candlestick> rising;
    for (int i = 0; i < 30; ++i) rising.push_back(Candlestick::make(i, i + 1, i, i + 1, i * 60, 1));
    indicatorSeries(rising, 5, s);
    ASSERT_TRUE(s.rsi.back());
    // Each close is higher than the last, so there are no losses to divide by. The expected value
    // is 100 - 100 / (1 + 100), a relative strength of 100 instead of infinity.
    EXPECT_EQ(*s.rsi.back(), 99.00990099009901);

    // Two candles with one timestamp both take the later one's stochastic values.
    auto candles = walk(30, 5);
    // Showing 10 of 30 starts at list index 20, so candles 25 and 26 are shown at 5 and 6.
    candles[26].timestamp = candles[25].timestamp;
    indicatorSeries(candles, 10, s);
    const auto series = quillex::signals::stochasticSeries(candles, 14, 3, 3);
    const auto& later = series[series.size() - 4];  // the point of candle 26
    ASSERT_EQ(later.timestamp, candles[26].timestamp);
    EXPECT_EQ(s.percentK[5], later.percentK);
    EXPECT_EQ(s.percentK[6], later.percentK);
    EXPECT_EQ(s.percentD[5], later.percentD);

    // The object still holds the previous 10 entries; an empty list must clear them.
    indicatorSeries({}, 40, s);
    EXPECT_TRUE(s.rsi.empty());
}

TEST(IndicatorStrip, MappingAndPolylines) {
    // Readings outside 0 to 100 end up on the nearest edge: 105 would scale to -2.7 and lands at
    // 0, while 50 gives half of 54.
    EXPECT_EQ(stripY(105, 54), 0) << "rsiUpOffset +30 lies on the top edge";
    EXPECT_EQ(stripY(-5, 54), 54) << "rsiDownOffset -30 lies on the bottom edge";
    EXPECT_EQ(stripY(0, 54), 54);
    EXPECT_EQ(stripY(50, 54), 27);

    const std::vector<std::optional<double>> values{10,           20, std::nullopt, 30, 40,
                                                    std::nullopt, 50, NAN,          60};
    // Slots are 10 wide and the height is 100, so value 10 in slot 0 lies at x = 5, the slot's
    // middle, and y = 100 - 10 = 90.
    const QPainterPath path = seriesPath(values, 10, 100);
    int moves = 0;
    int lines = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        (path.elementAt(i).isMoveTo() ? moves : lines)++;
    }
    // Segments 10–20 and 30–40, then lone points 50 and 60 (not-a-number breaks too): a lone
    // point draws nothing, and QPainterPath folds its move into the next one.
    EXPECT_EQ(moves, 3) << "each gap (missing or not a number) starts a new segment";
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(5, 90));
}

TEST(IndicatorStrip, ScreenshotsAtTheOffsetEdges) {
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    quillex::settings::TradingSettingsStore settings(writer, defaults);
    auto candles = std::make_shared<const std::vector<Candlestick>>(walk(126, 9));
    for (double offset : {0.0, 30.0}) {
        settings.setRsiUpOffset(offset);
        settings.setRsiDownOffset(-offset);
        IndicatorStripView strip(nullptr, &settings);
        strip.resize(380, 54);
        strip.setCandles(candles, 40);
        EXPECT_EQ(strip.series().rsi.size(), 40u);
        const QImage image = strip.grab().toImage();
        if (offset == 30) {
            // Thresholds on the edges: the dashed lines sit in the first and last rows.
            const QColor top = image.pixelColor(1, 0);
            EXPECT_GT(top.red(), top.green());
        }
        EXPECT_FALSE(quillex::testing::saveScreenshot(
                         image, offset == 0 ? "indicator-strip" : "indicator-strip-offsets-30")
                         .isEmpty());
    }
}

TEST(IndicatorStrip, OffsetsChangedAfterAPaintShowAtTheNextPaint) {
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    quillex::settings::TradingSettingsStore settings(writer, defaults);
    IndicatorStripView strip(nullptr, &settings);
    strip.resize(380, 54);
    strip.setCandles(std::make_shared<const std::vector<Candlestick>>(walk(126, 9)), 40);
    // This first grab gives the strip the chance to keep what it drew; no candles, size or palette
    // change before the second, so the new offset alone must move the line.
    const QImage plain = strip.grab().toImage();
    settings.setRsiUpOffset(30);  // the strip does not observe the settings
    const QImage moved = strip.grab().toImage();
    EXPECT_NE(plain, moved);
    const QColor top = moved.pixelColor(1, 0);
    EXPECT_GT(top.red(), top.green()) << "the upper threshold on the top edge";
}

// The legend stands clear of the lines: on its own opaque, framed backing inside the strip, so
// the legend's pixels are the same whatever the series draw under it, and each word reads at
// 4.5:1 or more on that backing, in the light and the dark appearance.
TEST(IndicatorStrip, LegendStandsOnItsOwnBackingReadably) {
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    quillex::settings::TradingSettingsStore settings(writer, defaults);
    const struct {
        const char* name;
        QPalette palette;
    } looks[] = {{"light", QApplication::palette()}, {"dark", quillex::testing::darkTestPalette()}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        const IndicatorLegend legend = indicatorLegend(look.palette);
        // The contrast measured against the backing below holds only if nothing shows through it.
        EXPECT_EQ(legend.backing.alpha(), 255);
        EXPECT_EQ(legend.words, (std::array<QString, 3>{QStringLiteral("RSI"), QStringLiteral("%K"),
                                                        QStringLiteral("%D")}));
        const QFontMetricsF metrics(legend.font);
        for (std::size_t i = 0; i < legend.words.size(); ++i) {
            EXPECT_GE(quillex::widgets::Theme::contrastRatio(legend.colors[i], legend.backing), 4.5)
                << legend.words[i].toStdString();
            // A baseline is where the letters stand, so the word's rectangle starts one ascent
            // above it.
            const QRectF word(legend.baselines[i].x(), legend.baselines[i].y() - metrics.ascent(),
                              metrics.horizontalAdvance(legend.words[i]), metrics.height());
            EXPECT_TRUE(legend.box.contains(word)) << legend.words[i].toStdString();
        }

        // Series that run through the legend's corner (readings high and swinging) and an
        // empty strip paint the legend's box alike.
        auto legendPixels = [&](std::shared_ptr<const std::vector<Candlestick>> candles) {
            IndicatorStripView strip(nullptr, &settings);
            strip.setPalette(look.palette);
            strip.resize(390 - 2 * 14, 54);
            strip.setCandles(std::move(candles), 40);
            const QImage image = strip.grab().toImage();
            return std::make_pair(image.copy(legend.box.toAlignedRect()), image);
        };
        const auto [empty, emptyStrip] = legendPixels(nullptr);
        // QImage::copy fills parts outside the image with blank pixels, so a box beyond the strip
        // would compare equal there without testing anything.
        ASSERT_TRUE(QRectF(emptyStrip.rect()).contains(legend.box));
        for (unsigned seed : {9u, 21u, 40u}) {
            const auto [drawn, strip] =
                legendPixels(std::make_shared<const std::vector<Candlestick>>(walk(126, seed)));
            // Makes sure the series were drawn at all; if not, the legend check after it would
            // pass for nothing.
            EXPECT_NE(strip, emptyStrip) << "the series show beside the legend";
            EXPECT_EQ(drawn, empty) << "a line shows through the legend (seed " << seed << ")";
            if (seed == 9u)
                quillex::testing::saveScreenshot(
                    strip, QStringLiteral("indicator-strip-legend-%1").arg(look.name));
        }
    }
}
