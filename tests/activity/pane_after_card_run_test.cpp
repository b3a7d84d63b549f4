// The Trading Activity pane over a real Run All and a real card backtest: after Run All and
// then one card's own run, the pane's "this run only" figures (trades, win rate, realized and
// unrealized P/L, positions still open, the equity curve's unrealized end) are those of the
// card's run log, although the other cards keep their Run All positions in the
// deployed-capital book; and a run log that cannot be written is named in the header after
// either kind of run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <fstream>

#include "activity/ActivityPaneTexts.h"
#include "activity/TradingActivityView.h"
#include "charts/EquityCurveChartView.h"
#include "platform/AtomicFile.h"
#include "runall/BacktestRunHistoryStore.h"
#include "runall/BacktestRunLogWriter.h"
#include "runall/RunAllRunLogWriterSink.h"
#include "runall/RunLogFiles.h"
#include "session/LiveSessionStore.h"
#include "support/RunAllRunFixture.h"
#include "support/Screenshot.h"
#include "support/fakes/RecordingDesktopOpener.h"
#include "widgets/Buttons.h"

namespace quillex::activity {
namespace {

using runall::testing::RunAllRunFixture;

void drainMain() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

class PaneAfterCardRun : public RunAllRunFixture {
protected:
    PaneAfterCardRun() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Positions held until profit stay open at the end of the data.
        auto s = runall::testing::runSettings();
        s.holdUntilProfit = true;
        settingsStore.applySnapshot(s);
        // As in the application: completions rebuild the book from the cards' summaries, and
        // a card run writes its log (here: the payload the writer would write).
        testMode.setEnabled(true);
        services->syncDeployedCapital = [this] { registry->syncDeployedCapitalFromBots(); };
        engineRunAll = std::make_unique<runall::EngineRunAllServices>(
            *coordinator,
            [this](const capital::BacktestSummary& summary,
                   const std::optional<capital::BacktestCompoundingSnapshot>& compounding,
                   double savedAt, runall::RunLogWriteCompletion done) {
                cardLogs.push_back(
                    runall::makeSingleCardPayload(runall::gatherSingleCardPayloadInputs(
                        std::make_shared<const capital::BacktestSummary>(summary), compounding,
                        savedAt, runLog->sources)));
                cardLogDone.push_back(std::move(done));  // written when the test says so
            },
            &phone);
        services->runAll = engineRunAll.get();
    }
    ~PaneAfterCardRun() override { QLocale::setDefault(QLocale::c()); }

    std::unique_ptr<TradingActivityView> makePane() {
        TradingActivitySources s;
        s.settings = &settingsStore;
        s.compounding = &compounding;
        s.clock = &clock;
        s.opener = &opener;
        s.executor = [](std::function<void()> job) { job(); };
        s.syncDeployedCapital = [this] { registry->syncDeployedCapitalFromBots(); };
        s.runHistory = {&history, coordinator.get(), &settingsStore, &opener, [] { return false; }};
        auto pane = std::make_unique<TradingActivityView>(activity, live, deployed, 0, false, true,
                                                          true, *coordinator, timeline, s);
        pane->resize(560, 720);
        pane->show();
        drainMain();
        return pane;
    }

    void settle(TradingActivityView& pane) {
        drainMain();
        pane.flushRefresh();
        drainMain();
    }

