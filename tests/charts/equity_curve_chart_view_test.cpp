// The equity panel offscreen on a fake clock with a fake benchmark: its states, the scale
// picker, the benchmark tokens, the shared cache across panels and its clearing, and the
// screenshots of each look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLocale>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "capital/ActivityStoreClearHooks.h"
#include "capital/PreparedEquityCurve.h"
#include "charts/ChartPlot.h"
#include "charts/EquityCurveChartView.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunLogWriter.h"
#include "runall/RunLogPayloadBuilder.h"
#include "runall/RunLogTextReport.h"
#include "session/CapitalTimelineStore.h"
#include "session/SessionActivityStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex;
using namespace quillex::charts;
using namespace std::chrono_literals;
using capital::EquityCurveYAxisMode;
using marketdata::BenchmarkIndexCurve;
using quillex::testing::waitUntil;
using session::ActivityMode;
using session::TradeActivityEvent;
namespace qtest = quillex::testing;

namespace {

// A benchmark that rises 8 % over the window (low -2 %); a call may be held on a gate.
struct FakeBenchmark {
    // Atomic because loads run off the test's thread: one test watches this counter while the
    // first load is still blocked on its gate.
    std::atomic<int> calls{0};
    std::mutex lock;
    std::shared_future<void> firstCallGate;  // invalid: no wait
    // Applies to call 0 alone; later calls return 8. A different value here lets a test tell whose
    // result the panel shows.
    double firstCallReturn = 8;

