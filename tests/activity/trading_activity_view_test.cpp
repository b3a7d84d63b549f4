// The Trading Activity pane over real stores with a fake clock: the tab bar, the choice of tab
// area and the hosted views' lifetimes, Run All's banner, the preparing placeholder and the
// preview banner, pane states handed to tab bodies, and the footer with its Logs menu.
// Screenshots: empty, busy, preparing, preview, footer menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "activity/ActivityTabBody.h"
#include "activity/BacktestRunHistoryView.h"
#include "activity/SymbolsTabBody.h"
#include "activity/TimelineTabBody.h"
#include "activity/TradeLogTabBody.h"
#include "activity/TradingActivityView.h"
#include "capital/BacktestCompoundingState.h"
#include "charts/CapitalTimelineView.h"
#include "charts/CompoundTaxChartView.h"
#include "charts/EquityCurveChartView.h"
#include "charts/HoldDurationAnalysisView.h"
#include "charts/PortfolioDeployedChart.h"
#include "charts/TradeOutcomeScatterView.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunHistoryStore.h"
#include "runall/RunLogFiles.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/LiveSessionStore.h"
#include "session/SessionActivityStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/ChartTextFit.h"
#include "support/LabelPaints.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/ViewFit.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "support/fakes/RecordingDesktopOpener.h"
#include "widgets/BusySpinner.h"
#include "widgets/Buttons.h"
#include "widgets/SegmentedControl.h"

namespace quillex::activity {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::TradeActivityEvent;

// Builds deterministic events one hour apart, alternating AAPL and MSFT. The first `closes` of
// them are closed trades and the rest keep the default kind. Among the closed ones, each index
// divisible by 3 loses 40 and the others win 60, so totals can be worked out by hand. With 6
// closes, indexes 0 and 3 lose and the other four win, for a net of 160.
std::vector<TradeActivityEvent> makeEvents(std::size_t count, std::size_t closes) {
    std::vector<TradeActivityEvent> events(count);
    for (std::size_t i = 0; i < count; ++i) {
        TradeActivityEvent& e = events[i];
        // Counting from 1 gives each event a distinct id and keeps the first one from being all
        // zero.
        e.id = platform::Uuid{0, i + 1};
        e.time = 1'700'000'000.0 + static_cast<double>(i) * 3600;
        e.symbol = i % 2 == 0 ? "AAPL" : "MSFT";
        e.granularity = "5m";
        e.pattern = signals::Pattern::hammer;
        e.side = "long";
        if (i < closes) {
            e.kind = TradeActivityEvent::Kind::closed;
            // The entry lies half an hour before the close, so a closed trade has a positive hold
            // time of 1800 seconds.
            e.entryTime = e.time - 1800;
            e.profit = i % 3 == 0 ? -40.0 : 60.0;
            e.isWin = i % 3 != 0;
        }
    }
    return events;
}

// Delivers queued signals and events on the test's thread. One handler can post the next event, so
// a single pass could stop halfway through such a chain; four rounds leave room for short chains
// without the risk of looping forever.
void drainMain() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Holds the real stores, the fake clock and the recording doubles that a pane is wired to. Panes
// are locals of the tests, so they are destroyed before the stores they refer to. Tests change a
// store, step the clock, then call flushRefresh before reading the pane's texts.
class TradingActivityViewTest : public ::testing::Test {
protected:
    TradingActivityViewTest() {
        // The expected texts use US formats, such as "1,234 events". Fixing the default locale
        // keeps the machine's own settings from changing whatever is formatted through it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A turning spinner would make screenshots differ from one run to the next. The preview
        // test also relies on this when it expects a visible spinner that is not turning.
        widgets::BusySpinner::setAnimationsFrozen(true);
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settingsStore;
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
        // Set only after the coordinator exists, because the predicate dereferences it. The store
        // thereby sees the same running flag that tests flip with setIsRunning.
        store.setRunAllRunningPredicate([this] { return coordinator->isRunning(); });
        // 120 months is what the header and the empty message spell as "10Y".
        settingsStore.setBacktestMonths(120);
        // Clears notifications left from the setup, so they don't arrive in the middle of a test.
        drainMain();
    }