    session::LiveSessionStore live;
    runall::BacktestRunHistoryStore history;
    quillex::testing::RecordingDesktopOpener opener;
    std::vector<runall::BacktestRunLogPayload> cardLogs;
    std::vector<runall::RunLogWriteCompletion> cardLogDone;
};

// A log the writer reports written: both files made in the run-log folder.
runall::RunLogWriteOutcome writtenLog(const std::string& stem) {
    const std::filesystem::path folder = *runall::runLogsFolder();
    runall::RunLogWriteOutcome outcome;
    outcome.jsonWritten = outcome.textWritten = true;
    outcome.jsonPath = folder / (stem + ".json");
    outcome.textPath = folder / (stem + ".txt");
    std::ofstream(outcome.jsonPath) << "{}";
    std::ofstream(outcome.textPath) << "report";
    return outcome;
}

std::string footerLogName(const TradingActivityView& pane) {
    const std::string footer = pane.footerText().toStdString();
    const std::string marker = " · log: ";
    const auto at = footer.find(marker);
    return at == std::string::npos ? std::string() : footer.substr(at + marker.size());
}

TEST_F(PaneAfterCardRun, ThePaneShowsTheCardRunsFiguresOnly) {
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"};
    serveSymbols(symbols);
    auto pane = makePane();
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    settle(*pane);
    ASSERT_TRUE(deployed.lines());
    ASSERT_GE(deployed.lines()->size(), 2u) << "Run All must leave positions open on cards";

    // The card run: one of the cards with positions open after Run All.
    const session::ExposureLine runLine = deployed.lines()->front();
    bool done = false;
    registry->botStarterFor(runLine.symbol, runLine.granularity)
        .runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    settle(*pane);
    ASSERT_EQ(cardLogs.size(), 1u);
    const runall::BacktestRunLogPayload& log = cardLogs.front();
    ASSERT_EQ(log.cards.size(), 1u);
    const runall::BacktestRunLogCard& card = log.cards.front();
    ASSERT_GE(deployed.lines()->size(), 2u) << "the other cards keep their Run All lines";
    double otherUnrealized = 0;
    for (const auto& line : *deployed.lines())
        if (line.id != runLine.id) otherUnrealized += line.unrealizedPnL;
    ASSERT_NE(otherUnrealized, 0);

    const auto summary = pane->activitySummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->closedTrades, log.portfolio.closedTrades);
    EXPECT_NEAR(summary->winRate, log.portfolio.winRate, 1e-9);
    EXPECT_NEAR(summary->netPnL, log.portfolio.grossProfit + log.portfolio.grossLoss, 1e-6);
    EXPECT_NEAR(summary->unrealizedPnL, card.unrealizedPnL, 1e-9);
    EXPECT_EQ(pane->lastPaneState().openPositions, card.openPositionsAtEnd);
    EXPECT_NEAR(pane->lastPaneState().activitySummary.unrealizedPnL, card.unrealizedPnL, 1e-9);
    session::SessionActivitySummary fromLog;
    fromLog.closedTrades = log.portfolio.closedTrades;
    fromLog.winRate = log.portfolio.winRate;
    fromLog.netPnL = log.portfolio.grossProfit + log.portfolio.grossLoss;
    fromLog.unrealizedPnL = card.unrealizedPnL;
    // The writer has not answered yet.
    EXPECT_EQ(pane->footerText().toStdString(),
              footerSummaryText(fromLog, std::string(kRunLogSavingText)));
    quillex::testing::saveScreenshot(*pane, "activity-pane-after-card-run");

    // The Equity tab ends on the card's unrealized figure.
    pane->selectTab(equityTab);
    settle(*pane);
    auto* equity = pane->findChild<charts::EquityCurveChartView*>();
    ASSERT_NE(equity, nullptr);
    EXPECT_NEAR(equity->unrealizedPnL(), card.unrealizedPnL, 1e-9);
    quillex::testing::saveScreenshot(*pane, "activity-pane-equity-after-card-run");
}