    // Stands in for the real loader. The series has three points, at the start, middle and end of
    // the window, and the strategy's own return and low are passed through into the comparison.
    BenchmarkIndexCurve::LoadResult load(double start, double end, double strategyReturn,
                                         double strategyLow) {
        // Counted before any waiting, so a test that sees calls reach 1 knows that the first load
        // has begun, even if it is held. The old value is kept, which makes the first call number
        // 0.
        const int call = calls++;
        std::shared_future<void> gate;
        {
            // The lock covers just the copying of the future. Waiting happens outside it,
            // otherwise a held first call would block the second one too.
            std::lock_guard guard(lock);
            if (call == 0) gate = firstCallGate;
        }
        // A default-constructed future is not valid, and waiting on it would be undefined, hence
        // the check.
        if (gate.valid()) gate.wait();
        const double finalReturn = call == 0 ? firstCallReturn : 8;
        marketdata::BenchmarkIndexSeries series;
        series.symbol = "SPY";
        const double mid = (start + end) / 2;
        series.points = {signals::EquityCurvePoint::make(start, 0),
                         signals::EquityCurvePoint::make(mid, -2),
                         signals::EquityCurvePoint::make(end, finalReturn)};
        series.finalReturnPercent = finalReturn;
        series.lowPointReturnPercent = -2;
        // One series and one matching comparison under the same symbol, so a panel that has taken
        // a result holds exactly one comparison.
        return {{series}, {{"SPY", finalReturn, strategyReturn, -2, strategyLow}}};
    }
};

TradeActivityEvent event(TradeActivityEvent::Kind kind, double time,
                         std::optional<double> profit = std::nullopt) {
    // Every event gets a new id, so two lists built with the same arguments are still different
    // input to the panel. Tests that need the same key must reuse the same list.
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    e.time = time;
    e.symbol = "AAPL";
    e.granularity = "5m";
    e.kind = kind;
    e.profit = profit;
    return e;
}

// Openings and closings a day apart over about a year: a rising curve with dips.
session::ActivityEventList curveEvents(int closes, double firstProfit = 400) {
    auto events = std::make_shared<std::vector<TradeActivityEvent>>();
    for (int i = 0; i < closes; ++i) {
        // The year is divided by the number of closes: 40 closes lie 9.125 days apart. Each
        // closing follows its opening by an hour.
        const double t = 1.6e9 + 86400.0 * 365 * i / closes;
        // After the first close the profits repeat as -260, 210, 210, a gain of 160 for every
        // three. Starting from 400 the running total goes 400, 140, 350, 560, 300 and so on.
        const double profit = i == 0 ? firstProfit : (i % 3 == 1 ? -260.0 : 210.0);
        events->push_back(event(TradeActivityEvent::Kind::opened, t));
        events->push_back(event(TradeActivityEvent::Kind::closed, t + 3600, profit));
    }
    return events;
}

// Only winning closes, each after its opening.
session::ActivityEventList winsOnly(int closes) {
    auto events = std::make_shared<std::vector<TradeActivityEvent>>();
    for (int i = 0; i < closes; ++i) {
        // One trade a week, each winning 150, so the running total does not fall and both the
        // closed-trade drawdown and the low point are 0.
        const double t = 1.6e9 + 86400.0 * 7 * i;
        events->push_back(event(TradeActivityEvent::Kind::opened, t));
        events->push_back(event(TradeActivityEvent::Kind::closed, t + 3600, 150.0));
    }
    return events;
}

// The percentage a figure starts with: "-2.2% (~$24,440 equity)" gives -2.2.
double leadingPercent(const std::string& text) {
    // Text without a percent sign is passed on whole, since substr accepts npos as a length. Text
    // that doesn't begin with a number makes stod throw, which fails the test.
    return std::stod(text.substr(0, text.find('%')));
}

// The figure after a report line's label: "Low point (closed trades): -2.2% · …" gives -2.2.
std::optional<double> reportPercent(const std::string& report, const std::string& label) {
    std::stringstream in(report);
    // Takes the first line that begins with the label and a colon; rfind from position 0 is a test
    // of the start of the line. A missing line gives nullopt, which does not equal 0, so it can't
    // pass for a zero figure.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label + ": ", 0) == 0) return leadingPercent(line.substr(label.size() + 2));
    return std::nullopt;
}

// A single opening without a closing: too little for a curve, even when unrealized profit is
// passed along with it.
session::ActivityEventList openingsOnly() {
    return std::make_shared<const std::vector<TradeActivityEvent>>(
        std::vector<TradeActivityEvent>{event(TradeActivityEvent::Kind::opened, 1.6e9)});
}

class EquityCurveChartViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Text formatted through a default QLocale then has the same separators on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The cache is shared by the whole process. A curve left by an earlier test could
        // otherwise be found here, and the counts of computed preparations would be off.
        capital::preparedEquityCurveCacheClear();
        // The limit gives the curves their capital basis, so tests start on the percent scale.
        // Those that want dollars turn it off.
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(25000);
    }
    void TearDown() override { capital::preparedEquityCurveCacheClear(); }

    // The environment points at members of the fixture. Panels are locals of a test body, so they
    // are gone before these members are.
    std::unique_ptr<EquityCurveChartView> makePanel(bool compact = false, bool showTitle = true) {
        EquityCurveChartView::Environment environment;
        environment.settings = &settings;
        environment.timeline = &timeline;
        environment.clock = &clock;
        // The loader captures its own shared pointer to the fake, so a load still running on
        // another thread keeps the fake alive after the panel and the fixture have gone.
        auto fake = benchmark;
        environment.benchmarkLoader = [fake](double s, double e, double r, double l) {
            return fake->load(s, e, r, l);
        };
        auto panel = std::make_unique<EquityCurveChartView>(compact, showTitle, environment);
        panel->resize(720, compact ? 220 : 460);
        // A child widget reports isVisible as false until its window is shown, so every visibility
        // check in these tests depends on this call.
        panel->show();
        return panel;
    }

    // Lets the wait pass and the preparation come back.
    void prepare(EquityCurveChartView& panel) {
        // Moves the fake clock by the panel's whole wait. Nothing is prepared before that, because
        // this clock stands still unless a test advances it.
        clock.advance(180ms);
        ASSERT_TRUE(waitUntil([&] { return !panel.isLoading(); }));
    }
    // The benchmark arrives separately from the prepared curve, so the end of loading does not
    // mean that the comparisons are there.
    void waitForChips(EquityCurveChartView& panel) {
        ASSERT_TRUE(waitUntil([&] { return !panel.benchmarkComparisons().empty(); }));
    }
    // Runs the event loop for 60 ms of real time. Used before a screenshot, and where something
    // must not happen: a late result gets its chance to arrive before the test looks.
    static void settle() {
        QTest::qWait(60);
        QCoreApplication::processEvents();
    }

    // Declared in order of dependence: the writer takes the defaults, the settings take both, and
    // the timeline takes the clock. Members are built in this order and destroyed in reverse.
    platform::FakeClock clock;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    session::CapitalTimelineStore timeline{&clock};
    std::shared_ptr<FakeBenchmark> benchmark = std::make_shared<FakeBenchmark>();
};

}  // namespace