    // Builds and shows a pane over the fixture's stores, then settles it, so the caller gets one
    // whose first refresh is done. Whatever should be there from the start, such as events, a
    // running flag or holdJobs, has to be set before the call.
    std::unique_ptr<TradingActivityView> makePane() {
        TradingActivitySources s;
        s.settings = &settingsStore;
        s.compounding = &compounding;
        s.clock = &clock;
        s.opener = &opener;
        // Jobs run inline by default, which makes a snapshot refresh finish within the call that
        // starts it. With holdJobs set they queue up instead, and the pane stays in its refreshing
        // state until runJobs. The flag is read for each job, so a test may flip it after the pane
        // is made.
        s.executor = [this](std::function<void()> job) {
            if (holdJobs)
                jobs.push_back(std::move(job));
            else
                job();
        };
        s.syncDeployedCapital = [this] { ++syncs; };
        // Stands in for the folder dialog and answers at once with chosenFolder, so that field
        // must be set before the Save Logs action is triggered.
        s.folderChooser = [this](QWidget*, std::function<void(const fs::path&)> chosen) {
            ++chooserShown;
            chosen(chosenFolder);
        };
        s.runHistory = {&history, coordinator.get(), &settingsStore, &opener, [] { return false; }};
        auto pane = std::make_unique<TradingActivityView>(store, live, deployed, 0, false, true,
                                                          true, *coordinator, timeline, s);
        pane->resize(560, 640);
        pane->show();
        drainMain();
        // Applies the pending refresh directly instead of waiting for it; the drain that follows
        // delivers whatever the refresh itself posted.
        pane->flushRefresh();
        drainMain();
        return pane;
    }

    // Replaces the store's backtest events rather than adding to them, so the counts passed are
    // the totals a test can expect.
    void publish(std::size_t count, std::size_t closes) {
        store.replaceBacktestEvents(makeEvents(count, closes));
        drainMain();
    }