// The real writer over a folder that cannot be made (its parent is a file: a read-only folder
// would not stop root): after Run All, as after a card run, the header says the log was not
// saved, with the folder and the cause.
TEST_F(PaneAfterCardRun, ALogThatCannotBeSavedIsNamedInTheHeader) {
    runall::forgetRunLogPaths();
    quillex::testing::TempDir dir;
    platform::writeFileAtomically(dir.path() / "plain", "x");
    const std::filesystem::path folder = dir.path() / "plain" / "RunLogs";
    runall::BacktestRunLogWriter::Services w;
    w.sources = runLog->sources;
    w.markToMarket = [](std::span<const session::TradeActivityEvent>, std::int64_t, auto) {
        return std::optional<capital::MarkToMarketResult>();
    };
    w.trackRunCompleted = [](const alerts::BacktestRunEvent&) {};
    w.folder = [folder] { return std::optional(folder); };
    w.appName = "Quillex";
    runall::BacktestRunLogWriter writer(std::move(w));
    runall::RunAllRunServices r = makeRunServices();
    r.runLog = std::make_shared<runall::RunAllRunLogWriterSink>(&writer);
    coordinator->setRunServices(r);
    std::optional<runall::RunLogWriteOutcome> cardOutcome;
    engineRunAll = std::make_unique<runall::EngineRunAllServices>(
        *coordinator,
        [&writer, &cardOutcome](
            const capital::BacktestSummary& summary,
            const std::optional<capital::BacktestCompoundingSnapshot>& compounding, double savedAt,
            runall::RunLogWriteCompletion done) {
            writer.writeSingleCardRunLog(
                std::make_shared<const capital::BacktestSummary>(summary), compounding, savedAt,
                [&cardOutcome, done = std::move(done)](const runall::RunLogWriteOutcome& o) {
                    cardOutcome = o;
                    done(o);
                });
        },
        &phone);
    services->runAll = engineRunAll.get();

    const std::vector<std::string> symbols{"AAA", "BBB"};
    serveSymbols(symbols);
    failCard(CardFault::none, "BBB", "15m");  // before the card engines take their provider
    auto pane = makePane();
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd(60000));
    writer.waitUntilIdle();
    settle(*pane);
    const std::string afterRunAll = pane->headerSubtitleText().toStdString();
    EXPECT_TRUE(coordinator->statusMessage().ends_with(" · log not saved"))
        << coordinator->statusMessage();

    bool done = false;
    registry->botStarterFor("AAA", "5m").runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    writer.waitUntilIdle();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return cardOutcome.has_value(); }));
    settle(*pane);
    ASSERT_FALSE(cardOutcome->jsonWritten);
    const std::string expected = "Run log not saved — " + cardOutcome->error;
    EXPECT_NE(cardOutcome->error.find(folder.string()), std::string::npos) << cardOutcome->error;
    EXPECT_EQ(pane->headerSubtitleText().toStdString(), expected);
    EXPECT_EQ(afterRunAll, expected);
    quillex::testing::saveScreenshot(*pane, "activity-pane-run-all-log-not-saved");
}

// The pane names only the shown run's log: "saving…" while a slow writer works (an older log
// on disk is another run's), the run's file once written, never a log that lands after
// another run took its place. Beside a card's own run, the Run All's no-history line is gone.
TEST_F(PaneAfterCardRun, TheFooterNamesTheShownRunsLogAndTheRunAllsLinesGoWithIt) {
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC", "NOH"};
    serveSymbols({"AAA", "BBB", "CCC"});
    symbolList.replaceAll(symbols);
    for (const char* tf : {"5m", "15m"}) provider->errors[std::string("NOH ") + tf] = "offline";
    runLog->hold = true;
    writtenLog("single_card_20250304_125626");  // an earlier session's log
    auto pane = makePane();
    EXPECT_EQ(pane->headerSubtitleText(), "This run only — log saves when backtest finishes");

    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    settle(*pane);
    ASSERT_EQ(runLog->held.size(), 1u);
    EXPECT_EQ(pane->missingHistoryText(),
              "2 of 8 cards had no history — their candles could "
              "not be loaded");
    EXPECT_EQ(footerLogName(*pane), "saving…");
    EXPECT_TRUE(pane->logsButton()->isHidden());
    runLog->held.front()(writtenLog("run_all_20250304_132124"));
    settle(*pane);
    EXPECT_EQ(footerLogName(*pane), "run_all_20250304_132124.json");
    EXPECT_EQ(pane->headerSubtitleText(),
              "Run log saved — open Logs in the footer to reveal or copy");
    EXPECT_FALSE(pane->logsButton()->isHidden());

    // A card's own run: its log is slow; the Run All's file and line are not this run's.
    bool done = false;
    registry->botStarterFor("AAA", "5m").runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    settle(*pane);
    ASSERT_EQ(cardLogDone.size(), 1u);
    EXPECT_EQ(pane->missingHistoryText(), "");
    EXPECT_EQ(footerLogName(*pane), "saving…");
    EXPECT_TRUE(pane->logsButton()->isHidden());
    EXPECT_EQ(pane->headerSubtitleText(), "This run only — log saves when backtest finishes");
    quillex::testing::saveScreenshot(*pane, "activity-pane-card-log-saving");

    // A second card run starts before the first one's log lands: that log is not named.
    done = false;
    registry->botStarterFor("BBB", "5m").runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    settle(*pane);
    ASSERT_EQ(cardLogDone.size(), 2u);
    cardLogDone[0](writtenLog("single_card_20250304_125650"));
    settle(*pane);
    EXPECT_EQ(footerLogName(*pane), "saving…");
    cardLogDone[1](writtenLog("single_card_20250304_125656"));
    settle(*pane);
    EXPECT_EQ(footerLogName(*pane), "single_card_20250304_125656.json");
    quillex::testing::saveScreenshot(*pane, "activity-pane-card-log-saved");

    // The Logs menu acts on that file.
    pane->logsMenu()->actions()[0]->trigger();
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0],
              "reveal " + (*runall::runLogsFolder() / "single_card_20250304_125656.json").string());
}