TEST_F(EquityCurveChartViewTest, LoadingAfterTheWaitThenPercentCurveWithBenchmarkOnce) {
    auto panel = makePanel();
    // With no input yet the panel shows its empty box, already on the percent scale.
    EXPECT_TRUE(panel->emptyBox()->isVisible());
    EXPECT_FALSE(panel->loadingBox()->isVisible());
    EXPECT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::returnOnCapital);

    panel->setInput(curveEvents(40), 0, ActivityMode::backtest);
    // One millisecond short of the wait: the panel has neither started loading nor left its empty
    // state. The next step completes the 180 ms exactly.
    clock.advance(179ms);
    EXPECT_FALSE(panel->isLoading());
    EXPECT_TRUE(panel->emptyBox()->isVisible());
    clock.advance(1ms);
    EXPECT_TRUE(panel->isLoading());
    EXPECT_TRUE(panel->loadingBox()->isVisible());
    EXPECT_FALSE(panel->emptyBox()->isVisible());
    EXPECT_FALSE(panel->headerValueLabel()->isVisible());
    // Has to come before the wait below, which lets the preparation finish and takes the loading
    // box away.
    qtest::saveScreenshot(*panel, "equity-curve-loading");

    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    ASSERT_TRUE(panel->prepared());
    EXPECT_EQ(panel->computedPreparationCount(), 1);
    EXPECT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::returnOnCapital);
    EXPECT_TRUE(panel->scalePicker()->isVisible());
    EXPECT_TRUE(panel->scaleButton(EquityCurveYAxisMode::returnOnCapital)->isChecked());
    EXPECT_TRUE(panel->chartBlock()->isVisible());
    EXPECT_EQ(panel->titleLabel()->text(), "Return on $25k starting capital");
    EXPECT_EQ(panel->plot()->ruleValues(), (std::vector<double>{0, 100}));
    // Percent of the basis: the first close of $400 is 1.6 %.
    EXPECT_DOUBLE_EQ(panel->chartPoints()[1].cumulativePnL, 1.6);
    waitForChips(*panel);
    settle();
    // Checked after settling, so that an unwanted second load would have had time to be counted.
    EXPECT_EQ(benchmark->calls.load(), 1);
    // The fake returns three points, yet there is one aligned point for each point of the curve:
    // the benchmark has been fitted to the curve's own points.
    EXPECT_EQ(panel->alignedBenchmarkPoints().at("SPY").size(), panel->chartPoints().size());
    EXPECT_TRUE(panel->chipsRow()->isVisible());
    EXPECT_EQ(panel->statCell(2)->label(), "Low point (closed trades)");
    EXPECT_TRUE(panel->statCell(2)->value().contains("equity)"));
    EXPECT_TRUE(panel->caption()->text().contains("Dashed line = buy-and-hold SPY"));
    qtest::saveScreenshot(*panel, "equity-curve-percent-return");

    // New input over a shown curve: the loading box replaces it.
    panel->setInput(curveEvents(41), 0, ActivityMode::backtest);
    // The new list has new event ids, so the cache has no curve for it and the panel really goes
    // through loading again.
    clock.advance(180ms);
    EXPECT_TRUE(panel->loadingBox()->isVisible());
    EXPECT_FALSE(panel->chartBlock()->isVisible());
    EXPECT_FALSE(panel->scalePicker()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    EXPECT_TRUE(panel->chartBlock()->isVisible());
}