    // Runs the held jobs in the order they were queued, on the test's thread, then delivers what
    // they posted. Without held jobs it only drains the event queue.
    void runJobs() {
        while (!jobs.empty()) {
            // The job is moved out and erased before it runs, because it may queue another one,
            // and that could reallocate the vector under a job still executing. The loop also
            // picks up jobs added this way.
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
        drainMain();
    }

    // Clicks the segment of a tab.
    static void click(TradingActivityView& pane, int tab) {
        pane.tabBar()->segmentButton(tab)->click();
        drainMain();
    }

    // Declared first so that the scratch home is in place before the stores are constructed and is
    // removed only after they are destroyed.
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settingsStore{writer, defaults};
    platform::FakeClock clock;
    session::SessionActivityStore store{{&clock, &defaults}};
    session::LiveSessionStore live;
    // Must stay ahead of the deployed store, which is constructed with a pointer to it.
    session::CapitalTimelineStore timeline{&clock};
    session::DeployedCapitalStore deployed{&timeline};
    capital::BacktestCompoundingState compounding;
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    runall::BacktestRunHistoryStore history;
    quillex::testing::RecordingDesktopOpener opener;
    // While true, executor jobs wait in `jobs` instead of running inline.
    bool holdJobs = false;
    std::vector<std::function<void()>> jobs;
    int syncs = 0;
    int chooserShown = 0;
    fs::path chosenFolder;
};

TEST_F(TradingActivityViewTest, EmptyPaneShowsTheEmptyStateHeaderAndFooter) {
    auto pane = makePane();
    EXPECT_EQ(pane->activityMode(), session::ActivityMode::backtest);
    // Making one pane asks for the deployed capital to be synced exactly once.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::empty);
    EXPECT_EQ(pane->emptyTitleText(), "No backtest trades recorded yet.");
    EXPECT_EQ(pane->emptyMessageText(),
              "Run a 10Y backtest or Run All to populate simulated trade history.");
    EXPECT_EQ(pane->headerBadgeText(), "10Y backtest");
    EXPECT_EQ(pane->headerSubtitleText(), "This run only — log saves when backtest finishes");
    EXPECT_EQ(pane->footerText(), "0 open entries · backtest session only");
    EXPECT_TRUE(pane->logsButton()->isHidden());
    EXPECT_TRUE(pane->runAllBanner()->isHidden());
    quillex::testing::saveScreenshot(*pane, "activity_pane_empty");

    settingsStore.setBacktestMonths(18);
    // The pane takes its time from the fake clock, so the test steps it forward before flushing
    // the new setting into the header. 18 months is not a whole number of years and is shown as
    // "18M".
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->headerBadgeText(), "18M backtest");
}

TEST_F(TradingActivityViewTest, TheTabBarStoresTabNumbersInItsOwnOrder) {
    auto pane = makePane();
    ASSERT_EQ(pane->tabBar()->segmentCount(), 10);
    EXPECT_EQ(pane->selectedTab(), 0);
    // The selection is stored as the tab's number, which is also its segment index: clicking
    // Duration gives 8, and segment 8 carries that label.
    click(*pane, durationTab);
    EXPECT_EQ(pane->selectedTab(), 8);
    EXPECT_EQ(pane->tabBar()->segmentText(8), "Duration");
    click(*pane, timelineTab);
    EXPECT_EQ(pane->selectedTab(), 3);
    // Every label fits its segment at the pane's minimum width.
    EXPECT_EQ(pane->width(), 560);
    for (const ActivityTabLabel& tab : kTabBarOrder) {
        QPushButton* b = pane->tabBar()->segmentButton(tab.tab);
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << tab.label;
    }
}

// No prepared panel of the pane is still waiting for its worker.
bool panelsPrepared(const QWidget& pane) {
    // The argument is a null pointer that only carries the view type and is not dereferenced. A
    // tab without such a view yields an empty list, for which none_of is true, so absent panels
    // count as prepared.
    const auto idle = [&pane](auto* type) {
        using View = std::remove_pointer_t<decltype(type)>;
        const auto views = pane.findChildren<View*>();
        return std::none_of(views.begin(), views.end(), [](View* v) { return v->isLoading(); });
    };
    // These charts are checked apart from the others because they report a pending series through
    // seriesPending instead of isLoading.
    const auto charts = pane.findChildren<charts::PortfolioDeployedChart*>();
    return idle(static_cast<SymbolsTabBody*>(nullptr)) &&
           idle(static_cast<TimelineTabBody*>(nullptr)) &&
           idle(static_cast<TradeLogTabBody*>(nullptr)) &&
           idle(static_cast<charts::EquityCurveChartView*>(nullptr)) &&
           idle(static_cast<charts::HoldDurationAnalysisView*>(nullptr)) &&
           idle(static_cast<charts::TradeOutcomeScatterView*>(nullptr)) &&
           std::none_of(charts.begin(), charts.end(),
                        [](charts::PortfolioDeployedChart* c) { return c->seriesPending(); });
}

// After a finished Run All, every tab of the pane at its width beside the cards in a window
// of the default (1280 × 840) and the minimum (1100 × 720) size, and of the minimum cut to a
// 1366 × 768 laptop's room under a panel and a title bar (1100 × 704), shows every text whole: the
// tab labels (the bar scrolls sideways rather than squeezing them), the tab bodies' labels
// and the charts' painted annotations.
TEST_F(TradingActivityViewTest, EveryTabShowsItsTextsWholeAtTheWindowSizes) {
    publish(400, 300);
    // The amounts are multiples of 900 between 0 and 5400, the peak set on each card. The first
    // card goes 0, 2700, 5400, 1800 over its first four days. Each card starts one day later than
    // the one before, so the lines don't coincide.
    for (int i = 0; i < 6; ++i) {
        session::CardCapitalTimeline card;
        card.symbol = i % 2 ? "MSFT" : "AAPL";
        card.granularity = i < 3 ? "5m" : "15m";
        for (int d = 0; d < 60; ++d)
            card.events.push_back({1'700'000'000.0 + (d + i) * 86400.0, (d * (3 + i) % 7) * 900.0});
        card.maxDeployedPeak = 5400;
        timeline.ingestCardTimeline(std::move(card), 12);
    }
    // The counters are set directly, without running anything. Started, 6 of 6 completed and not
    // running is how a finished run looks to the pane.
    coordinator->setHasStarted(true);
    coordinator->setTotalCount(6);
    coordinator->setCompletedCount(6);
    coordinator->setTotalNetPnL(1234.5);
    coordinator->setPortfolioPeakDeployed(16'200);
    const struct {
        const char* window;
        QSize pane;  // the pane's share of the window, less the header and the split handle
    } sizes[] = {{"1280x840", {850, 690}}, {"1100x720", {706, 570}}, {"1100x704", {706, 554}}};
    auto pane = makePane();
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.window);
        // One pane is resized through the three sizes instead of being rebuilt, so the layout must
        // also adapt when it shrinks.
        pane->resize(size.pane);
        drainMain();
        for (const ActivityTabLabel& tab : kTabBarOrder) {
            SCOPED_TRACE(tab.label);
            click(*pane, tab.tab);
            runJobs();
            clock.advance(300ms);  // prepared panels wait before they start
            // The panels finish outside the calls made here, so the test has to wait for them. It
            // stops if they don't settle, since texts read from a half-prepared panel would prove
            // nothing.
            ASSERT_TRUE(quillex::testing::waitUntil([&] { return panelsPrepared(*pane); }));
            pane->flushRefresh();
            drainMain();
            // A queued replot could leave the chart painted for an earlier size or data. The
            // immediate refresh brings its painted texts up to date before they are measured.
            for (auto* plot : pane->findChildren<QCustomPlot*>())
                plot->replot(QCustomPlot::rpImmediateRefresh);
            const auto problems = quillex::testing::unreadableTexts(*pane);
            // An expectation rather than an assertion, so one tab with cut-off text doesn't hide
            // the results of the tabs and sizes after it.
            EXPECT_TRUE(problems.empty()) << quillex::testing::describeFitProblems(problems);
            quillex::testing::saveScreenshot(
                *pane, QStringLiteral("activity-tab-%1-%2")
                           .arg(QLatin1String(size.window), QLatin1String(tab.label)));
        }
    }
}

// The pane at a 1366 × 768 laptop's room (1100 × 704 window) reads in the light and the dark
// appearance: every label and link of the Summary and Symbols tabs on the surface it sits on.
TEST_F(TradingActivityViewTest, ThePaneReadsLightAndDark) {
    publish(400, 300);
    coordinator->setHasStarted(true);
    auto pane = makePane();
    pane->resize(706, 554);
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        // The application's own palette serves as the light case; a palette that differs from it
        // is the dark one.
        const bool dark = palette != QApplication::palette();
        // Setting the palette on the pane passes it down to child widgets, and views hosted later
        // inherit it too, so the application palette can stay as it is.
        pane->setPalette(palette);
        for (const int tab : {int(summaryTab), int(symbolsTab)}) {
            SCOPED_TRACE(std::string(dark ? "dark · tab " : "light · tab ") + std::to_string(tab));
            click(*pane, tab);
            runJobs();
            clock.advance(300ms);
            ASSERT_TRUE(quillex::testing::waitUntil([&] { return panelsPrepared(*pane); }));
            pane->flushRefresh();
            drainMain();
            // Comparing with an empty list, rather than testing for emptiness, makes a failure
            // print the labels that are hard to read.
            EXPECT_EQ(quillex::testing::lowContrastLabels(
                          *pane, widgets::Theme::windowBackground(palette)),
                      std::vector<std::string>{});
            quillex::testing::saveScreenshot(
                *pane,
                QStringLiteral("activity-pane-1100x704-%1-%2")
                    .arg(tab == summaryTab ? "summary" : "symbols", dark ? "dark" : "light"));
        }
    }
}

TEST_F(TradingActivityViewTest, RunLevelTabsShowWithoutEvents) {
    auto pane = makePane();
    // Compound, Tax and Runs have content without a single event, while the Trade Log needs events
    // and falls back to the empty state with no hosted view. Each view pointer is read before the
    // next click, because leaving a tab may destroy its view.
    click(*pane, compoundTab);
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::runLevel);
    auto* compound = qobject_cast<charts::CompoundTaxChartView*>(pane->hostedView());
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->mode(), charts::CompoundTaxChartMode::compound);
    click(*pane, taxTab);
    auto* tax = qobject_cast<charts::CompoundTaxChartView*>(pane->hostedView());
    ASSERT_NE(tax, nullptr);
    EXPECT_EQ(tax->mode(), charts::CompoundTaxChartMode::tax);
    click(*pane, runsTab);
    EXPECT_NE(qobject_cast<BacktestRunHistoryView*>(pane->hostedView()), nullptr);
    click(*pane, logTab);
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::empty);
    EXPECT_EQ(pane->hostedView(), nullptr);
}

