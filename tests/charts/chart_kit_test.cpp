// The chart kit: marks keep the pens, dashes, steps, gradients and symbol sizes they are
// given; ranges hold every rule unless fixed; degenerate data draws without warnings; and a
// gallery of every mark, axis style, the sparkline, the chip and cell tiles and the chart
// loading boxes, saved as a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "charts/ChartPlot.h"
#include "charts/ChartTheme.h"
#include "charts/Sparkline.h"
#include "support/Screenshot.h"
#include "widgets/FontRoles.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex::charts;
using quillex::widgets::EmptyBox;
using quillex::widgets::IndicatorSize;
using quillex::widgets::LoadingBox;
using quillex::widgets::StatTile;
using quillex::widgets::StatTileStyle;
using quillex::widgets::Theme;

namespace {

// Keys are seconds, so day steps are added as a fixed 86400. Across a clock change such a key no
// longer falls on local midnight: a curve from 1 June that runs past the November change lands on
// 23:00 from then on.
constexpr double kDay = 86400;

// The zone is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers that keep it.
const QTimeZone& losAngeles() {
    static const QTimeZone zone("America/Los_Angeles");
    return zone;
}

// Gives local midnight in Los Angeles as seconds since the epoch, in the double form the plot keys
// use. Midnight of 2023-06-01 is 07:00 UTC, which gives 1685602800.
double midnight(int year, int month, int day) {
    return static_cast<double>(
        QDateTime(QDate(year, month, day), QTime(0, 0), losAngeles()).toSecsSinceEpoch());
}

// Qt stores dash lengths in multiples of the pen width, so they are scaled back before being
// compared with pixels. A {6, 3} pixel dash on a 1.5 wide pen is stored as {4, 2}, and this
// returns {6, 3} again.
QVector<qreal> dashInPixels(const QPen& pen) {
    QVector<qreal> out;
    for (qreal unit : pen.dashPattern()) out.append(unit * pen.widthF());
    return out;
}

// A step curve over `days` days from 2023-06-01, wandering around 0.
void addStepCurve(ChartPlot& plot, int days, const QColor& color, bool withArea) {
    std::vector<double> keys;
    std::vector<double> values;
    double value = 0;
    // The step thins long curves to about 60 points: 45 days step by 1, 300 days by 5 and 2600
    // days by 43. The last key can fall short of `days`, as with 2600, where it is day 2580. A
    // negative `days` would leave the vectors empty and break front() and back() below.
    for (int i = 0; i <= days; i += std::max(1, days / 60)) {
        keys.push_back(midnight(2023, 6, 1) + i * kDay);
        // The sine term swings by at most 40 while 12 is added at each step, so the total climbs
        // over time. On the 80 day curve the 81 steps add 972 by drift alone, which brings the
        // gallery's rule at 900 within reach of the data.
        value += std::sin(i * 0.37) * 40 + 12;
        values.push_back(value);
    }
    // One series feeds both marks, so the fill and the line follow the same step edges.
    auto series = ChartPlot::makeSeries(keys, values);
    if (withArea) {
        plot.addArea(series, AreaMark{color, 0.28, 0.03, Interpolation::stepHold});
    }
    plot.addLine(series, LineMark{color, 1, 2, {}, Interpolation::stepHold, "Value"});
    // The span comes from the keys actually added, not from `days`, so it matches the data when
    // the thinning stops early.
    plot.setTimeAxis(spanInDaysBetween(keys.front(), keys.back()), losAngeles(),
                     QLocale(QLocale::English, QLocale::UnitedStates));
}

// The layout makes the caption and `content` children of the new box. The box itself has no parent
// yet, so the caller must place it in a layout or it is not freed.
QWidget* titled(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(new quillex::widgets::StyledLabel(title, quillex::widgets::FontRole::caption,
                                                        quillex::widgets::TextStyle::secondary));
    layout->addWidget(content);
    return box;
}

// Sets a minimum size, not a fixed one, so the grid may still stretch the plot. The same pointer
// comes back so that creation and sizing fit in one expression.
ChartPlot* sized(ChartPlot* plot, int height = 200) {
    plot->setMinimumSize(380, height);
    return plot;
}

// Captures Qt warnings while alive.
class WarningCapture {
public:
    // The message handler is global to the process. The one in place before is kept and put back
    // by the destructor, so nested captures must end in reverse order.
    WarningCapture() { previous_ = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    // Qt takes a plain function pointer as handler, with no object attached, so the list has to be
    // static. It outlives the capture, which is why a test clears it before drawing.
    static QStringList& messages() {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Warnings and more serious messages are collected; debug and info text is dropped.
        // Nothing is passed on to the previous handler, so the test has to print the list itself
        // when it fails.
        if (type != QtDebugMsg && type != QtInfoMsg) messages() << text;
    }
    QtMessageHandler previous_;
};

}  // namespace

TEST(ChartPlot, RulesKeepTheirPensDashesAndAnnotations) {
    ChartPlot plot;
    // The fields are positional: value, colour, opacity, width, dash in pixels, then the optional
    // note. Opacity and width are both plain numbers, so swapping them would still compile.
    QCPItemStraightLine* breakEven =
        plot.addRule({0,
                      Theme::secondary(plot.palette()),
                      0.35,
                      1,
                      {4, 4},
                      RuleAnnotation{"Break even", Theme::secondary(plot.palette())}});
    QCPItemStraightLine* finalCap =
        plot.addRule({2500,
                      Theme::green(),
                      0.75,
                      1.5,
                      {6, 3},
                      RuleAnnotation{"$3k final cap", Theme::green(), AnnotationPosition::below,
                                     AnnotationEdge::trailing}});
    EXPECT_EQ(dashInPixels(breakEven->pen()), (QVector<qreal>{4, 4}));
    EXPECT_DOUBLE_EQ(breakEven->pen().widthF(), 1);
    // The secondary colour is already translucent, so the rule's opacity multiplies its alpha
    // instead of replacing it. The tolerance covers the rounding of alpha to an integer.
    EXPECT_NEAR(breakEven->pen().color().alphaF(), Theme::kSecondaryOpacity * 0.35, 0.01);
    EXPECT_EQ(dashInPixels(finalCap->pen()), (QVector<qreal>{6, 3}));
    EXPECT_DOUBLE_EQ(finalCap->pen().widthF(), 1.5);
    EXPECT_NEAR(finalCap->pen().color().alphaF(), 0.75, 0.01);

    std::vector<QCPItemText*> texts;
    // The item list holds the rule lines as well as their notes, so the cast picks out the texts.
    // They keep the order in which the rules were added, which the indexes below depend on.
    for (int i = 0; i < plot.itemCount(); ++i) {
        if (auto* text = qobject_cast<QCPItemText*>(plot.item(i))) texts.push_back(text);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text(), "Break even");
    // A note without position or edge sits above the rule at its leading end, so its bottom left
    // corner is the anchor. The second note asks for below and trailing, so it hangs from its top
    // right corner.
    EXPECT_EQ(texts[0]->positionAlignment(), Qt::AlignBottom | Qt::AlignLeft);
    EXPECT_DOUBLE_EQ(texts[0]->position->key(), 0);
    EXPECT_EQ(texts[1]->positionAlignment(), Qt::AlignTop | Qt::AlignRight);
    // The key here is a place along the rule, 0 for the leading end and 1 for the trailing end,
    // while the value is a real data value.
    EXPECT_DOUBLE_EQ(texts[1]->position->key(), 1);
    EXPECT_DOUBLE_EQ(texts[1]->position->value(), 2500);
    // The note is text: deepened until it reads on the plot; the rule keeps its light green.
    const QColor background = Theme::windowBackground(plot.palette());
    EXPECT_GE(Theme::contrastRatio(texts[1]->color(), background), 4.5);
    // Hue is in degrees, so the note may get darker for contrast but must remain recognisably
    // green.
    EXPECT_NEAR(texts[1]->color().hsvHue(), Theme::green().hsvHue(), 8);
    // rgb() leaves alpha out, so the rule's 0.75 opacity does not disturb this comparison.
    EXPECT_EQ(finalCap->pen().color().rgb(), Theme::green().rgb());
}

TEST(ChartPlot, StepLinesAndGradientAreasKeepTheirStyle) {
    ChartPlot plot;
    const std::vector<double> keys{1, 2, 3};
    const std::vector<double> values{5, -2, 7};
    auto series = ChartPlot::makeSeries(keys, values);
    // The two numbers are the opacities at the start and the end of the gradient, checked below as
    // stops 0 and 1.
    QCPGraph* area = plot.addArea(series, {Theme::green(), 0.28, 0.03, Interpolation::stepHold});
    QCPGraph* line = plot.addLine(series, {Theme::green(), 1, 2, {}, Interpolation::stepHold, {}});
    QCPGraph* straight =
        plot.addLine(series, {Theme::blue(), 0.85, 1.5, {5, 4}, Interpolation::straight, {}});
    // Equal opacities at both ends need no gradient, so this area is expected to get a plain solid
    // brush.
    QCPGraph* flat = plot.addArea(series, {Theme::cyan(), 0.25, 0.25});

    // A held step keeps the left point's value until the next key: here 5 from key 1 to key 2,
    // then a jump to -2.
    EXPECT_EQ(line->lineStyle(), QCPGraph::lsStepLeft);
    EXPECT_EQ(area->lineStyle(), QCPGraph::lsStepLeft);
    EXPECT_EQ(straight->lineStyle(), QCPGraph::lsLine);
    EXPECT_EQ(dashInPixels(straight->pen()), (QVector<qreal>{5, 4}));
    EXPECT_TRUE(line->adaptiveSampling());
    // Comparing shared pointers compares addresses, not contents. Changing the data through one
    // graph would therefore change the other as well.
    EXPECT_EQ(line->data(), area->data());  // one shared copy of the series

    // gradient() returns null for a brush that has no gradient, so the test must stop here before
    // reading the stops.
    const QGradient* gradient = area->brush().gradient();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->type(), QGradient::LinearGradient);
    const QGradientStops stops = gradient->stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_DOUBLE_EQ(stops[0].first, 0);
    EXPECT_NEAR(stops[0].second.alphaF(), 0.28, 0.01);
    EXPECT_EQ(stops[0].second.rgb(), Theme::green().rgb());
    EXPECT_DOUBLE_EQ(stops[1].first, 1);
    EXPECT_NEAR(stops[1].second.alphaF(), 0.03, 0.01);
    const auto* linear = static_cast<const QLinearGradient*>(gradient);
    EXPECT_EQ(linear->start().x(), linear->finalStop().x());  // vertical
    EXPECT_EQ(flat->brush().style(), Qt::SolidPattern);
    EXPECT_NEAR(flat->brush().color().alphaF(), 0.25, 0.01);
}