// A card run with positions still open at the end: the pane's closed-trade drawdown and low
// point are the run log's, before and after the log's daily mark-to-market, however far the
// open positions have fallen.
TEST_F(EquityCurveChartViewTest, ClosedTradeDrawdownAndLowPointAreTheRunLogs) {
    // The first case adds up to -300, then -560, its lowest, and ends at 130. Counting the open
    // -4,000 would take the end to -3,870, about -15.5 % of $25,000, which would show clearly in
    // the figures. The second case reaches 900 and would show a drawdown of about 0.3 % if its -75
    // were counted.
    const struct {
        const char* name;
        session::ActivityEventList events;
        double unrealized;
        double drawdown;  // of the closed trades, as shown: one decimal
        double lowPoint;
    } cases[] = {
        // Closes down to -$560 on the $25k cap, the open positions $4,000 below the last.
        {"losses, open positions far below", curveEvents(12, -300), -4000, -2.2, -2.2},
        {"no losing trade, open positions a little below", winsOnly(6), -75, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capital::preparedEquityCurveCacheClear();
        auto panel = makePanel();
        panel->setInput(c.events, c.unrealized, ActivityMode::backtest);
        prepare(*panel);
        ASSERT_TRUE(panel->prepared());
        // Makes sure the curve does end in an unrealized point. Without one the comparison would
        // not show that open positions are kept out of the closed-trade figures.
        ASSERT_TRUE(panel->prepared()->allPoints.back().includesUnrealized);
        ASSERT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::returnOnCapital);
        ASSERT_EQ(panel->statCell(1)->label(), "Max DD (closed trades)");
        // The cell holds formatted text, so the pane and the log are compared as shown, rounded to
        // one decimal.
        const double paneDrawdown = leadingPercent(panel->statCell(1)->value().toStdString());
        const double paneLow = leadingPercent(panel->statCell(2)->value().toStdString());
        // For the first case -560 of 25,000 is -2.24 %, shown as -2.2. Drawdown and low point
        // agree because the fall starts at the starting capital, which is the peak until then.
        EXPECT_DOUBLE_EQ(paneDrawdown, c.drawdown);
        EXPECT_DOUBLE_EQ(paneLow, c.lowPoint);

        capital::BacktestSummary card;
        card.symbol = "AAPL";
        card.granularity = "5m";
        card.months = 12;
        // The same unrealized figure that the panel was given, so both sides describe one and the
        // same run.
        card.unrealizedPnL = c.unrealized;
        card.openPositionsAtEnd = 2;
        runall::SingleCardPayloadInputs in;
        // Taken from the same store as the panel's settings, so the report's percentages rest on
        // the same $25,000.
        in.common.settings = settings.makeSettingsSnapshot();
        in.common.events = c.events;
        in.summary = std::make_shared<const capital::BacktestSummary>(card);
        runall::BacktestRunLogPayload payload = runall::makeSingleCardPayload(in);
        std::string report = runall::runLogTextReport(payload, "Quillex", "/logs");
        // The expected value is the figure read from the pane, not the table's constant: the two
        // displays must agree with each other.
        EXPECT_EQ(reportPercent(report, "Max drawdown (closed trades, from peak equity)"),
                  paneDrawdown)
            << report;
        EXPECT_EQ(reportPercent(report, "Low point (closed trades)"), paneLow) << report;

        // The daily marks fall further: the closed-trade figures keep their own lines.
        capital::MarkToMarketResult marked;
        // The middle mark is 5,000 below the start, -20 % of the $25,000 capital and well below
        // the closed trades' low.
        marked.points = {signals::EquityCurvePoint::make(1.6e9, 0),
                         signals::EquityCurvePoint::make(1.6e9 + 86400, -5000),
                         signals::EquityCurvePoint::make(1.6e9 + 2 * 86400, -1000)};
        // Changes the payload's portfolio in place. The text made before does not follow, so the
        // report has to be built again.
        runall::applyMarkToMarketDrawdown(marked, payload.portfolio);
        report = runall::runLogTextReport(payload, "Quillex", "/logs");
        // The daily marks now supply the low point, and the closed-trade figures are looked up
        // under labels of their own with their values unchanged.
        EXPECT_EQ(reportPercent(report, "Low point (daily mark-to-market)"), -20.0) << report;
        EXPECT_EQ(reportPercent(report, "Closed-trades-only drawdown"), paneDrawdown) << report;
        EXPECT_EQ(reportPercent(report, "Closed-trades-only low point"), paneLow) << report;
    }
}