TEST_F(TradingActivityViewTest, AHostedViewIsMadeAnewAfterItsTabIsLeft) {
    publish(40, 20);
    auto pane = makePane();
    ASSERT_EQ(pane->snapshot().displayEvents()->size(), 40u);
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::eventTab);
    click(*pane, outcomesTab);
    // QPointer turns null when the widget is deleted, which is how the test sees that leaving the
    // tab destroyed the view. A raw pointer would simply dangle.
    QPointer<QWidget> first = pane->hostedView();
    ASSERT_NE(qobject_cast<charts::TradeOutcomeScatterView*>(first.data()), nullptr);
    click(*pane, durationTab);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(qobject_cast<charts::HoldDurationAnalysisView*>(pane->hostedView()), nullptr);
    click(*pane, outcomesTab);
    EXPECT_NE(qobject_cast<charts::TradeOutcomeScatterView*>(pane->hostedView()), nullptr);
    // Its input is the snapshot's list itself.
    EXPECT_EQ(pane->footerText(), "Net +$500.00 · 20 trades · 65% win rate · this run only");
}

TEST_F(TradingActivityViewTest, TabBodiesGetOnePaneStatePerTurn) {
    publish(12, 6);
    auto pane = makePane();
    ASSERT_NE(pane->tabBody(), nullptr);  // Summary
    // How many states were pushed while the pane was being made is not fixed here, so later counts
    // are compared with this baseline.
    const int before = pane->paneStatePushCount();
    EXPECT_GE(before, 1);
    EXPECT_EQ(pane->lastPaneState().generation, pane->snapshot().generation());
    // Equal list handles mean that the body reads the snapshot's own events, not a second list.
    EXPECT_EQ(pane->lastPaneState().events, pane->snapshot().displayEvents());
    EXPECT_EQ(pane->lastPaneState().activitySummary.closedTrades, 6);
    // Several changes in one turn: one state.
    holdJobs = true;
    // The line's -150 comes back as the unrealized profit in the pushed state. The refresh started
    // next is held by holdJobs, so that same state also says a refresh is under way.
    deployed.updateCardLine("AAPL", "5m", 1000, 1, -150);
    pane->snapshot().refreshSnapshot(true);
    pane->flushRefresh();
    drainMain();
    EXPECT_EQ(pane->paneStatePushCount(), before + 1);
    EXPECT_EQ(pane->lastPaneState().activitySummary.unrealizedPnL, -150);
    EXPECT_TRUE(pane->lastPaneState().isRefreshingSnapshot);
    runJobs();
    // Finishing the held job publishes a new snapshot generation, which brings exactly one further
    // state.
    EXPECT_EQ(pane->paneStatePushCount(), before + 2);
    EXPECT_EQ(pane->lastPaneState().generation, 2u);

    click(*pane, timelineTab);
    ASSERT_NE(pane->tabBody(), nullptr);
    // Emits the signal as the body's own control would. The pane keeps the choice and hands it
    // back in the next state, so it doesn't depend on the body staying alive.
    Q_EMIT pane->tabBody()->timelineShowAllSymbolsRequested(true);
    drainMain();
    EXPECT_TRUE(pane->timelineShowAllSymbols());
    EXPECT_TRUE(pane->lastPaneState().timelineShowAllSymbols);
}