TEST(ChartPlot, PointSizesAreAreasAndColoursArePerPoint) {
    ChartPlot plot;
    const std::vector<PlotPoint> points{
        {1, 1, Theme::green()}, {2, 2, Theme::red()}, {3, 3, Theme::green()}};
    // A graph has one scatter style, so points are split into one graph per colour, in order of
    // first appearance. Each call returns just the graphs it added, so the count stays 2 although
    // the plot keeps filling up.
    for (double size : {56.0, 40.0, 28.0}) {
        const std::vector<QCPGraph*> graphs = plot.addPoints(points, size);
        ASSERT_EQ(graphs.size(), 2u);  // green, then red
        EXPECT_EQ(graphs[0]->data()->size(), 2);
        EXPECT_EQ(graphs[1]->data()->size(), 1);
        EXPECT_EQ(graphs[1]->scatterStyle().brush().color(), Theme::red());
        EXPECT_EQ(graphs[0]->lineStyle(), QCPGraph::lsNone);
        // The size is an area and the symbol's diameter is its square root: 56 gives about 7.48
        // pixels, 40 about 6.32 and 28 about 5.29.
        EXPECT_DOUBLE_EQ(graphs[0]->scatterStyle().size(), std::sqrt(size));
    }
    EXPECT_DOUBLE_EQ(symbolDiameter(56), std::sqrt(56.0));
    EXPECT_EQ(symbolDiameter(0), 0);
    // A negative area has no real square root, so it must give 0 and not NaN.
    EXPECT_EQ(symbolDiameter(-4), 0);
}