TEST_F(EquityCurveChartViewTest, ScaleSwitchClearsAndReloadsTheBenchmark) {
    auto panel = makePanel();
    panel->setInput(curveEvents(30), 0, ActivityMode::backtest);
    prepare(*panel);
    waitForChips(*panel);

    // The checks that follow do not wait, so the switch must clear the benchmark within the click
    // itself.
    panel->scaleButton(EquityCurveYAxisMode::dollars)->click();
    EXPECT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::dollars);
    EXPECT_TRUE(panel->benchmarkSeries().empty());
    EXPECT_TRUE(panel->benchmarkComparisons().empty());
    EXPECT_TRUE(panel->alignedBenchmarkPoints().empty());
    EXPECT_FALSE(panel->chipsRow()->isVisible());
    EXPECT_EQ(panel->plot()->ruleValues(), (std::vector<double>{0}));
    EXPECT_EQ(panel->plot()->graphCount(), 2);  // the line and its area, no dashed line
    // The same point that reads 1.6 on the percent scale, now in dollars.
    EXPECT_DOUBLE_EQ(panel->chartPoints()[1].cumulativePnL, 400);
    EXPECT_EQ(panel->statCell(0)->label(), "Peak P/L");
    EXPECT_EQ(panel->statCell(1)->label(), "Max P/L drawdown");
    EXPECT_EQ(panel->statCell(2)->label(), "Lowest P/L");
    EXPECT_EQ(panel->titleLabel()->text(), "P/L over time");
    // One prepared curve serves both scales; switching just presents it differently.
    EXPECT_EQ(panel->computedPreparationCount(), 1);  // no new preparation

    panel->scaleButton(EquityCurveYAxisMode::returnOnCapital)->click();
    waitForChips(*panel);
    // The comparisons were dropped on leaving the percent scale, so coming back needs a second
    // load. The third graph below is the dashed benchmark line.
    EXPECT_EQ(benchmark->calls.load(), 2);
    EXPECT_EQ(panel->plot()->ruleValues(), (std::vector<double>{0, 100}));
    EXPECT_EQ(panel->plot()->graphCount(), 3);
}

TEST_F(EquityCurveChartViewTest, WithoutBasisDollarsOnlyAlsoAfterAPercentCurve) {
    auto panel = makePanel();
    panel->setInput(curveEvents(30), 0, ActivityMode::backtest);
    prepare(*panel);
    waitForChips(*panel);

    // No new input is given: the change of setting alone must make the panel prepare again.
    settings.setCapitalLimitEnabled(false);  // no limit and no peak: no basis
    prepare(*panel);
    ASSERT_TRUE(panel->prepared());
    EXPECT_FALSE(panel->prepared()->capitalBasis);
    EXPECT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::dollars);
    EXPECT_FALSE(panel->scalePicker()->isVisible());
    // The benchmark loaded for the percent curve must not linger once there is no basis to compare
    // it with.
    EXPECT_TRUE(panel->benchmarkComparisons().empty());
    EXPECT_EQ(panel->titleLabel()->text(), "P/L over time");
    EXPECT_EQ(panel->caption()->text(),
              "Cumulative realized P/L across the " +
                  QString::fromStdString(settings::holdMonthsLabel(settings.backtestMonths())) +
                  " replay window");
    qtest::saveScreenshot(*panel, "equity-curve-dollars");

    // The peak deployed capital is a basis too, from the timeline.
    session::CardCapitalTimeline card;
    card.symbol = "AAPL";
    card.granularity = "5m";
    card.maxDeployedPeak = 40000;
    card.peakAt = 1.6e9;
    // 40,000 is deployed at the start and all of it is released 100 seconds later, so the peak is
    // above zero although nothing remains deployed.
    card.events = {{1.6e9, 40000}, {1.6e9 + 100, 0}};
    timeline.ingestCardTimeline(card, 12);
    // Checks the setup first: without a peak in the timeline, the panel would rightly stay on
    // dollars.
    ASSERT_GT(timeline.backtestPortfolioPeak(), 0);
    // Again no new input; the panel picks up the change in the timeline by itself.
    prepare(*panel);
    EXPECT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::returnOnCapital);
    EXPECT_EQ(panel->titleLabel()->text(), "Return on peak deployed capital");
}

TEST_F(EquityCurveChartViewTest, KeyFollowsTheBasisInHundreds) {
    auto panel = makePanel();
    panel->setInput(curveEvents(5), 2.5, ActivityMode::backtest);
    prepare(*panel);
    const std::uint64_t token = panel->loadToken();
    panel->setInput(curveEvents(5), 0, ActivityMode::backtest);  // new ids: a new key
    // The token changes as soon as the input does, before the wait has passed.
    EXPECT_NE(panel->loadToken(), token);
    prepare(*panel);

    const auto same = panel->loadToken();
    // 25,050 falls under the same key as 25,000, so a small edit of the limit starts no new
    // preparation. 25,100 is the next hundred and does.
    settings.setCapitalLimitUSD(25050);
    EXPECT_EQ(panel->loadToken(), same);
    settings.setCapitalLimitUSD(25100);
    EXPECT_NE(panel->loadToken(), same);
    prepare(*panel);
    EXPECT_EQ(panel->prepared()->capitalBasis, 25100);
}