TEST_F(TradingActivityViewTest, RunAllBannerAndTheCapitalTimelineWhileBusyWithoutEvents) {
    auto pane = makePane();
    coordinator->setIsRunning(true);
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_FALSE(pane->runAllBanner()->isHidden());
    // A QProgressBar whose minimum and maximum are both 0 shows an endless busy animation, so the
    // bar stays hidden until the total is known.
    EXPECT_TRUE(pane->runAllProgress()->isHidden());  // totalCount 0
    EXPECT_EQ(pane->runAllTitleText(), "Run All in progress…");
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::capitalTimeline);
    EXPECT_NE(qobject_cast<charts::CapitalTimelineView*>(pane->hostedView()), nullptr);
    // These tabs need events. While a run is busy and none have arrived, they show the capital
    // timeline instead of the empty state.
    for (int tab : {equityTab, symbolsTab, logTab}) {
        click(*pane, tab);
        EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::capitalTimeline);
    }

    // With a total of 1 and nothing completed, the bar appears at 0 of 1.
    coordinator->setTotalCount(1);
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_FALSE(pane->runAllProgress()->isHidden());
    EXPECT_EQ(pane->runAllProgress()->maximum(), 1);
    EXPECT_EQ(pane->runAllProgress()->value(), 0);
    quillex::testing::saveScreenshot(*pane, "activity_pane_busy");
    coordinator->setIsRunning(false);
}