// The header's word on the log is that of the log on show: a card run's log that fails after a
// later Run All's log was saved leaves the header saying the Run All's was saved, as the footer
// does.
TEST_F(PaneAfterCardRun, AStaleCardLogFailureLeavesTheShownRunsLogAlone) {
    serveSymbols({"AAA"});
    runLog->hold = true;
    auto pane = makePane();
    bool done = false;
    registry->botStarterFor("AAA", "5m").runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    settle(*pane);
    ASSERT_EQ(cardLogDone.size(), 1u);  // the card's log is still being written

    coordinator->start({"AAA"}, 3);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(runLog->held.size(), 1u);
    runLog->held.front()(writtenLog("run_all_20250304_132124"));
    settle(*pane);
    const QString saved = "Run log saved — open Logs in the footer to reveal or copy";
    EXPECT_EQ(pane->headerSubtitleText(), saved);

    runall::RunLogWriteOutcome failed;
    failed.error = "No space left on device";
    cardLogDone.front()(failed);
    settle(*pane);
    EXPECT_EQ(pane->headerSubtitleText(), saved);
    EXPECT_EQ(footerLogName(*pane), "run_all_20250304_132124.json");
    EXPECT_FALSE(pane->logsButton()->isHidden());
}

// A card that fails in a Run All, at whichever step, is named under the run in the pane as the
// run's text log names it, with how many failed; the pane's figures leave it out.
TEST_F(PaneAfterCardRun, AFailedCardIsNamedUnderTheRun) {
    const std::vector<std::string> symbols{"AAA", "BBB"};
    serveSymbols(symbols);
    failCard(CardFault::none, "BBB", "15m");  // before the card engines take their provider
    auto pane = makePane();
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    settle(*pane);
    EXPECT_EQ(pane->missingHistoryText(), "");

    // What the pane shows when BBB 15m had no history at all.
    provider->errors["BBB 15m"] = "offline";
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    settle(*pane);
    provider->errors.clear();
    const std::optional<session::SessionActivitySummary> without = pane->activitySummary();
    ASSERT_TRUE(without);
    ASSERT_GT(without->closedTrades, 0);

    const struct {
        CardFault fault;
        const char* failure;
    } cases[] = {
        {CardFault::replay, "BBB 15m: Replay failed: injected replay fault"},
        {CardFault::cacheRead, "BBB 15m: Reading the cached window failed: injected read fault"},
        {CardFault::afterCacheRead,
         "BBB 15m: Using the cached window failed: injected fault after the read"},
        {CardFault::booking, "BBB 15m: Recording the results failed: injected booking fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        failCard(c.fault, "BBB", "15m");
        coordinator->start(symbols, 3);
        ASSERT_TRUE(waitForEnd());
        failCard(CardFault::none, "BBB", "15m");
        settle(*pane);
        EXPECT_EQ(
            pane->missingHistoryText().toStdString(),
            std::string("1 card failed \u2014 left out of the results\nFailed: ") + c.failure);
        const auto summary = pane->activitySummary();
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->closedTrades, without->closedTrades);
        EXPECT_NEAR(summary->netPnL, without->netPnL, 1e-6);
        if (c.fault == CardFault::booking)
            quillex::testing::saveScreenshot(*pane, "activity-pane-failed-card");
    }
}

