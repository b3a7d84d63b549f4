// Bars with a colour per bar, rounded corners and gradients; category labels that thin out;
// a bar chart set again reusing its bars; a time axis over less than a day still names it.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QTimeZone>

#include "charts/AxisTickers.h"
#include "charts/ChartPlot.h"
#include "charts/StyledBars.h"
#include "support/Screenshot.h"

using namespace quillex::charts;

namespace {

// Draws the plot to an image of its own size at scale 1.0, so widget coordinates from coordToPixel
// can index the image directly. The casts drop the fraction, and the key and value must lie inside
// the visible axis ranges or the lookup falls outside the image.
QColor pixelAt(ChartPlot& plot, double key, double value) {
    const QImage image = plot.toPixmap(plot.width(), plot.height(), 1.0).toImage();
    const int x = static_cast<int>(plot.xAxis->coordToPixel(key));
    const int y = static_cast<int>(plot.yAxis->coordToPixel(value));
    return image.pixelColor(x, y);
}

}  // namespace

// The expected steps follow a 1, 2, 5, 10 pattern, not the exact quotient. With 4 pixels per
// category, 9 categories would give 36 pixels, which the second row shows is enough for a 30 pixel
// label, yet the step is 10. With 0.5 pixels, 50 categories give only 25, so the step is 100.
TEST(CategoryAxisTicker, StrideIsTheSmallestReadableStepThatFits) {
    struct Row {
        double pixels;
        double label;
        int stride;
    };
    // A 30 pixel label fits 36 pixels but not 35, so some gap is needed beside the text. Zero and
    // negative widths give stride 1, which keeps an axis that has no length yet from producing a
    // useless step.
    for (const Row& row : {Row{40, 30, 1}, Row{36, 30, 1}, Row{35, 30, 2}, Row{10, 30, 5},
                           Row{4, 30, 10}, Row{0.5, 30, 100}, Row{0, 30, 1}, Row{-3, 30, 1}}) {
        EXPECT_EQ(CategoryAxisTicker::labelStride(row.pixels, row.label), row.stride) << row.pixels;
    }
}

TEST(StyledBars, PerBarColoursRoundedCornersAndReuse) {
    ChartPlot plot;
    plot.resize(400, 300);
    BarChart chart{{"A", "B", "C"},
                   {{"P/L", Qt::gray, {10, 6, -4}}},
                   BarLayout::grouped,
                   LegendPlacement::hidden,
                   {}};
    BarStyle style;
    // Two colours for three bars: a bar past the end of the list falls back to its series colour.
    style.barColors = {{QColor(200, 0, 0), QColor(0, 0, 200)}};  // C takes the series colour
    style.cornerRadius = 6;
    const auto bars = plot.setBarChart(chart, style);
    ASSERT_EQ(bars.size(), 1U);
    // The chart hands back base pointers, so the cast checks the concrete type and gives access to
    // the per-bar colours read further down.
    auto* styled = qobject_cast<StyledBars*>(bars[0]);
    ASSERT_NE(styled, nullptr);
    // The axes must be laid out with the new data before coordToPixel gives positions that match
    // the picture.
    plot.replot();
    // Each sample is taken about halfway up its bar (5 of 10, 3 of 6, -2 of -4), away from the
    // edges where smoothing would mix colours.
    EXPECT_EQ(pixelAt(plot, 0, 5), QColor(200, 0, 0));
    EXPECT_EQ(pixelAt(plot, 1, 3), QColor(0, 0, 200));
    EXPECT_EQ(pixelAt(plot, 2, -2), QColor(Qt::gray));
    // The rounded top corner of bar A leaves the background showing.
    const double left = 0 - ChartPlot::kBarWidth / 2;
    const QImage image = plot.toPixmap(plot.width(), plot.height(), 1.0).toImage();
    // One pixel in from the left edge and one down from the top lies inside the square corner but
    // outside an arc of radius 6.
    const QColor corner = image.pixelColor(static_cast<int>(plot.xAxis->coordToPixel(left)) + 1,
                                           static_cast<int>(plot.yAxis->coordToPixel(10)) + 1);
    // Only inequality is asserted, because smoothing may leave a blend rather than the pure
    // background colour.
    EXPECT_NE(corner, QColor(200, 0, 0));

    // Set again with the same shape: the same bars, new values and colours; no annotations left.
    chart.annotations = {{0, 0, {{"note", Qt::black, false}}}};
    plot.setBarChart(chart, style);
    // One annotation with one line of text makes one plot item; this count is what the later drop
    // to 0 is measured against.
    EXPECT_EQ(plot.itemCount(), 1);
    chart.categories = {"X", "Y"};
    chart.series[0].values = {3, 5};
    chart.annotations.clear();
    const auto again = plot.setBarChart(chart, {});
    // The vectors hold pointers, so equality means the very same bar objects came back. That is
    // also why styled may still be read below.
    EXPECT_EQ(again, bars);
    EXPECT_EQ(plot.plottableCount(), 1);
    EXPECT_EQ(plot.itemCount(), 0);
    EXPECT_EQ(styled->data()->size(), 2);
    // An empty style must clear the colours of the previous call, otherwise a reused bar would
    // keep them.
    EXPECT_TRUE(styled->barColors().empty());
    // Two series now: new bars replace the old.
    chart.series.push_back({"Other", Qt::green, {1, 2}});
    // A different number of series cannot reuse the old bars, so pointers from earlier calls must
    // not be read after this.
    const auto grouped = plot.setBarChart(chart);
    EXPECT_EQ(grouped.size(), 2U);
    EXPECT_EQ(plot.plottableCount(), 2);
}