TEST_F(TradingActivityViewTest, TheBannerSaysCancellingFromTheCancelUntilTheRunEnds) {
    auto pane = makePane();
    // A plain field without a setter, so it is assigned before the setters and the refresh that
    // make the pane read it. It accounts for "uncapped preview" in the title.
    coordinator->usingCapitalCapPass = true;
    coordinator->setTotalCount(160);
    coordinator->setCompletedCount(80);
    coordinator->setIsRunning(true);
    // Steps the clock, delivers pending notifications, then flushes, so the texts read afterwards
    // reflect the latest coordinator state.
    const auto refresh = [&] {
        clock.advance(200ms);
        drainMain();
        pane->flushRefresh();
    };
    refresh();
    ASSERT_EQ(pane->runAllTitleText(), "Mapping 80/160 · uncapped preview");

    coordinator->requestCancel();
    refresh();
    EXPECT_EQ(pane->runAllTitleText(), "Cancelling — stopping the cards in progress…");
    EXPECT_EQ(pane->runAllDetailText(), kRunAllCancellingDetail);
    // The cards in flight are booked as they stop: the bar follows, the text stays.
    coordinator->setCompletedCount(83);
    refresh();
    EXPECT_EQ(pane->runAllTitleText(), "Cancelling — stopping the cards in progress…");
    EXPECT_EQ(pane->runAllProgress()->value(), 83);
    quillex::testing::saveScreenshot(*pane, "activity_pane_cancelling");

    coordinator->setIsRunning(false);
    refresh();
    EXPECT_TRUE(pane->runAllBanner()->isHidden());

    // The next run's banner never shows a frame of the cancelled run's text: every paint of its
    // title, the first one too, has the new run's.
    QLabel* title = pane->runAllBanner()->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    // findChild returns the first label it meets; this makes sure that it really is the title.
    ASSERT_EQ(title->text(), pane->runAllTitleText());
    // Recording starts while the banner is still hidden, so the first paint after it reappears is
    // caught as well.
    auto painted = std::make_unique<quillex::testing::LabelPaints>(*title);
    // requestCancel left this flag set. It is cleared along with the completed count before the
    // run is marked as running, so the banner comes up with the new run's state.
    coordinator->cancelRequested = false;
    coordinator->setCompletedCount(0);
    coordinator->setIsRunning(true);
    refresh();
    QApplication::processEvents();
    ASSERT_FALSE(pane->runAllBanner()->isHidden());
    // Without this check the loop below would pass even if the title had not been painted at all.
    ASSERT_FALSE(painted->texts().isEmpty());
    for (const QString& text : painted->texts())
        EXPECT_EQ(text.toStdString(), "Mapping 0/160 · uncapped preview");
    painted.reset();
    coordinator->setIsRunning(false);
}

TEST_F(TradingActivityViewTest, PreparingPlaceholderAndPreviewBanner) {
    publish(1234, 400);
    // Set before the pane is made, so that its very first snapshot job is held and the preparing
    // placeholder stays up.
    holdJobs = true;
    coordinator->usingCapitalCapPass = true;
    coordinator->setTotalCount(12);
    coordinator->setCompletedCount(3);
    coordinator->setIsRunning(true);
    auto pane = makePane();
    EXPECT_TRUE(pane->snapshot().isRefreshingSnapshot());
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::preparing);
    // The placeholder groups its digits as "1,234", while the banner's detail below writes the
    // same count as "1234".
    EXPECT_EQ(pane->preparingCountText(), "1,234 events mapped so far");
    EXPECT_EQ(pane->runAllTitleText(), "Mapping 3/12 · uncapped preview");
    EXPECT_TRUE(pane->runAllDetailText().startsWith("1234 trade events so far — "));
    quillex::testing::saveScreenshot(*pane, "activity_pane_preparing");

    // Finishing the snapshot swaps the placeholder for the event tab. The run is still marked as
    // busy, so the preview banner appears above it.
    runJobs();
    pane->flushRefresh();
    EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::eventTab);
    EXPECT_FALSE(pane->previewBanner()->isHidden());
    EXPECT_EQ(pane->previewTitleText(), "Preview while Run All is busy");
    EXPECT_TRUE(pane->previewSpinner()->isHidden());
    click(*pane, equityTab);
    quillex::testing::saveScreenshot(*pane, "activity_pane_preview");

    // holdJobs is still set, so the refresh started by the button cannot finish and the banner
    // stays in its refreshing state long enough to be checked.
    pane->refreshNowButton()->click();
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->previewTitleText(), "Refreshing preview…");
    EXPECT_FALSE(pane->previewSpinner()->isHidden());
    EXPECT_FALSE(pane->previewSpinner()->isTurning());  // frozen for tests
    quillex::testing::saveScreenshot(*pane, "activity_pane_refreshing");
    runJobs();
    coordinator->setIsRunning(false);
    // The queue belongs to the fixture and outlives the pane, so jobs added when the run ended are
    // finished while the pane still exists.
    runJobs();
}