TEST_F(EquityCurveChartViewTest, SlowFirstBenchmarkEndingAfterASecondLoadIsDropped) {
    std::promise<void> release;
    // Set before the panel exists, so no load can be reading the field at the same time.
    benchmark->firstCallGate = release.get_future().share();
    // A value that the second load can't return, so a first result that slipped through would be
    // recognized.
    benchmark->firstCallReturn = 111;
    auto panel = makePanel();
    panel->setInput(curveEvents(30), 0, ActivityMode::backtest);
    prepare(*panel);
    // The first load must have taken call number 0 before the scale changes, otherwise the gate
    // could end up holding the load that is meant to win.
    ASSERT_TRUE(waitUntil([&] { return benchmark->calls.load() == 1; }));

    // Going to dollars drops the running load, and coming back starts a second one, which is not
    // held and delivers 8.
    panel->setYAxisMode(EquityCurveYAxisMode::dollars);
    panel->setYAxisMode(EquityCurveYAxisMode::returnOnCapital);
    waitForChips(*panel);
    EXPECT_EQ(panel->benchmarkComparisons().front().benchmarkReturnPercent, 8);

    // The first load now ends after the second has been shown. Its result belongs to an outdated
    // request and must be thrown away.
    release.set_value();
    settle();
    settle();
    // Both ways of going wrong are covered: a second entry added beside the first, and the first
    // entry replaced by 111.
    ASSERT_EQ(panel->benchmarkComparisons().size(), 1u);
    EXPECT_EQ(panel->benchmarkComparisons().front().benchmarkReturnPercent, 8);
    EXPECT_EQ(panel->benchmarkSeries().front().finalReturnPercent, 8);
}

TEST_F(EquityCurveChartViewTest, SecondPanelWithTheSameKeyTakesTheCachedCurve) {
    // One list for both panels, because a rebuilt one would have new ids and so another key.
    const auto events = curveEvents(25);
    auto first = makePanel();
    first->setInput(events, 12, ActivityMode::backtest);
    prepare(*first);
    EXPECT_EQ(first->computedPreparationCount(), 1);
    ASSERT_TRUE(capital::preparedEquityCurveCacheLookup(first->preparationKey()));

    // Compact and without a title, unlike the first panel: the look is not part of the key.
    auto second = makePanel(true, false);
    second->setInput(events, 12, ActivityMode::backtest);
    // A cached curve still goes through the same wait. The clock is advanced directly instead of
    // calling prepare, which would hide a short spell of loading.
    clock.advance(180ms);
    // A hit is applied at once, on the main thread.
    EXPECT_FALSE(second->isLoading());
    EXPECT_EQ(second->computedPreparationCount(), 0);
    EXPECT_EQ(second->prepared(), first->prepared());  // the very same curve, not a copy
}

TEST_F(EquityCurveChartViewTest, ActivityStoreResetEmptiesTheCache) {
    // Declared before the store, so it is still in place while the store is being destroyed.
    qtest::ScopedXdgHome home;
    platform::DefaultsStore storeDefaults{std::filesystem::path{}};
    session::SessionActivityStore store{{&clock, &storeDefaults}};
    // This connects the store to the curve cache; the reset below is expected to empty the cache
    // through these hooks.
    capital::installActivityStoreClearHooks(store);

    const auto events = curveEvents(10);
    auto panel = makePanel();
    panel->setInput(events, 0, ActivityMode::backtest);
    prepare(*panel);
    const std::string key = panel->preparationKey();
    ASSERT_TRUE(capital::preparedEquityCurveCacheLookup(key));

    store.resetBacktest();
    // Polled, so the test does not depend on the cache being empty at the moment the reset
    // returns.
    ASSERT_TRUE(waitUntil([&] { return !capital::preparedEquityCurveCacheLookup(key); }));
    auto next = makePanel();
    next->setInput(events, 0, ActivityMode::backtest);
    prepare(*next);
    // Same events and so the same key as before. A count of 1 shows that the curve was computed
    // anew and not taken from the cache.
    EXPECT_EQ(next->computedPreparationCount(), 1);
    EXPECT_TRUE(capital::preparedEquityCurveCacheLookup(key));
    // Lets outstanding writes finish before the store and the home folder it was set up with go
    // away.
    store.waitForLiveWrites();
}