TEST(StyledBars, GradientFillsFromALighterTop) {
    ChartPlot plot;
    plot.resize(300, 300);
    BarStyle style;
    style.fill = BarFill::gradient;
    plot.setBarChart({{"9:00"},
                      {{"Entries", QColor(120, 40, 200), {10}}},
                      BarLayout::grouped,
                      LegendPlacement::hidden,
                      {}},
                     style);
    plot.replot();
    // 9.8 and 0.2 lie just inside the two ends of a bar that reaches 10, which keeps the samples
    // on the fill.
    const QColor top = pixelAt(plot, 0, 9.8);
    const QColor bottom = pixelAt(plot, 0, 0.2);
    EXPECT_GT(top.lightness(), bottom.lightness());
    // The tolerance of 6 allows for the slight lightening already present a little above the base.
    EXPECT_NEAR(bottom.red(), 120, 6);
    EXPECT_NEAR(bottom.blue(), 200, 6);
}

TEST(CategoryAxisTicker, CrowdedLabelsThinOutWhenDrawn) {
    ChartPlot plot;
    plot.resize(300, 200);
    BarChart chart;
    BarSeries series{"P/L", Qt::darkCyan, {}};
    // Sixty categories on a plot 300 pixels wide leave at most 5 pixels each. A stride of 5 would
    // give a label 25 pixels at best, too narrow for "SYMBOL59", hence the expected stride of at
    // least 10.
    for (int i = 0; i < 60; ++i) {
        chart.categories.append(QString("SYMBOL%1").arg(i));
        series.values.push_back(60 - i);
    }
    chart.series.push_back(series);
    plot.setBarChart(chart);
    plot.replot();
    plot.replot();  // the second pass sees the laid-out axis length
    // dynamicCast on a shared pointer yields null when the axis has another kind of ticker, so the
    // assertion below must come before any use.
    auto ticker = plot.xAxis->ticker().dynamicCast<CategoryAxisTicker>();
    ASSERT_TRUE(ticker);
    // The ticker keeps all 60 categories; thinning only affects the ticks that the axis generates
    // from it.
    EXPECT_EQ(ticker->ticks().size(), 60);
    EXPECT_GE(ticker->currentStride(), 10);
    const QVector<double> shown = plot.xAxis->tickVector();
    // Without this check the loop below would pass on an empty vector.
    ASSERT_FALSE(shown.isEmpty());
    for (double key : shown) {
        EXPECT_EQ(static_cast<int>(key) % ticker->currentStride(), 0) << key;
    }
    EXPECT_FALSE(quillex::testing::saveScreenshot(plot, "category-labels-thinned").isEmpty());
}

TEST(TimeAxisTicker, LessThanADayStillNamesTheDay) {
    const QTimeZone zone("America/New_York");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    TimeAxisTicker ticker(0.1, zone, english);
    QVector<double> ticks;
    QVector<QString> labels;
    // 14:30 UTC, with New York five hours behind in early March.
    const double morning = 1709562600;  // 2024-03-04 09:30 in New York
    ticker.generate(QCPRange(morning, morning + 3 * 3600), english, 'g', 6, ticks, nullptr,
                    &labels);
    // The three hours end at 12:30 the same day and hold no midnight, so a single mark is supplied
    // to carry the date.
    ASSERT_EQ(ticks.size(), 1);
    EXPECT_EQ(labels.value(0), "Mar 4");
    // A range with a midnight keeps the automatic marks.
    ticker.generate(QCPRange(morning, morning + 2 * 86400), english, 'g', 6, ticks, nullptr,
                    &labels);
    // Two days from 09:30 on 4 March pass midnight on the 5th and the 6th; the first gives this
    // label. The same vectors are passed again, so generate must replace their contents rather
    // than append.
    EXPECT_EQ(labels.value(0), "Mar 5");
}