TEST_F(TradingActivityViewTest, AnUnsavedCardLogShowsInTheHeaderUntilTheNextSave) {
    auto pane = makePane();
    coordinator->setSingleCardRunLogError("Cannot create folder: Not a directory");
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->headerSubtitleText(),
              "Run log not saved — Cannot create folder: Not a directory");
    quillex::testing::saveScreenshot(*pane, "activity_pane_log_not_saved");

    // An empty error stands for a successful save and brings the ordinary subtitle back.
    coordinator->setSingleCardRunLogError({});
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->headerSubtitleText(), "This run only — log saves when backtest finishes");
}

TEST_F(TradingActivityViewTest, AfterRunAllTheHeaderCountsTheCardsWithoutHistory) {
    auto pane = makePane();
    // The state a keyless Run All leaves, brought in as a restore does.
    runall::BacktestRunAllCoordinator::PriorRunAllSnapshot run;
    run.totalCount = 160;
    run.completedCount = 160;
    run.noHistoryCount = 144;
    // This flag selects the advice to add a key as the ending of the note. The cases in the next
    // test leave it unset and get "their candles could not be loaded".
    run.noHistoryForWantOfKey = true;
    coordinator->restorePriorRun(run);
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->missingHistoryText(),
              "144 of 160 cards had no history \u2014 add a market-data key");
    quillex::testing::saveScreenshot(*pane, "activity_pane_cards_without_history");

    // Not while a run is busy, nor once every card had history.
    coordinator->setIsRunning(true);
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->missingHistoryText(), "");
    coordinator->setIsRunning(false);
    run.noHistoryCount = 0;
    coordinator->restorePriorRun(run);
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_EQ(pane->missingHistoryText(), "");
}

// The note under a finished run gives the cause the header and the log name, and counts a
// card the cancel stopped while it waited for its download as not run.
TEST_F(TradingActivityViewTest, TheNoteUnderARunNamesItsCauseAndCountsWhatRan) {
    struct Case {
        const char* name;
        int total, completed, cancelled, noHistory;
        std::string problem;
        std::string note;
    };
    // In the cancelled case, 10 of 160 cards are booked as completed, of which 8 were cancelled
    // and 2 had no history, so 10 - 8 - 2 = 0 ran. Not run are the 150 that were not reached plus
    // those 8, which makes 158. With the 2 lacking history, the parts add up to 160.
    const Case cases[] = {
        {"HTTP 500", 12, 12, 0, 12, "Alpaca failing (HTTP 500)",
         "Alpaca failing (HTTP 500) \u2014 the market-data service kept failing, so the rest of "
         "the run used each card's cached history as it was, or had none\n12 of 12 cards had no "
         "history \u2014 their candles could not be loaded"},
        {"key refused", 12, 12, 0, 12, "Alpaca key refused",
         "Alpaca key refused \u2014 the market-data service did not accept the stored key\n12 of "
         "12 cards had no history \u2014 their candles could not be loaded"},
        {"cancelled while 8 cards waited for their downloads", 160, 10, 8, 2, "",
         "Of 160 cards: 0 ran \u00b7 158 not run (cancelled) \u00b7 2 had no history \u2014 "
         "their candles could not be loaded"},
    };
    auto pane = makePane();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runall::BacktestRunAllCoordinator::PriorRunAllSnapshot run;
        run.totalCount = c.total;
        run.completedCount = c.completed;
        run.cancelledCardCount = c.cancelled;
        run.noHistoryCount = c.noHistory;
        run.marketDataProblem = c.problem;
        // Each restore brings in a fresh snapshot, so one pane can serve the cases in turn.
        coordinator->restorePriorRun(run);
        clock.advance(200ms);
        pane->flushRefresh();
        EXPECT_EQ(pane->missingHistoryText().toStdString(), c.note);
    }
    quillex::testing::saveScreenshot(*pane, "activity_pane_cancelled_downloads");
}