// A run that made nothing says what it found, not that none ran: a Run All cancelled before its
// first card counts its cards not run, as its log does; cards replayed without a single entry
// say that no entry met the filters, after Run All as after a card's own run.
TEST_F(PaneAfterCardRun, ARunThatMadeNothingSaysWhatItFound) {
    auto s = runall::testing::runSettings();
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1e9;  // no candle passes: no entry at all
    s.backtestMonths = 12;
    settingsStore.applySnapshot(s);
    const std::vector<std::string> symbols{"AAA", "BBB"};
    serveSymbols(symbols);
    auto pane = makePane();
    const std::string askForARun =
        "Run a 1Y backtest or Run All to populate simulated trade history.";
    EXPECT_EQ(pane->emptyTitleText(), "No backtest trades recorded yet.");
    EXPECT_EQ(pane->emptyMessageText().toStdString(), askForARun);

    holdSplitCheck = true;
    coordinator->start(symbols, 3);
    coordinator->requestCancel();
    ASSERT_TRUE(waitForEnd());
    holdSplitCheck = false;
    heldSplitCheck = nullptr;
    settle(*pane);
    ASSERT_EQ(coordinator->completedCount(), 0);
    EXPECT_EQ(pane->missingHistoryText(), "4 cards not run (cancelled)");
    EXPECT_EQ(pane->emptyTitleText(), "No backtest trades recorded yet.");
    quillex::testing::saveScreenshot(*pane, "activity-pane-cancelled-before-first-card");

    const std::string noEntry = "This run made no trades \u2014 no entry met the filters";
    coordinator->start(symbols, 3);
    ASSERT_TRUE(waitForEnd());
    settle(*pane);
    const auto summary = pane->activitySummary();
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->closedTrades + summary->openEvents + summary->forgoneEvents, 0);
    EXPECT_EQ(pane->missingHistoryText(), "");
    EXPECT_EQ(pane->emptyTitleText().toStdString(), noEntry);
    EXPECT_EQ(pane->emptyMessageText(), "");
    quillex::testing::saveScreenshot(*pane, "activity-pane-run-without-entries");

    bool done = false;
    registry->botStarterFor("AAA", "15m").runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    settle(*pane);
    EXPECT_EQ(pane->emptyTitleText().toStdString(), noEntry);
    EXPECT_EQ(pane->emptyMessageText(), "");
}

// A run whose positions all stay open has trades to show, not an empty pane that asks for a
// backtest: beside a footer that counts its open entries the tab area shows the run, and the
// empty state's texts say what the run left, after Run All as after a card's own run.
TEST_F(PaneAfterCardRun, ARunWithoutAClosedTradeIsNotAnEmptyPane) {
    auto s = runall::testing::runSettings();
    s.holdUntilProfit = true;
    s.timeBasedExitEnabled = false;
    s.longTakeProfitBase = s.shortTakeProfitBase = 500;
    s.longStopLossBase = s.shortStopLossBase = 500;
    s.maxOpenPositionsPerCard = 1;
    s.enabledGranularities = {"15m"};
    settingsStore.applySnapshot(s);
    serveSymbols({"AAA"});
    auto pane = makePane();
    coordinator->start({"AAA"}, 3);
    ASSERT_TRUE(waitForEnd());
    settle(*pane);
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::seconds(5));
        settle(*pane);
    }
    const auto summary = pane->activitySummary();
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->closedTrades, 0);
    ASSERT_GE(summary->openEvents, 1);
    const auto expectTheRun = [&] {
        EXPECT_EQ(pane->tabAreaContent(), TabAreaContent::eventTab);
        EXPECT_EQ(pane->emptyTitleText(), "No closed trades in this run.");
        EXPECT_TRUE(pane->emptyMessageText().startsWith(
            QString::number(pane->activitySummary()->openEvents) + " open entries"))
            << pane->emptyMessageText().toStdString();
        EXPECT_TRUE(pane->footerText().contains(" open entries"));
    };
    expectTheRun();
    quillex::testing::saveScreenshot(*pane, "activity-pane-no-closed-trade");

    // The same after the card's own run.
    bool done = false;
    registry->botStarterFor("AAA", "15m").runCardBacktest(3, [&](const auto&) { done = true; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done; }, 60000));
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::seconds(5));
        settle(*pane);
    }
    ASSERT_EQ(pane->activitySummary()->closedTrades, 0);
    expectTheRun();
    quillex::testing::saveScreenshot(*pane, "activity-pane-no-closed-trade-card");
}

}  // namespace
}  // namespace quillex::activity