TEST(ChartPlot, AutomaticValueRangeHoldsEveryRuleAndAFixedRangeIsKept) {
    ChartPlot plot;
    plot.resize(400, 200);
    const std::vector<double> keys{0, 1, 2};
    const std::vector<double> values{0, 60, 30};
    plot.addLine(ChartPlot::makeSeries(keys, values), LineMark{Theme::cyan(), 1, 2, {}, {}, {}});
    // The data covers 0 to 60, so rules at 100 and -50 lie outside it on both sides. The checks
    // below pass only if the rules widen the range too.
    plot.addRule({100, Theme::orange(), 0.45, 1, {3, 3}, std::nullopt});
    plot.addRule({-50, Theme::red(), 1, 1, {}, std::nullopt});
    plot.replot();
    EXPECT_LE(plot.yAxis->range().lower, -50);
    EXPECT_GE(plot.yAxis->range().upper, 100);
    EXPECT_LE(plot.xAxis->range().lower, 0);
    EXPECT_GE(plot.xAxis->range().upper, 2);

    // The fixed range leaves out the 60 and 30 data points and both rules, yet it has to survive
    // the replot unchanged.
    plot.setValueRange(QCPRange(0, 10));
    plot.replot();
    EXPECT_EQ(plot.yAxis->range(), QCPRange(0, 10));
    // A rule added after the range was fixed must not bring automatic scaling back.
    plot.addRule({500, Theme::green(), 1, 1, {}, std::nullopt});
    plot.replot();
    EXPECT_EQ(plot.yAxis->range(), QCPRange(0, 10));
}

