// The portfolio deployed chart and the per-trade size chart: the cap overlay in every case
// (compounding, fixed limit, none; equal caps; no steps; printf rounding of "$%.0fk"), the
// per-trade title, caption and dots, what setInput rebuilds, a 10^6-event graph keeping every
// event, and screenshots of both charts over a three-year capped compounding run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "charts/CapitalChartModels.h"
#include "charts/PerTradeSizeChart.h"
#include "charts/PortfolioDeployedChart.h"
#include "platform/DefaultsStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/Theme.h"

using namespace quillex;
using capital::BacktestCompoundingSnapshot;
using capital::CompoundCapStep;
using charts::AnnotationEdge;
using charts::AnnotationPosition;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using widgets::Theme;

namespace {

// Timestamps in these tests are seconds since the Unix epoch held in doubles, so a day is 86400 of
// them.
constexpr double kDay = 86400;
constexpr double kStart = 1'640'995'200;  // 2022-01-01 UTC

// Baseline run that the tests copy and then change. Each step keeps the trade size at 3.2 % of the
// cap: 1,600 / 50,000 at the start, 1,728 / 54,000 after the first step and 1,984 / 62,000 at the
// end.
BacktestCompoundingSnapshot monthlyRun() {
    BacktestCompoundingSnapshot s;
    s.period = BacktestCompoundingPeriod::monthly;
    s.initialCapitalLimitUSD = 50'000;
    s.finalCapitalLimitUSD = 62'000;
    s.initialTradeNotionalUSD = 1'600;
    s.finalTradeNotionalUSD = 1'984;
    // The steps chain: 50,000 + 4,000 - 2,000 + 10,000 = 62,000, which must stay equal to the
    // final cap above. Only the second step is a loss. Day offsets 31, 59 and 90 fall on the first
    // of February, March and April 2022.
    s.steps = {{kStart + 31 * kDay, 54'000, 1'728, 4'000, 4'000, 0, 0},
               {kStart + 59 * kDay, 52'000, 1'664, -2'000, -2'000, 0, 0},
               {kStart + 90 * kDay, 62'000, 1'984, 10'000, 10'000, 0, 0}};
    return s;
}

// Reduces rules to their names in drawing order, so one comparison checks which rules exist, how
// many there are and how they are ordered.
std::vector<QString> names(const std::vector<charts::NamedRule>& rules) {
    std::vector<QString> out;
    for (const auto& rule : rules) out.push_back(rule.name);
    return out;
}

TEST(DeployedCapOverlay, CompoundingRunDrawsStartFinalAndEveryStep) {
    // The fixed limit is switched on here as well. No "Capital limit" rule appears among the
    // expected names, so a compounding run takes precedence over it.
    const auto rules = charts::deployedCapOverlay(monthlyRun(), true, 25'000);
    EXPECT_EQ(names(rules),
              (std::vector<QString>{"Start cap", "Final cap", "Cap step", "Cap step", "Cap step"}));
    const auto& start = rules[0].mark;
    EXPECT_DOUBLE_EQ(start.value, 50'000);
    EXPECT_EQ(start.color, Theme::orange());
    EXPECT_DOUBLE_EQ(start.opacity, 0.55);
    EXPECT_DOUBLE_EQ(start.width, 1.25);
    EXPECT_EQ(start.dash, (QVector<qreal>{4, 4}));
    // The annotation is optional; the assertion ends the test before the lines below dereference
    // an empty one.
    ASSERT_TRUE(start.annotation);
    EXPECT_EQ(start.annotation->text, "$50k start");
    EXPECT_EQ(start.annotation->position, AnnotationPosition::above);
    EXPECT_EQ(start.annotation->edge, AnnotationEdge::leading);

    const auto& final = rules[1].mark;
    EXPECT_DOUBLE_EQ(final.value, 62'000);
    EXPECT_EQ(final.color, Theme::green());
    EXPECT_DOUBLE_EQ(final.opacity, 0.75);
    EXPECT_DOUBLE_EQ(final.width, 1.5);
    EXPECT_EQ(final.dash, (QVector<qreal>{6, 3}));
    ASSERT_TRUE(final.annotation);
    EXPECT_EQ(final.annotation->text, "$62k final cap");
    EXPECT_EQ(final.annotation->edge, AnnotationEdge::trailing);

    // Step rules follow the order of the snapshot and are not sorted by level: 52,000 comes after
    // 54,000. The last one lies on the final cap and still gets its own rule.
    const std::vector<double> stepLevels{54'000, 52'000, 62'000};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& step = rules[2 + i].mark;
        EXPECT_DOUBLE_EQ(step.value, stepLevels[i]);
        EXPECT_DOUBLE_EQ(step.opacity, 0.18);
        EXPECT_DOUBLE_EQ(step.width, 1);
        EXPECT_EQ(step.dash, (QVector<qreal>{2, 5}));
        // Step rules carry no label; only the start and final caps are named on the chart.
        EXPECT_FALSE(step.annotation);
    }
}

TEST(DeployedCapOverlay, FallsBackToTheLimitOrNothing) {
    // This snapshot still holds caps and steps, so it shows that the period alone decides whether
    // a run counts as compounding.
    BacktestCompoundingSnapshot periodOff = monthlyRun();
    periodOff.period = BacktestCompoundingPeriod::off;
    // A missing snapshot and one whose period is off must give the same overlay.
    for (const auto& snapshot : {std::optional<BacktestCompoundingSnapshot>{},
                                 std::optional<BacktestCompoundingSnapshot>{periodOff}}) {
        const auto rules = charts::deployedCapOverlay(snapshot, true, 25'000);
        ASSERT_EQ(names(rules), (std::vector<QString>{"Capital limit"}));
        const auto& limit = rules[0].mark;
        EXPECT_DOUBLE_EQ(limit.value, 25'000);
        EXPECT_EQ(limit.color, Theme::orange());
        EXPECT_DOUBLE_EQ(limit.opacity, 0.7);
        EXPECT_DOUBLE_EQ(limit.width, 1.5);
        EXPECT_EQ(limit.dash, (QVector<qreal>{5, 4}));
        EXPECT_EQ(limit.annotation->text, "$25k cap");
        EXPECT_EQ(limit.annotation->edge, AnnotationEdge::leading);
        // With the limit switched off, the 25,000 passed along is ignored and nothing is drawn.
        EXPECT_TRUE(charts::deployedCapOverlay(snapshot, false, 25'000).empty());
    }
}

TEST(DeployedCapOverlay, EqualCapsAndNoStepsStillDrawBothRules) {
    BacktestCompoundingSnapshot flat = monthlyRun();
    flat.finalCapitalLimitUSD = flat.initialCapitalLimitUSD;
    flat.steps.clear();
    // The limit is off and zero here, yet both rules are expected: the overlay of a compounding
    // run does not depend on the fixed limit.
    const auto rules = charts::deployedCapOverlay(flat, false, 0);
    ASSERT_EQ(names(rules), (std::vector<QString>{"Start cap", "Final cap"}));
    EXPECT_DOUBLE_EQ(rules[0].mark.value, rules[1].mark.value);
    // Both rules lie at 50,000, so their labels must sit at opposite edges or they would cover
    // each other.
    EXPECT_NE(rules[0].mark.annotation->edge, rules[1].mark.annotation->edge);
}

TEST(DeployedCapOverlay, ThousandsRoundLikePrintf) {
    struct Case {
        double dollars;
        const char* text;
    };
    // 2.5 and 3.5 are exact in binary, so these ties go to the even digit: 2,500 gives $2k and
    // 3,500 gives $4k. Rounding halves up would give $3k for the first. 999 rounds up to $1k, and
    // zero still prints a number.
    const Case cases[] = {{2'500, "$2k"},   {3'500, "$4k"}, {25'000, "$25k"},
                          {12'600, "$13k"}, {999, "$1k"},   {0, "$0k"}};
    for (const Case& c : cases) EXPECT_EQ(charts::thousandsDollarText(c.dollars), c.text);
    // The same ties again through the label of the limit rule, so the overlay and the helper
    // cannot drift apart in their rounding.
    EXPECT_EQ(charts::deployedCapOverlay(std::nullopt, true, 2'500)[0].mark.annotation->text,
              "$2k cap");
    EXPECT_EQ(charts::deployedCapOverlay(std::nullopt, true, 3'500)[0].mark.annotation->text,
              "$4k cap");
}

TEST(PerTradeSize, TitlesAndCaptionsByTaxMode) {
    BacktestCompoundingSnapshot s = monthlyRun();
    s.period = BacktestCompoundingPeriod::quarterly;
    s.taxMode = BacktestCompoundTaxMode::businessIncome;
    s.initialTradeNotionalUSD = 25'000;
    s.finalTradeNotionalUSD = 31'250;
    EXPECT_EQ(
        charts::perTradeSizeTitle(s),
        QString::fromUtf8("Capital per trade over time (quarterly compounding \xC2\xB7 biz ~46%)"));
    // The caption writes whole dollars with separators, unlike the cap overlay, which shortens to
    // thousands. The arrow runs from the initial to the final trade size.
    EXPECT_EQ(
        charts::perTradeSizeCaption(s),
        QString::fromUtf8("Per-trade size: $25,000 \xE2\x86\x92 $31,250. Green dots = winning "
                          "period (scaled up, biz ~46% tax on yearly net), red dots = "
                          "drawdown (scaled down, floored at $100)."));
    s.taxMode = BacktestCompoundTaxMode::capitalGains;
    s.period = BacktestCompoundingPeriod::monthly;
    EXPECT_EQ(
        charts::perTradeSizeTitle(s),
        QString::fromUtf8("Capital per trade over time (monthly compounding \xC2\xB7 CG ~23%)"));
    // Without a tax mode the title loses its separator and tax part, and the caption closes the
    // bracket right after "scaled up".
    s.taxMode = BacktestCompoundTaxMode::off;
    EXPECT_EQ(charts::perTradeSizeTitle(s), "Capital per trade over time (monthly compounding)");
    EXPECT_TRUE(charts::perTradeSizeCaption(s).contains("(scaled up), red dots"));
    const auto start = charts::perTradeStartRule(s);
    EXPECT_EQ(start.name, "Start");
    EXPECT_EQ(start.mark.annotation->text, "$25,000 start");
    // The start label sits below its line here, while the start cap of the deployed chart has its
    // label above.
    EXPECT_EQ(start.mark.annotation->position, AnnotationPosition::below);
}

TEST(PerTradeSize, DotsAreRedOnlyForLosingPeriods) {
    BacktestCompoundingSnapshot s = monthlyRun();
    // A year-end tax step reinvests nothing: green.
    s.steps.push_back({kStart + 365 * kDay, 60'000, 1'920, 0, 0, 2'000, 0});
    const auto dots = charts::perTradeSizeDots(s);
    // Guards the indexing below: three steps from the baseline plus the tax step.
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_EQ(dots[0].color, Theme::green());
    EXPECT_EQ(dots[1].color, Theme::red());
    // A dot's height is the step's trade size, 1,664, and not its cap of 52,000.
    EXPECT_DOUBLE_EQ(dots[1].y, 1'664);
    EXPECT_EQ(dots[2].color, Theme::green());
    EXPECT_EQ(dots[3].color, Theme::green());
    EXPECT_DOUBLE_EQ(charts::symbolDiameter(charts::kPerTradeDotSize), std::sqrt(20.0));
}

TEST(PerTradeSize, FlatRunPutsEveryDotOnTheStartLine) {
    BacktestCompoundingSnapshot s = monthlyRun();
    // Zero reinvested profit turns the second step green, although it is a loss in the baseline.
    // Colour therefore follows the profit and not the position relative to the other dots.
    for (auto& step : s.steps) {
        step.tradeNotionalUSD = s.initialTradeNotionalUSD;
        step.profitReinvestedUSD = 0;
    }
    s.finalTradeNotionalUSD = s.initialTradeNotionalUSD;
    charts::PerTradeSizeChart chart(s);
    for (const auto& dot : chart.dots()) {
        EXPECT_DOUBLE_EQ(dot.y, 1'600);
        EXPECT_EQ(dot.color, Theme::green());
    }
    // Only the start size is drawn as a rule. The final size gets no second line, even though this
    // run sets it.
    EXPECT_EQ(chart.plot().ruleValues(), (std::vector<double>{1'600}));
}

// Supplies a real settings store over in-memory defaults, with a 25,000 limit switched on. The
// members are declared in dependency order: the settings store is built from the writer and the
// defaults, and is destroyed before them.
class DeployedChart : public ::testing::Test {
protected:
    DeployedChart() {
        // Labels and number texts depend on the locale. This default is process-wide, so it stays
        // in force after the test ends.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(25'000);
    }
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
};

// Random walk of deployed capital spread over three years whatever the count: 500 events lie
// 189,216 seconds apart, a million about 95. The fixed seed repeats the same walk on each run of
// one build. The list is returned behind a shared pointer, which lets tests pass the identical
// list again.
session::DeploymentEventList walk(std::size_t count, double capUSD, unsigned seed) {
    auto events = std::make_shared<std::vector<session::DeploymentEvent>>();
    events->reserve(count);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> move(-0.04, 0.04);
    double deployed = capUSD * 0.4;
    const double stride = 3 * 365 * kDay / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each move is at most 4 % of the cap. The walk may pass the cap by up to 10 %, so the
        // curve can cross the cap rule, but it never goes negative.
        deployed = std::clamp(deployed + move(random) * capUSD, 0.0, capUSD * 1.1);
        events->push_back({kStart + static_cast<double>(i) * stride, deployed});
    }
    return events;
}

TEST_F(DeployedChart, SetInputRebuildsOnlyWhatChanged) {
    auto events = walk(500, 25'000, 1);
    // Construction builds the overlay and the series once each; the counts below are measured from
    // there.
    charts::PortfolioDeployedChart chart("Portfolio deployed", events, std::nullopt, &settings);
    EXPECT_EQ(chart.overlayBuilds(), 1);
    EXPECT_EQ(chart.seriesBuilds(), 1);
    EXPECT_EQ(names(chart.overlay()), (std::vector<QString>{"Capital limit"}));
    EXPECT_TRUE(chart.plot().hasTimeAxis());

    // The same list and the same missing run: neither part may be rebuilt.
    chart.setInput(events, std::nullopt);
    EXPECT_EQ(chart.overlayBuilds(), 1);
    EXPECT_EQ(chart.seriesBuilds(), 1);

    // The arguments of setInput stay the same here. The new limit in the settings store alone
    // accounts for the second overlay build, and the series is left alone.
    settings.setCapitalLimitUSD(30'000);
    chart.setInput(events, std::nullopt);
    EXPECT_EQ(chart.overlayBuilds(), 2);
    EXPECT_EQ(chart.seriesBuilds(), 1);
    EXPECT_EQ(chart.plot().ruleValues(), (std::vector<double>{30'000}));

    chart.setInput(events, monthlyRun());
    EXPECT_EQ(chart.overlayBuilds(), 3);
    // Five rules: start cap, final cap and three steps.
    EXPECT_EQ(chart.plot().ruleValues().size(), 5u);
    EXPECT_EQ(chart.seriesBuilds(), 1);

    // A new list with the same content is still a new list.
    chart.setInput(std::make_shared<std::vector<session::DeploymentEvent>>(*events), monthlyRun());
    // monthlyRun() returned a fresh snapshot, yet the overlay count stays at 3: snapshots are
    // compared by content. Event lists are compared by identity, which spares a walk through a
    // million events.
    EXPECT_EQ(chart.overlayBuilds(), 3);
    EXPECT_EQ(chart.seriesBuilds(), 2);

    settings.setCapitalLimitEnabled(false);
    // A null list counts as no events. The graph object remains and only its data is emptied, so
    // callers can still reach it.
    chart.setInput(nullptr, std::nullopt);
    EXPECT_TRUE(chart.overlay().empty());
    EXPECT_TRUE(chart.plot().ruleValues().empty());
    ASSERT_NE(chart.lineGraph(), nullptr);
    EXPECT_TRUE(chart.lineGraph()->data()->isEmpty());
    chart.resize(700, 260);
    chart.plot().replot(QCustomPlot::rpImmediateRefresh);  // empty draws without trouble
}

TEST_F(DeployedChart, MillionEventsAreReducedOffTheMainThreadKeepingThePeak) {
    const auto events = walk(1'000'000, 25'000, 2);
    charts::PortfolioDeployedChart chart("Portfolio deployed", nullptr, std::nullopt, &settings);
    // Size and show the chart first, so that the plot has its real width before events arrive; the
    // number of buckets depends on that width.
    chart.resize(800, 260);
    chart.show();
    QApplication::processEvents();
    chart.setInput(events, std::nullopt);
    // setInput returns before the reduction is finished; until the result arrives the chart
    // reports it as pending.
    EXPECT_TRUE(chart.seriesPending());
    // A newer list supersedes the first before it comes back: only the newest is shown.
    const auto newer = walk(1'000'000, 20'000, 4);
    chart.setInput(newer, std::nullopt);
    QElapsedTimer waited;
    waited.start();
    // The result is delivered through the event loop, so the wait has to pump events; sleeping
    // would never see it arrive. The 20-second limit turns a lost result into a failure instead of
    // a hang.
    while (chart.seriesPending() && waited.elapsed() < 20'000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(chart.seriesPending());
    const auto data = chart.lineGraph()->data();
    // Four points at most per bucket, two buckets per pixel column.
    EXPECT_LE(data->size(), 4 * 2 * chart.plot().width() + 1);
    // More than one point per pixel column must remain, otherwise the vertical swings inside a
    // column would be lost.
    EXPECT_GT(data->size(), chart.plot().width());
    double peak = 0;
    for (const auto& e : *newer) peak = std::max(peak, e.deployed);
    double drawnPeak = 0;
    for (const auto& point : *data) drawnPeak = std::max(drawnPeak, point.value);
    // Exact equality is intended: the reduction keeps original events and does not average them.
    // The newer walk cannot pass 22,000 while the first can reach 27,500, so a stale result would
    // be likely to show here.
    EXPECT_EQ(drawnPeak, peak);
    // The first and last events must survive, or the curve would stop short of the true time
    // range.
    EXPECT_EQ(data->constBegin()->key, newer->front().timestamp);
    EXPECT_EQ((data->constEnd() - 1)->key, newer->back().timestamp);
    double filledPeak = 0;
    for (const auto& point : *chart.areaGraph()->data())
        filledPeak = std::max(filledPeak, point.value);
    EXPECT_EQ(filledPeak, peak);
    // The filled area has its own, coarser reduction: at a plot width of 800 it may hold 1,602
    // points, against 6,401 for the line. It must still reach the same peak.
    EXPECT_LE(chart.areaGraph()->data()->size(), 2 * chart.plot().width() + 2);
    // A walk swinging ±4 % of the cap per event crosses many pixels in every column.
    EXPECT_TRUE(chart.thinLine());
    chart.plot().replot(QCustomPlot::rpImmediateRefresh);
    EXPECT_GE(chart.plot().yAxis->range().upper, peak);
    quillex::testing::saveScreenshot(chart, "deployed-chart-million-jagged-events");
}

TEST_F(DeployedChart, ScreenshotsOfAThreeYearCappedCompoundingRun) {
    BacktestCompoundingSnapshot run;
    run.period = BacktestCompoundingPeriod::quarterly;
    run.taxMode = BacktestCompoundTaxMode::capitalGains;
    run.initialCapitalLimitUSD = 50'000;
    run.initialTradeNotionalUSD = 1'600;
    std::int64_t cap = 50'000;
    std::int64_t notional = 1'600;
    const std::int64_t results[] = {3'000, 4'500, -2'500, 5'000,  2'000, -4'000,
                                    6'000, 3'500, 1'000,  -1'500, 4'000, 2'500};
    // Twelve quarters of 91.3 days cover about three years. Each fourth quarter adds a tax step,
    // giving 15 steps in all.
    for (int q = 0; q < 12; ++q) {
        const double when = kStart + (q + 1) * 91.3 * kDay;
        cap += results[q];
        // The cap already includes this quarter's result, so cap - results[q] is the previous cap.
        // The first quarter gives 1,600 * 53,000 / 50,000 = 1,696. Multiplying first matters: in
        // integers 53,000 / 50,000 would be 1. The floor of 100 matches the one in the caption.
        notional = std::max<std::int64_t>(100, notional * cap / (cap - results[q]));
        run.steps.push_back({when, cap, notional, results[q], results[q], 0, 0});
        // Year end takes 1,500 of tax off the cap, for example 60,000 to 58,500 after the first
        // year, and shrinks the trade size in proportion. The step is dated one day later so its
        // dot does not share a time with the quarter's dot.
        if (q % 4 == 3) {
            cap -= 1'500;
            notional = notional * cap / (cap + 1'500);
            run.steps.push_back({when + kDay, cap, notional, 0, -1'500, 1'500, 0});
        }
    }
    // Taken from the running values, so the last step and the final cap agree: 50,000 + 23,500 of
    // results - 4,500 of tax = 69,000.
    run.finalCapitalLimitUSD = cap;
    run.finalTradeNotionalUSD = notional;
    run.compoundStepCount = static_cast<std::int64_t>(run.steps.size());

    QWidget page;
    // The page owns the layout, and adding the charts makes them its children. They are freed with
    // the page, which goes before the fixture's settings store that the deployed chart points to.
    auto* column = new QVBoxLayout(&page);
    column->setSpacing(8);
    auto* deployed = new charts::PortfolioDeployedChart("Portfolio deployed capital",
                                                        walk(20'000, 60'000, 3), run, &settings);
    auto* perTrade = new charts::PerTradeSizeChart(run);
    column->addWidget(deployed);
    column->addWidget(perTrade);
    column->addStretch(1);
    page.resize(760, 620);
    page.show();
    // Draw at once; a queued replot might not have run when the screenshot is taken.
    deployed->plot().replot(QCustomPlot::rpImmediateRefresh);
    perTrade->plot().replot(QCustomPlot::rpImmediateRefresh);
    EXPECT_EQ(perTrade->dots().size(), run.steps.size());
    quillex::testing::saveScreenshot(page, "capital-deployed-and-per-trade");

    // The fixed limit instead of a compounding run.
    settings.setCapitalLimitUSD(40'000);
    // Reuses the existing chart, so the compounding rules of the earlier run have to give way to
    // the single limit rule.
    deployed->setInput(walk(20'000, 40'000, 4), std::nullopt);
    deployed->plot().replot(QCustomPlot::rpImmediateRefresh);
    quillex::testing::saveScreenshot(*deployed, "capital-deployed-limit");
}

}  // namespace