TEST_F(EquityCurveChartViewTest, TooFewPointsFallsBackToDollarsAndCachesNothing) {
    auto panel = makePanel();
    // Starts from a real curve, so that the next input has something to clear: points, statistics
    // and the percent scale.
    panel->setInput(curveEvents(10), 0, ActivityMode::backtest);
    prepare(*panel);
    ASSERT_TRUE(panel->prepared());

    // The unrealized 40 does not help: without a closed trade there is no curve.
    panel->setInput(openingsOnly(), 40, ActivityMode::backtest);
    prepare(*panel);
    EXPECT_FALSE(panel->prepared());
    EXPECT_TRUE(panel->chartPoints().empty());
    EXPECT_FALSE(panel->chartStats());
    EXPECT_EQ(panel->yAxisMode(), EquityCurveYAxisMode::dollars);
    // A failed preparation leaves no entry under its key, so another panel would not find an empty
    // result there.
    EXPECT_FALSE(capital::preparedEquityCurveCacheLookup(panel->preparationKey()));
    EXPECT_TRUE(panel->emptyBox()->isVisible());
    EXPECT_FALSE(panel->scalePicker()->isVisible());
    EXPECT_FALSE(panel->chartBlock()->isVisible());
    EXPECT_EQ(panel->emptyBox()->captionLabel()->text(),
              "P/L curve appears after backtest exits \u2014 run a backtest or Run All first.");
    qtest::saveScreenshot(*panel, "equity-curve-empty-backtest");

    // A null list is accepted and treated as having no trades. The mode alone changes the text of
    // the empty box.
    panel->setInput(nullptr, 0, ActivityMode::live);
    prepare(*panel);
    EXPECT_EQ(panel->emptyBox()->captionLabel()->text(),
              "P/L curve appears after the first closed live trade.");
    qtest::saveScreenshot(*panel, "equity-curve-empty-live");
}

TEST_F(EquityCurveChartViewTest, LiveUnrealizedPointAtTheClocksNowAndTheNote) {
    // Without a basis the panel stays on dollars and loads no benchmark, so the graph counts below
    // include no dashed line.
    settings.setCapitalLimitEnabled(false);
    auto panel = makePanel();
    panel->setInput(curveEvents(12), 75, ActivityMode::live);
    clock.advance(180ms);
    // Read after the advance. The clock then stands still, so this is the very time the
    // preparation sees; read earlier, it would be 180 ms short.
    const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    ASSERT_TRUE(panel->prepared());
    const auto& last = panel->prepared()->allPoints.back();
    EXPECT_TRUE(last.includesUnrealized);
    EXPECT_DOUBLE_EQ(last.timestamp, now);
    EXPECT_EQ(panel->plot()->graphCount(), 3);  // line, area, orange dot
    EXPECT_TRUE(panel->unrealizedNote()->isVisible());
    EXPECT_EQ(panel->caption()->text(),
              "Cumulative realized P/L by close time \u00b7 live session");

    // Below half a cent: no point, yet the note shows; at 0 it goes.
    panel->setInput(panel->prepared() ? curveEvents(12) : nullptr, 0.003, ActivityMode::live);
    prepare(*panel);
    // The point and the note follow different rules: 0.003 is too small to draw but is not zero,
    // so the orange dot goes and the note stays until the value is exactly 0.
    EXPECT_FALSE(panel->prepared()->allPoints.back().includesUnrealized);
    EXPECT_EQ(panel->plot()->graphCount(), 2);
    EXPECT_TRUE(panel->unrealizedNote()->isVisible());
    panel->setInput(curveEvents(12), 0, ActivityMode::live);
    prepare(*panel);
    EXPECT_FALSE(panel->unrealizedNote()->isVisible());
}