TEST(ChartPlot, OnePointOnATimeAxisWidensToADayWithOneLabel) {
    ChartPlot plot;
    plot.resize(400, 200);
    // Noon lies well inside the day, so the widened range has room on both sides of the point. The
    // date is before the March clock change, so this day has the full 24 hours.
    const double noon = midnight(2024, 3, 4) + 12 * 3600;
    const std::vector<double> keys{noon};
    const std::vector<double> values{42};
    plot.addLine(ChartPlot::makeSeries(keys, values), LineMark{Theme::green(), 1, 2, {}, {}, {}});
    plot.setTimeAxis(0, losAngeles(), QLocale(QLocale::English, QLocale::UnitedStates));
    plot.replot();
    // At 86399 seconds the range is one second short of a day, so it can hold at most one local
    // midnight and therefore one day label.
    EXPECT_DOUBLE_EQ(plot.xAxis->range().size(), kDay - 1);
    EXPECT_EQ(plot.xAxis->tickVectorLabels(), (QVector<QString>{"Mar 4"}));
}

TEST(ChartPlot, DegenerateDataDrawsWithoutWarnings) {
    WarningCapture capture;
    WarningCapture::messages().clear();
    // The cases are no data, a single point, a flat line with no height, and values that are all
    // below zero. Each is drawn with and without a time axis, which makes eight plots.
    const std::vector<std::vector<double>> cases{{}, {7}, {3, 3, 3}, {-5, -2, -9}};
    for (const auto& values : cases) {
        for (bool timeAxis : {false, true}) {
            ChartPlot plot;
            plot.resize(300, 160);
            std::vector<double> keys;
            for (std::size_t i = 0; i < values.size(); ++i) keys.push_back(1.7e9 + i * 3600.0);
            auto series = ChartPlot::makeSeries(keys, values);
            plot.addArea(series, {Theme::red(), 0.3, 0.05, Interpolation::stepHold});
            plot.addLine(series, {Theme::red(), 1, 2, {}, Interpolation::stepHold, {}});
            std::vector<PlotPoint> points;
            for (std::size_t i = 0; i < values.size(); ++i)
                points.push_back({keys[i], values[i], Theme::orange()});
            plot.addPoints(points, 36);
            // With the empty case this also asks for the span of no keys, which must still give a
            // usable axis.
            if (timeAxis) plot.setTimeAxis(spanInDays(keys));
            plot.replot();
            // Grabbing paints the widget for real, so warnings raised while painting are caught
            // along with those from the replot.
            const QImage image = plot.grab().toImage();
            EXPECT_FALSE(image.isNull());
            EXPECT_TRUE(std::isfinite(plot.yAxis->range().size()));
            // Flat or single values have no height of their own, so the axis must be widened; a
            // zero range could not map values to pixels.
            EXPECT_GT(plot.yAxis->range().size(), 0);
        }
    }
    ChartPlot bars;
    bars.resize(300, 160);
    // No categories and no series: the layout and the legend have to cope with nothing to show.
    bars.setBarChart({{}, {}, BarLayout::grouped, LegendPlacement::topLeading, {}});
    bars.replot();
    bars.grab();
    Sparkline spark;
    spark.resize(120, 34);
    // One point cannot form a line segment, and the empty list further down has no bounds at all.
    // Both must paint quietly.
    spark.setPoints({{1, 4}});
    spark.grab();
    spark.setPoints({});
    spark.grab();
    EXPECT_TRUE(WarningCapture::messages().isEmpty())
        << WarningCapture::messages().join("\n").toStdString();
}