TEST_F(TradingActivityViewTest, TheLogsMenuNeedsTheShownRunsLogAndCopiesOffTheMainThread) {
    publish(10, 4);
    auto pane = makePane();
    EXPECT_TRUE(pane->logsButton()->isHidden());
    // Logs of an earlier session are on disk: they are not this run's (as after a relaunch).
    const fs::path folder = *runall::runLogsFolder();
    // Each temporary stream closes at the end of its statement, so the file is complete on disk
    // before the pane refreshes.
    std::ofstream(folder / "notes.txt") << "not a log";
    std::ofstream(folder / "run_all_20250303_170000.json") << "{}";
    std::ofstream(folder / "run_all_20250303_170000.txt") << "report";
    click(*pane, equityTab);
    pane->flushRefresh();
    EXPECT_TRUE(pane->logsButton()->isHidden());
    EXPECT_EQ(pane->headerSubtitleText(), "This run only — log saves when backtest finishes");
    EXPECT_EQ(pane->footerText().indexOf(" · log: "), -1) << pane->footerText().toStdString();

    // The shown run's log, once its writer reports it written.
    const std::uint64_t ticket = coordinator->shownRunLogRequested();
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_TRUE(pane->footerText().endsWith(" · log: saving…"));
    EXPECT_TRUE(pane->logsButton()->isHidden());
    std::ofstream(folder / "run_all_20250304_093015.json") << "{}";
    std::ofstream(folder / "run_all_20250304_093015.txt") << "report";
    // Success is reported with both paths; the tooltip and the footer name the log by its .json
    // file.
    coordinator->shownRunLogWritten(ticket, {true,
                                             true,
                                             folder / "run_all_20250304_093015.json",
                                             folder / "run_all_20250304_093015.txt",
                                             {}});
    clock.advance(200ms);
    pane->flushRefresh();
    EXPECT_FALSE(pane->logsButton()->isHidden());
    EXPECT_EQ(pane->logsButton()->toolTip(), "Reveal or copy run_all_20250304_093015.json");
    EXPECT_EQ(pane->headerSubtitleText(),
              "Run log saved — open Logs in the footer to reveal or copy");
    EXPECT_TRUE(pane->footerText().endsWith(" · log: run_all_20250304_093015.json"));
    // The actions are triggered by position below, so their number and texts are checked first.
    ASSERT_EQ(pane->logsMenu()->actions().size(), 2);
    EXPECT_EQ(pane->logsMenu()->actions()[0]->text(), "Reveal in File Manager");
    EXPECT_EQ(pane->logsMenu()->actions()[1]->text(), "Save Logs…");
    quillex::testing::saveScreenshot(*pane, "activity_pane_footer");
    // popup returns at once, whereas exec would block the test until the menu closed.
    pane->logsMenu()->popup(pane->logsButton()->mapToGlobal(QPoint(0, 0)));
    drainMain();
    quillex::testing::saveScreenshot(*pane->logsMenu(), "activity_pane_logs_menu");
    pane->logsMenu()->hide();

    pane->logsMenu()->actions()[0]->trigger();
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0], "reveal " + (folder / "run_all_20250304_093015.json").string());

    const quillex::testing::TempDir target;
    chosenFolder = target.path();
    pane->logsMenu()->actions()[1]->trigger();
    EXPECT_EQ(chooserShown, 1);
    // The copy doesn't run on the test's thread, so its end has to be waited for. The second
    // opener call marks it, and both copied files can be checked after that.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return opener.calls.size() == 2; }));
    EXPECT_EQ(opener.calls[1],
              "reveal " + (target.path() / "run_all_20250304_093015.json").string());
    EXPECT_TRUE(fs::exists(target.path() / "run_all_20250304_093015.txt"));

    // A folder that cannot take the files: nothing revealed, a message says why.
    chosenFolder = target.path() / "missing" / "deeper";
    pane->logsMenu()->actions()[1]->trigger();
    ASSERT_TRUE(
        quillex::testing::waitUntil([&] { return pane->findChild<QMessageBox*>() != nullptr; }));
    EXPECT_EQ(opener.calls.size(), 2u);
    auto* box = pane->findChild<QMessageBox*>();
    // Only the opening words are compared, because the reason after them can differ between
    // systems.
    EXPECT_TRUE(box->text().startsWith("The run log could not be copied: "));
    box->close();
}

}  // namespace
}  // namespace quillex::activity