TEST_F(EquityCurveChartViewTest, FinalZeroDrawsGreenUnderASecondaryHeaderFigure) {
    settings.setCapitalLimitEnabled(false);
    auto panel = makePanel();
    auto events = std::make_shared<std::vector<TradeActivityEvent>>();
    // The two closings cancel out: the total goes to 50 and ends at exactly 0, the border between
    // gain and loss.
    events->push_back(event(TradeActivityEvent::Kind::closed, 1.6e9, 50));
    events->push_back(event(TradeActivityEvent::Kind::closed, 1.6e9 + 86400, -50));
    panel->setInput(events, 0, ActivityMode::backtest);
    prepare(*panel);
    ASSERT_TRUE(panel->chartStats());
    EXPECT_EQ(panel->chartStats()->finalPnL, 0);
    EXPECT_EQ(panel->headerValueLabel()->text(), "$0.00");
    // Small text: the colours as fitted for its size.
    const std::vector<QColor> surfaces = widgets::Theme::plainTextSurfaces(panel->palette());
    // Kept for the second half as well, since the expected colours are worked out for this font's
    // size.
    const QFont headerFont = panel->headerValueLabel()->font();
    EXPECT_EQ(panel->headerValueLabel()->textColor(),
              widgets::Theme::forFont(
                  widgets::Theme::withContrast(widgets::Theme::secondary(panel->palette()),
                                               surfaces, widgets::Theme::kFittedTextContrast),
                  surfaces, headerFont));
    // The line counts 0 as not a loss and is green, while the header figure takes the neutral
    // secondary colour.
    EXPECT_EQ(panel->plot()->graph(0)->pen().color().rgb(), widgets::Theme::green().rgb());
    // Never below 0: the low point is zero, neither gain nor loss.
    EXPECT_EQ(panel->statCell(2)->value(), "$0.00");
    EXPECT_EQ(panel->statCell(2)->color(), widgets::Theme::secondary(panel->palette()));

    // Works on a copy because the panel was handed the first list by shared pointer; adding to
    // that one would change input it may still hold.
    events = std::make_shared<std::vector<TradeActivityEvent>>(*events);
    // The total ends at -10, now the lowest value, so the low point and the header figure both
    // turn red.
    events->push_back(event(TradeActivityEvent::Kind::closed, 1.6e9 + 2 * 86400, -10));
    panel->setInput(events, 0, ActivityMode::backtest);
    prepare(*panel);
    EXPECT_EQ(panel->statCell(2)->color(), widgets::Theme::red());
    EXPECT_EQ(
        panel->headerValueLabel()->textColor(),
        widgets::Theme::forFont(widgets::Theme::readableTextTint(widgets::Theme::red(), surfaces),
                                surfaces, headerFont));
}

TEST_F(EquityCurveChartViewTest, CompactPanel) {
    auto panel = makePanel(true, true);
    panel->setInput(curveEvents(30), 20, ActivityMode::backtest);
    prepare(*panel);
    // The benchmark is still loaded in compact form. Its chips are merely hidden, so the
    // comparisons fill up while the row stays invisible.
    waitForChips(*panel);
    EXPECT_FALSE(panel->scalePicker()->isVisible());
    EXPECT_FALSE(panel->statisticsRow()->isVisible());
    EXPECT_FALSE(panel->chipsRow()->isVisible());
    EXPECT_EQ(panel->plot()->height(), EquityCurveChartView::kCompactChartHeight);
    EXPECT_TRUE(panel->plot()->yAxis->label().isEmpty());
    settle();
    qtest::saveScreenshot(*panel, "equity-curve-compact");
}

// Four panels prepare over and over while another thread keeps clearing the shared cache.
TEST_F(EquityCurveChartViewTest, CacheSharedByPreparingPanelsWhileAnotherThreadClears) {
    std::vector<std::unique_ptr<EquityCurveChartView>> panels;
    for (int i = 0; i < 4; ++i) panels.push_back(makePanel(true, false));
    std::atomic<bool> stop{false};
    // Clears without pause, so that clearing can fall between any two steps of a panel's lookup,
    // computation and storing.
    std::thread clearer([&] {
        while (!stop.load()) {
            capital::preparedEquityCurveCacheClear();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 6; ++round) {
        // Panels 1 and 3 get this one list and so compete for the same key. Panels 0 and 2 each
        // get a list of their own, with keys that nobody shares.
        const auto shared = curveEvents(200 + round);
        for (std::size_t i = 0; i < panels.size(); ++i)
            panels[i]->setInput(i % 2 ? shared : curveEvents(100 + round), 0,
                                ActivityMode::backtest);
        // All panels use the one fake clock, so a single advance starts the four preparations
        // together.
        clock.advance(180ms);
        for (auto& panel : panels) ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    }
    // The thread captures stop by reference, and destroying a joinable std::thread ends the
    // program, so it is stopped and joined before either goes out of scope.
    stop = true;
    clearer.join();
    // A panel holds its curve itself, so each still has one although the cache was being emptied
    // all along.
    for (auto& panel : panels) EXPECT_TRUE(panel->prepared());
}