TEST(ChartKitWidgets, ChipAndCellTilesAndChartBoxSizes) {
    StatTile chip("Cap", "$25000 \u2192 $31200", Theme::cyan(), StatTileStyle::chip);
    EXPECT_EQ(chip.horizontalPadding(), 10);
    EXPECT_EQ(chip.verticalPadding(), 8);
    EXPECT_EQ(chip.labelRect().topLeft(), QPoint(10, 8));
    // The height is label, a gap of 2 and value, plus 16 for the padding of 8 above and 8 below.
    EXPECT_EQ(chip.sizeHint().height(),
              chip.labelRect().height() + 2 + chip.valueRect().height() + 16);
    EXPECT_EQ(chip.fillColor(), Theme::fill(chip.palette(), 0.06));
    EXPECT_EQ(chip.valueFont().pixelSize(),
              quillex::widgets::roleFont(quillex::widgets::FontRole::caption).pixelSize());

    StatTile cell("Peak P/L", "+$1,204.50", Theme::green(), StatTileStyle::cell);
    // A cell has neither padding nor fill, so its label starts in the corner and the background
    // shows through.
    EXPECT_EQ(cell.labelRect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(cell.fillColor().alpha(), 0);

    // Leaving out the style selects the plain tile, whose vertical padding is 6 where the chip has
    // 8.
    StatTile tile("Trades", "12", Theme::blue());
    EXPECT_EQ(tile.style(), StatTileStyle::tile);
    EXPECT_EQ(tile.labelRect().topLeft(), QPoint(10, 6));

    LoadingBox compact("Preparing equity curve\u2026", 140, IndicatorSize::small);
    LoadingBox regular("Preparing equity curve\u2026", 240, IndicatorSize::regular);
    EXPECT_EQ(compact.height(), 140);
    EXPECT_EQ(regular.height(), 240);
    EXPECT_LT(compact.indicator()->width(), regular.indicator()->width());
    // The second argument sets the margin on all four sides; the box below leaves it out and gets
    // 12.
    EmptyBox tight("P/L curve appears after the first closed live trade.", 8);
    EXPECT_EQ(tight.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EmptyBox roomy("No closed trades.");
    EXPECT_EQ(roomy.layout()->contentsMargins(), QMargins(12, 12, 12, 12));
}

TEST(ChartKitGallery, EveryMarkAxisStyleAndBox) {
    // The window lives on the stack and becomes the parent of what the layouts take in, so the
    // widgets made with new are freed when the test ends.
    QWidget window;
    window.setWindowTitle("Chart kit");
    auto* grid = new QGridLayout(&window);
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    // Annotated dashed rules at both ends, over a step line with a gradient area.
    auto* rules = sized(new ChartPlot);
    addStepCurve(*rules, 80, Theme::green(), true);
    rules->addRule({0,
                    Theme::secondary(rules->palette()),
                    0.35,
                    1,
                    {4, 4},
                    RuleAnnotation{"Break even", Theme::secondary(rules->palette())}});
    rules->addRule({900,
                    Theme::orange(),
                    0.45,
                    1,
                    {3, 3},
                    RuleAnnotation{"100% return", Theme::orange(), AnnotationPosition::below,
                                   AnnotationEdge::trailing}});
    rules->setValueAxisTitle("USD");
    grid->addWidget(titled("Rules at both ends · step line with gradient · 80 days", rules), 0, 0);

    // Three point sizes.
    auto* points = sized(new ChartPlot);
    std::vector<PlotPoint> small, medium, large;
    // Twelve points 30 days apart span 11 * 30 = 330 days, the span given to the time axis below.
    // The offsets keep the sizes in separate bands: large from 20 to 60, medium from -20 to 20,
    // small from -55 to -25.
    for (int i = 0; i < 12; ++i) {
        const double x = midnight(2023, 1, 1) + i * 30 * kDay;
        const QColor colour = i % 3 == 0 ? Theme::red() : Theme::green();
        large.push_back({x, 40 + std::sin(i) * 20, colour});
        medium.push_back({x, std::cos(i) * 20, colour});
        small.push_back({x, -40 + std::sin(i * 2) * 15, colour});
    }
    points->addPoints(large, 56);
    points->addPoints(medium, 40);
    points->addPoints(small, 28);
    points->setTimeAxis(330, losAngeles(), english);
    grid->addWidget(titled("Points of size 56, 40, 28 · month-year labels", points), 0, 1);

    // Stacked bars, legend top-trailing.
    auto* stacked = sized(new ChartPlot);
    // Each series needs one value per category, in the same order. Stacked, the bars reach 1230,
    // 2460 and 1845.
    stacked->setBarChart({{"2021", "2022", "2023"},
                          {{"Profit", Theme::withOpacity(Theme::green(), 0.7), {1000, 2000, 1500}},
                           {"Tax", Theme::orange(), {230, 460, 345}}},
                          BarLayout::stacked,
                          LegendPlacement::topTrailing,
                          {}});
    stacked->setValueAxisTitle("USD");
    grid->addWidget(titled("Stacked bars · legend top-trailing", stacked), 1, 0);

    // Grouped bars with an annotation, legend top-leading.
    auto* grouped = sized(new ChartPlot);
    std::vector<BarAnnotation> notes;
    const double profit[] = {1000, 2000};
    const double tax[] = {230, 460};
    for (int year = 0; year < 2; ++year) {
        // `year` is an index, not a calendar year: 0 belongs to "2021" and 1 to "2023". The first
        // note reads "~$1000" and "~$230". Its text is built from the two arrays above, so they
        // must be kept equal to the bar values passed below.
        notes.push_back({year,
                         1,
                         {{QString("~$%1").arg(profit[year], 0, 'f', 0), Theme::green(), true},
                          {QString("~$%1").arg(tax[year], 0, 'f', 0), Theme::orange(), false}}});
    }
    grouped->setBarChart({{"2021", "2023"},
                          {{"Profit", Theme::withOpacity(Theme::green(), 0.7), {1000, 2000}},
                           {"Tax", Theme::orange(), {230, 460}}},
                          BarLayout::grouped,
                          LegendPlacement::topLeading,
                          notes});
    grouped->setValueAxisTitle("USD");
    grid->addWidget(titled("Grouped bars with annotations · legend top-leading", grouped), 1, 1);

    // The three date styles, custom value labels.
    auto* days = sized(new ChartPlot, 160);
    addStepCurve(*days, 45, Theme::cyan(), false);
    // The callback gets the raw tick value and returns the whole label, so 500 becomes "$0.5k".
    days->setValueLabels([](double v) { return QString("$%1k").arg(v / 1000, 0, 'f', 1); });
    grid->addWidget(titled("Month-day labels · custom value labels", days), 2, 0);
    auto* months = sized(new ChartPlot, 160);
    addStepCurve(*months, 300, Theme::purple(), true);
    grid->addWidget(titled("Month and two-digit year", months), 2, 1);
    auto* years = sized(new ChartPlot, 160);
    addStepCurve(*years, 2600, Theme::indigo(), true);
    grid->addWidget(titled("Years (every second year over 2400 days)", years), 3, 0);

    // Hidden axes, and the sparkline beside it.
    auto* bare = sized(new ChartPlot, 60);
    addStepCurve(*bare, 200, Theme::cyan(), true);
    bare->setAxesVisible(false);
    auto* spark = new Sparkline;
    std::vector<QPointF> sparkPoints;
    double deployed = 0;
    for (int i = 0; i < 60; ++i) {
        // The running total is cut off at zero, so the curve has flat stretches at the bottom
        // instead of negative values.
        deployed = std::max(0.0, deployed + std::sin(i * 0.5) * 3000 + 800);
        sparkPoints.emplace_back(i, deployed);
    }
    spark->setPoints(sparkPoints);
    spark->setLine(Theme::cyan(), 1, Interpolation::stepHold);
    spark->setArea(Theme::withOpacity(Theme::cyan(), 0.25));
    double peak = 0;
    for (const QPointF& point : sparkPoints) peak = std::max(peak, point.y());
    // The cap is 80% of the peak, so the curve is sure to cross the dashed rule.
    const double cap = peak * 0.8;
    spark->setRule(SparklineRule{cap, Theme::red(), 0.7, 1, {3, 2}});
    // The domain starts at 0 and leaves 8% of room above the higher of peak and cap, so neither
    // touches the top edge. The first point is 800, so the domain cannot be empty.
    spark->setValueDomain(SparklineRange{0, std::max(peak, cap) * 1.08});
    auto* small1 = new QWidget;
    auto* smallLayout = new QVBoxLayout(small1);
    smallLayout->addWidget(titled("Hidden axes", bare));
    smallLayout->addWidget(titled("Sparkline (step, area, dashed cap rule)", spark));
    grid->addWidget(small1, 3, 1);

    // The two new tile styles and the chart loading and empty boxes.
    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setSpacing(10);
    tileRow->addWidget(
        new StatTile("Cap", "$25000 \u2192 $31200", Theme::cyan(), StatTileStyle::chip));
    tileRow->addWidget(
        new StatTile("Per trade", "$1000 \u2192 $1248", Theme::green(), StatTileStyle::chip));
    tileRow->addWidget(
        new StatTile("Tax", "Off", Theme::secondary(tiles->palette()), StatTileStyle::chip));
    tileRow->addSpacing(16);
    tileRow->addWidget(new StatTile("Peak P/L", "+$4,210.00", Theme::green(), StatTileStyle::cell));
    tileRow->addWidget(
        new StatTile("Max P/L drawdown", "-$1,380.25", Theme::red(), StatTileStyle::cell));
    // The stretch takes the spare width, which keeps the tiles together on the left.
    tileRow->addStretch(1);
    grid->addWidget(titled("Chips and statistic cells", tiles), 4, 0, 1, 2);
    auto* boxes = new QWidget;
    auto* boxRow = new QHBoxLayout(boxes);
    // Top alignment lets the boxes keep their own heights of 140 and 240; without it the layout
    // could try to fill the row's height.
    boxRow->addWidget(new LoadingBox("Preparing equity curve\u2026", 140, IndicatorSize::small), 1,
                      Qt::AlignTop);
    boxRow->addWidget(new LoadingBox("Preparing equity curve\u2026", 240, IndicatorSize::regular),
                      1, Qt::AlignTop);
    auto* empty = new EmptyBox("P/L curve appears after the first closed live trade.", 8);
    boxRow->addWidget(empty, 1, Qt::AlignTop);
    grid->addWidget(titled("Loading 140 (small) and 240, empty box padded 8", boxes), 5, 0, 1, 2);

    window.resize(820, 1400);
    // Showing the window and processing events gives the widgets their final geometry. The plots
    // are then redrawn at once, because the checks below read tick labels and legend positions
    // that a replot works out.
    window.show();
    QApplication::processEvents();
    for (ChartPlot* plot : window.findChildren<ChartPlot*>())
        plot->replot(QCustomPlot::rpImmediateRefresh);

    // The axes carry the expected label styles.
    EXPECT_TRUE(days->xAxis->tickVectorLabels().value(0).contains(' '));  // "Jun 12"
    EXPECT_EQ(years->xAxis->tickVectorLabels().value(0).size(), 4);       // "2024"
    EXPECT_TRUE(days->yAxis->tickVectorLabels().value(0).startsWith('$'));
    EXPECT_FALSE(bare->xAxis->visible());
    // Legends sit above the plot at their end.
    EXPECT_GT(stacked->legend->outerRect().left(), stacked->width() / 2);
    EXPECT_LT(grouped->legend->outerRect().right(), grouped->width() / 2);
    // The extra 1 lets the legend's last pixel row coincide with the top row of the axis area, but
    // reach no further down.
    EXPECT_LT(stacked->legend->outerRect().bottom(), stacked->axisRect()->outerRect().top() + 1);

    // The screenshot comes after the immediate replots so that it shows the final layout. An empty
    // path counts as a failed save.
    const QString file = quillex::testing::saveScreenshot(window, "chart-kit-gallery");
    EXPECT_FALSE(file.isEmpty());
}
