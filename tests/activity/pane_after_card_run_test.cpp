// The Trading Activity pane over a real Run All and a real card backtest: after Run All and
// then one card's own run, the pane's "this run only" figures (trades, win rate, realized and
// unrealized P/L, positions still open, the equity curve's unrealized end) are those of the
// card's run log, although the other cards keep their Run All positions in the
// deployed-capital book; and a run log that cannot be written is named in the header after
// either kind of run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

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
                   double savedAt, runall::RunLogWriteCompletion) {
                cardLogs.push_back(
                    runall::makeSingleCardPayload(runall::gatherSingleCardPayloadInputs(
                        std::make_shared<const capital::BacktestSummary>(summary), compounding,
                        savedAt, runLog->sources)));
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
};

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
    EXPECT_EQ(pane->footerText().toStdString(), footerSummaryText(fromLog, std::nullopt));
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
    w.markToMarket = [](std::span<const session::TradeActivityEvent>, std::int64_t) {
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

}  // namespace
}  // namespace quillex::activity
