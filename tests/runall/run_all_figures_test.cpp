// The figures a user compares across runs: one net P/L per card whether it ran alone or in an
// uncapped Run All, run logs whose lines add up and agree with what is on show after a cancel
// (the previous Run All or card run restored, or the cancelled run's own partial results),
// the cards that had no history, and the candles that were generated samples.
#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capital/BacktestMarkToMarket.h"
#include "marketdata/AlpacaError.h"
#include "runall/BacktestRunLogWriter.h"
#include "runall/RunAllRunLogWriterSink.h"
#include "runall/RunLogTextReport.h"
#include "session/SessionActivitySummary.h"
#include "support/RunAllRunFixture.h"

namespace quillex::runall::testing {
namespace {

// Half a cent. It bounds the gap between a log's net and the net shown; the gross profit is held
// to the tighter 1e-6.
constexpr double kCent = 0.005;

// Gives the save time as a double counted from the clock's epoch, with the fraction kept, which is
// the form the log writer and restoredLine take.
double seconds(platform::WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The money of a report text ("+$1,234.56", "-$3.20", "$-3.20").
double money(const std::string& text) {
    // Keeping the minus wherever it stands makes "-$3.20" and "$-3.20" both read as -3.20, while
    // the plus, the dollar sign and the grouping comma drop out, so "+$1,234.56" gives 1234.56.
    // The text must hold a single amount, because the digits of a second one would be joined to
    // the first.
    std::string digits;
    for (const char c : text)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits += c;
    // Throws std::invalid_argument when the text held no digit, which fails the test instead of
    // passing as zero.
    return std::stod(digits);
}

// Blank lines of the report stay in the list as empty strings, so tests that step from one line to
// another by offset count them too.
std::vector<std::string> reportLines(const BacktestRunLogPayload& payload) {
    std::vector<std::string> out;
    std::stringstream in(runLogTextReport(payload, "Quillex", "/logs"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Returns a copy of the first match, so the result stays valid when the list passed in was a
// temporary. Tests also use the empty result to show that a line is absent.
std::optional<std::string> lineStarting(const std::vector<std::string>& lines,
                                        const std::string& prefix) {
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) return line;
    return std::nullopt;
}

// The text report's net is its gross profit, less its gross loss, plus its unrealized line.
void expectReportAddsUp(const BacktestRunLogPayload& payload) {
    const auto lines = reportLines(payload);
    const auto net = lineStarting(lines, "Net P/L: ");
    const auto gross = lineStarting(lines, "Gross +$");
    // Guards the dereferences below. A failed ASSERT leaves this helper alone; the calling test
    // goes on.
    ASSERT_TRUE(net && gross);
    EXPECT_TRUE(gross->ends_with(" (closed trades, after fees)")) << *gross;
    // The loss lies between " / " and " (closed". In "Gross +$120.00 / -$45.50 (closed trades,
    // after fees)" slash is 14 and note is 24, so the loss starts at 17 and has 24 - 14 - 3 = 7
    // characters, "-$45.50".
    const std::size_t slash = gross->find(" / ");
    const std::size_t note = gross->find(" (closed");
    const double profit = money(gross->substr(0, slash));
    const double loss = money(gross->substr(slash + 3, note - slash - 3));
    // Stays zero when the report has no unrealized line, and the net must then equal the closed
    // trades alone.
    double unrealized = 0;
    if (const auto open = lineStarting(lines, "Unrealized (")) {
        EXPECT_NE(open->find("after entry fees"), std::string::npos) << *open;
        // Reading starts after "): " so that digits inside the parentheses cannot be taken for
        // part of the amount.
        unrealized = money(open->substr(open->find("): ") + 3));
    }
    // The loss brings its own minus sign, so the three parts are added. The amounts are rounded
    // separately in the text, which can put the sum a cent off; 0.011 allows that cent and some
    // floating-point error, but not two cents.
    EXPECT_NEAR(money(net->substr(9)), profit + loss + unrealized, 0.011)
        << *net << " | " << *gross << " | unrealized " << unrealized;
}

// What the activity pane shows of a run: the closed trades of the activity log plus the open
// positions of the run's cards.
struct Shown {
    std::int64_t closedTrades = 0;
    double grossProfit = 0;
    // Realized net plus the unrealized result of the open positions, so that it can be compared
    // with a log's totalNetPnL.
    double net = 0;
};

// The activity events supply the closed trades and the cards supply the open positions, since the
// summary takes the unrealized sum as a separate argument. With no event list it works on an empty
// span and just the unrealized part is left.
Shown shownBy(const session::ActivityEventList& events,
              const std::vector<BacktestRunLogCard>& cards) {
    double unrealized = 0;
    for (const auto& c : cards) unrealized += c.unrealizedPnL;
    const session::SessionActivitySummary summary(
        events ? std::span<const session::TradeActivityEvent>(*events)
               : std::span<const session::TradeActivityEvent>(),
        unrealized);
    return {summary.closedTrades, summary.grossProfit, summary.netPnL + summary.unrealizedPnL};
}

// Compares two routes to the same figures: the payload's portfolio block, and a summary recomputed
// from the activity events with the payload's own cards. It then checks the text report made from
// that payload.
void expectLogMatchesShown(const BacktestRunLogPayload& payload,
                           const session::ActivityEventList& events) {
    const Shown shown = shownBy(events, payload.cards);
    // Without a closed trade the comparisons below would match zero with zero and prove nothing.
    EXPECT_GT(shown.closedTrades, 0);
    EXPECT_EQ(payload.portfolio.closedTrades, shown.closedTrades);
    EXPECT_NEAR(payload.portfolio.grossProfit, shown.grossProfit, 1e-6);
    EXPECT_NEAR(payload.portfolio.totalNetPnL, shown.net, kCent);
    expectReportAddsUp(payload);
}

settings::TradingSettingsSnapshot withOpenOptions() {
    auto s = runSettings();
    s.holdUntilProfit = true;  // option-hold mode: positions open at the end, entry fees on each
    // A nonzero expiry is what separates this setup from the held-shares case of the first test,
    // which holds with 0 months.
    s.holdExpiryMonths = 1;
    return s;
}

// Adds to the shared fixture the three kinds of run these tests compare: one card alone, a
// complete Run All, and a Run All cancelled after its first job.
class RunAllFigures : public RunAllRunFixture {
protected:
    RunAllFigures() {
        // Qt's default locale belongs to the whole process. The destructor sets the C locale so
        // that this choice does not carry over to tests that run later.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        runLog->encode = true;
    }
    ~RunAllFigures() override { QLocale::setDefault(QLocale::c()); }

    // A card's own backtest, outside Run All.
    capital::BacktestSummary runAlone(const std::string& symbol, const std::string& granularity) {
        // The outer optional tells whether the callback came at all, the inner one whether it
        // brought a summary. One level could not tell a failed backtest from one still running.
        std::optional<std::optional<capital::BacktestSummary>> done;
        registry->botStarterFor(symbol, granularity)
            .runCardBacktest(3, [&](std::optional<capital::BacktestSummary> s) { done = s; });
        // The callback writes to a local by reference, so the wait has to see it before this
        // method returns.
        EXPECT_TRUE(quillex::testing::waitUntil([&] { return done.has_value(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(done && *done);
        // The method returns a value, so it cannot use ASSERT. After a failed expectation it hands
        // back a default summary instead of dereferencing an empty one.
        return done && *done ? **done : capital::BacktestSummary{};
    }
    void runAll(const std::vector<std::string>& symbols) {
        coordinator->setMaxParallelJobs(4);
        coordinator->start(symbols, 3);
        ASSERT_TRUE(waitForEnd());
        QCoreApplication::processEvents();
    }
    // Starts a run over the symbols and cancels it once its first job is booked.
    void runAllCancelledEarly(const std::vector<std::string>& symbols) {
        // Held requests stay unanswered until answer() is called, which lets the cancel land at a
        // known point. It has to be set before start.
        provider->hold = true;
        coordinator->setMaxParallelJobs(1);
        // The provider's request list grows across runs, so the new run's first request is found
        // at this index, not at 0.
        const std::size_t base = provider->requests().size();
        coordinator->start(symbols, 3);
        ASSERT_TRUE(
            quillex::testing::waitUntil([&] { return provider->requests().size() >= base + 1; }));
        // The cancel precedes the answer. The job in flight is still booked when its candles
        // arrive, but with one job at a time no second job can slip in between.
        coordinator->requestCancel();
        provider->answer(provider->requests()[base]);
        ASSERT_TRUE(waitForEnd());
        QCoreApplication::processEvents();
        provider->hold = false;
    }
    // The card must have a summary from an earlier run, as the pointer is dereferenced unchecked.
    const capital::BacktestSummary& shownSummary(const std::string& symbol,
                                                 const std::string& granularity) {
        return *registry->botStarterFor(symbol, granularity).backtestSummary();
    }
    // Builds a card run's payload straight from a summary, so a test can check its figures without
    // going through the log writer.
    BacktestRunLogPayload singleCardLog(const capital::BacktestSummary& summary) {
        return makeSingleCardPayload(
            gatherSingleCardPayloadInputs(std::make_shared<const capital::BacktestSummary>(summary),
                                          std::nullopt, 0, runLog->sources));
    }
};

// ---- One net per card ----------------------------------------------------------------------

TEST_F(RunAllFigures, ACardsNetIsTheSameAloneAndInAnUncappedRunAll) {
    // Runs each card alone first, then all four in one Run All, and compares card by card. The
    // three setups cover positions closed at the end, shares still held, and options still held.
    serveSymbols({"AAA", "BBB"});
    const struct {
        const char* name;
        settings::TradingSettingsSnapshot settings;
    } cases[] = {
        {"shares, flat at the end", runSettings()},
        {"shares, held",
         [] {
             auto s = runSettings();
             s.holdUntilProfit = true;
             s.holdExpiryMonths = 0;
             return s;
         }()},
        {"options, held", withOpenOptions()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.settings;
        // Two passes, the cap far above anything deployed: pass 2 admits every opening.
        s.capitalLimitEnabled = true;
        // With a limit this high pass 2 still runs, yet has no opening to refuse, so a difference
        // from the lone runs would come from the two-pass path itself.
        s.capitalLimitUSD = 100'000'000;
        settingsStore.applySnapshot(s);

        std::vector<std::pair<std::string, std::string>> cards{
            {"AAA", "5m"}, {"AAA", "15m"}, {"BBB", "5m"}, {"BBB", "15m"}};
        std::vector<capital::BacktestSummary> alone;
        std::int64_t open = 0;
        for (const auto& [symbol, granularity] : cards) {
            alone.push_back(runAlone(symbol, granularity));
            open += alone.back().openPositionsAtEnd;
            // Each card run's log adds up, and matches the activity log the card run left.
            const auto log = singleCardLog(alone.back());
            // Checked inside the loop because the activity log describes this card's run now; the
            // next card's run leaves its own events there.
            expectLogMatchesShown(log, activity.backtestEvents());
        }
        // Holding must leave at least one position open and not holding must leave none. Otherwise
        // the unrealized comparisons below would have nothing to compare.
        EXPECT_EQ(open > 0, s.holdUntilProfit);

        runAll({"AAA", "BBB"});
        // Proves that pass 2 ran and admitted openings; the next line proves the cap refused none
        // of them.
        ASSERT_GT(coordinator->lastApprovedOpenCount, 0);
        EXPECT_EQ(coordinator->lastForgoneOpenCount, 0);
        double total = 0;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            SCOPED_TRACE(cards[i].first + " " + cards[i].second);
            const auto& inRun = shownSummary(cards[i].first, cards[i].second);
            EXPECT_NEAR(inRun.netPnL, alone[i].netPnL, 1e-6);
            EXPECT_NEAR(inRun.unrealizedPnL, alone[i].unrealizedPnL, 1e-6);
            EXPECT_EQ(inRun.totalTrades, alone[i].totalTrades);
            EXPECT_EQ(inRun.wins, alone[i].wins);
            EXPECT_EQ(inRun.openPositionsAtEnd, alone[i].openPositionsAtEnd);
            // A card's netPnL already includes its open positions, so unrealizedPnL is not added
            // here. Adding it would count those positions twice.
            total += alone[i].netPnL;
        }
        EXPECT_NEAR(coordinator->totalNetPnL(), total, 1e-6);
        // The pass 1 total equals the final total here because no opening was forgone.
        EXPECT_NEAR(coordinator->discoveryPassPnL(), total, 1e-6);
        ASSERT_FALSE(runLog->payloads.empty());
        expectLogMatchesShown(runLog->payloads.back(), activity.backtestEvents());
    }
}

// ---- A cancelled run's log -----------------------------------------------------------------

// Two passes, the cap far above anything deployed: the Run All has pass-1 figures, a card run
// none.
settings::TradingSettingsSnapshot cappedWithOpenOptions() {
    auto s = withOpenOptions();
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 100'000'000;
    return s;
}

// The head line of a log that holds the earlier run a cancel brought back.
std::string restoredLine(const std::string& kind, double savedAt) {
    // Used as a prefix for lineStarting, so kind, date and wording must match the report's line
    // from its first character.
    return "Cancelled \u2014 the figures below are the earlier run it restored: " + kind +
           ", saved " + runLogReportDate(savedAt, RunLogReportTime::standard);
}

// A complete Run All is followed an hour later by one cancelled after its first job. The log
// written for the cancel must carry the first run's figures under the kind "run_all_cancelled".
TEST_F(RunAllFigures, ACancelledRunsLogDescribesTheRestoredRunAll) {
    serveSymbols({"AAA", "BBB", "CCC"});
    settingsStore.applySnapshot(cappedWithOpenOptions());
    runAll({"AAA", "BBB", "CCC"});
    ASSERT_EQ(runLog->savedAts.size(), 1u);
    const double runAllAt = runLog->savedAts[0];
    const double net = coordinator->totalNetPnL();
    const auto events = activity.backtestEvents();

    // Moving the clock gives the cancelled run another time than the saved one, so the head line
    // can match only if it shows the earlier run's own date.
    clock.advance(std::chrono::hours(1));
    runAllCancelledEarly({"AAA", "BBB", "CCC"});
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · previous run restored · log saved");
    ASSERT_EQ(activity.backtestEvents(), events);
    const BacktestRunLogPayload& log = runLog->payloads.back();
    EXPECT_EQ(log.meta.kind, "run_all_cancelled");
    // Three symbols on two timeframes make six cards. The cancelled run completed one, so a 1 here
    // would mean its own count had leaked into the log.
    EXPECT_EQ(log.meta.completedCards, 6);
    EXPECT_EQ(log.meta.cardCount, 6);
    EXPECT_EQ(log.cards.size(), 6u);
    // Compared exactly, not within a tolerance: restoring must bring back the stored total.
    EXPECT_EQ(log.portfolio.totalNetPnL, net);
    expectLogMatchesShown(log, events);
    // Its head says whose figures these are; the Run All's own lines stay.
    const auto lines = reportLines(log);
    EXPECT_TRUE(lineStarting(lines, restoredLine("run_all", runAllAt)));
    EXPECT_TRUE(lineStarting(lines, "Capital cap: 2-pass filter ON"));
    EXPECT_TRUE(lineStarting(lines, "Pass 1 preview P/L (uncapped): "));
    // The search text includes the spaces around the colon, so it depends on how the encoder lays
    // out its JSON.
    EXPECT_NE(runLog->json.back().find("\"restoredRunKind\" : \"run_all\""), std::string::npos);
}

// The last thing shown before the cancel is a single card's run, made after a Run All. The cancel
// has to bring back that card run, not the Run All before it.
TEST_F(RunAllFigures, ACancelledRunsLogDescribesTheRestoredCardRun) {
    serveSymbols({"AAA", "BBB", "CCC"});
    settingsStore.applySnapshot(cappedWithOpenOptions());
    runAll({"AAA", "BBB", "CCC"});
    const double runAllNet = coordinator->totalNetPnL();
    clock.advance(std::chrono::hours(1));
    // Can be read before the card runs, since the fixture's clock moves only when a test advances
    // it.
    const double cardAt = seconds(clock.now());
    const capital::BacktestSummary card = runAlone("BBB", "5m");
    const auto events = activity.backtestEvents();
    // If both nets were equal, the checks below could not tell which of the two runs was restored.
    ASSERT_NE(card.netPnL, runAllNet);

    clock.advance(std::chrono::hours(1));
    runAllCancelledEarly({"AAA", "BBB", "CCC"});
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · previous run restored · log saved");
    ASSERT_EQ(activity.backtestEvents(), events);
    const BacktestRunLogPayload& log = runLog->payloads.back();
    EXPECT_EQ(log.meta.kind, "run_all_cancelled");
    EXPECT_EQ(log.meta.completedCards, 1);
    EXPECT_EQ(log.meta.cardCount, 1);
    ASSERT_EQ(log.cards.size(), 1u);
    EXPECT_EQ(log.cards[0].symbol, "BBB");
    EXPECT_EQ(log.cards[0].granularity, "5m");
    EXPECT_EQ(log.portfolio.totalNetPnL, card.netPnL);
    EXPECT_EQ(log.portfolio.closedTrades, card.totalTrades);
    expectLogMatchesShown(log, events);
    // Its head says whose figures these are, and it carries the card run's lines only.
    EXPECT_TRUE(log.meta.cancelled);
    // The cap is switched on in the settings, yet a card run has no second pass, so its log must
    // not claim one even though a Run All was cancelled.
    EXPECT_FALSE(log.meta.twoPassCapitalCap);
    const auto lines = reportLines(log);
    EXPECT_TRUE(lineStarting(lines, restoredLine("single_card", cardAt)));
    EXPECT_FALSE(lineStarting(lines, "Capital cap: "));
    EXPECT_FALSE(lineStarting(lines, "Pass 1"));
    // The expected value comes from a log built for the card directly, so the restored log has to
    // work out its capital return as a card log does.
    EXPECT_EQ(log.portfolio.capitalReturnPercent,
              singleCardLog(card).portfolio.capitalReturnPercent);
    EXPECT_FALSE(log.portfolio.compoundedCapitalReturnPercent);
    EXPECT_NE(runLog->json.back().find("\"restoredRunKind\" : \"single_card\""), std::string::npos);
}

// The lines of a written text report from its period line on: what describes the run's
// figures, below the head that names the log's own kind and time.
std::vector<std::string> figureLines(const std::filesystem::path& text) {
    std::ifstream in(text);
    std::vector<std::string> out;
    // Once the period line is found, the flag stays set and the rest of the text is kept. A text
    // without that line gives an empty list.
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        started = started || line.rfind("Period: ", 0) == 0;
        if (started) out.push_back(line);
    }
    return out;
}

// Writes the card's log once as the reference, then cancels a Run All at two different moments and
// requires the restored log to repeat the reference line for line.
TEST_F(RunAllFigures, ARestoredCardRunsLogHasTheCardLogsFiguresWhenEverTheCancelCame) {
    serveSymbols({"AAA", "BBB", "CCC"});
    settingsStore.applySnapshot(cappedWithOpenOptions());
    // The writer the application uses, its daily mark-to-market over the fixture's registry
    // and the served candles.
    quillex::testing::TempDir folder;
    BacktestRunLogWriter::Services ws;
    ws.sources = runLog->sources;
    ws.positions = &positionRegistry;
    ws.markToMarket =
        [this](std::span<const session::TradeActivityEvent> events, std::int64_t months,
               std::shared_ptr<const capital::BacktestPositionRegistry::Entries> positions) {
            capital::BacktestMarkToMarket::Sources sources;
            sources.candles =
                [this](const std::string& symbol, const std::string&,
                       std::int64_t) -> std::optional<std::vector<signals::Candlestick>> {
                // Serves 15-minute bars built from the stored minutes, whatever granularity is
                // asked for. A symbol that was not served makes at() throw.
                return marketdata::aggregateSessionBars(provider->minutes.at(symbol), 15);
            };
            sources.positions = std::move(positions);
            sources.parallelLoads = false;
            return capital::BacktestMarkToMarket::dailyEquityCurve(events, months, sources);
        };
    ws.trackRunCompleted = [](const alerts::BacktestRunEvent&) {};
    ws.folder = [&] { return std::optional<std::filesystem::path>(folder.path()); };
    ws.appName = "Quillex";
    BacktestRunLogWriter writer(ws);
    RunAllRunServices services = makeRunServices();
    // The sink receives a plain pointer, so the writer has to outlive the writes that the
    // coordinator starts through it.
    services.runLog = std::make_shared<RunAllRunLogWriterSink>(&writer);
    coordinator->setRunServices(services);

    runAll({"AAA", "BBB", "CCC"});
    clock.advance(std::chrono::hours(1));
    const capital::BacktestSummary card = runAlone("BBB", "5m");
    const auto events = activity.backtestEvents();
    std::optional<RunLogWriteOutcome> written;
    writer.writeSingleCardRunLog(std::make_shared<const capital::BacktestSummary>(card),
                                 std::nullopt, seconds(clock.now()),
                                 [&](const RunLogWriteOutcome& o) { written = o; });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return written.has_value(); }));
    ASSERT_TRUE(written->textWritten);
    const auto cardLines = figureLines(written->textPath);
    // These two lines need the mark-to-market service. Requiring them here means the later
    // comparison really covers the drawdown and paper-loss figures.
    ASSERT_TRUE(lineStarting(cardLines, "Max drawdown (daily mark-to-market"));
    ASSERT_TRUE(lineStarting(cardLines, "Worst open-position paper loss"));
    // One card of one symbol, whatever the watchlist holds.
    EXPECT_EQ(cardLines.at(1), "Symbols: 1 \u00b7 Cards: 1/1");

    const struct {
        const char* name;
        std::function<void()> cancel;
    } cases[] = {
        {"before any card of the new run ran",
         [&] {
             // With the split check held, the run has started but has requested no candles, so the
             // cancel comes before the first card.
             holdSplitCheck = true;
             coordinator->start({"AAA", "BBB", "CCC"}, 3);
             // The click comes on a later turn of the event loop than the start.
             QCoreApplication::sendPostedEvents();
             QCoreApplication::processEvents();
             ASSERT_TRUE(heldSplitCheck);
             coordinator->requestCancel();
             holdSplitCheck = false;
         }},
        {"after cards of the new run ran",
         [&] {
             provider->hold = true;
             coordinator->setMaxParallelJobs(1);
             const std::size_t base = provider->requests().size();
             coordinator->start({"AAA", "BBB", "CCC"}, 3);
             // One job runs at a time, coarsest timeframe first, so the four requests are AAA, BBB
             // and CCC on 15m and then AAA on 5m. The cancel comes while the fourth is in flight,
             // before the restored card, BBB 5m, is reached again.
             for (std::size_t i = 0; i < 4; ++i) {
                 ASSERT_TRUE(quillex::testing::waitUntil(
                     [&] { return provider->requests().size() >= base + i + 1; }));
                 if (i == 3) coordinator->requestCancel();
                 provider->answer(provider->requests()[base + i]);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(std::chrono::hours(1));
        c.cancel();
        ASSERT_TRUE(waitForEnd());
        provider->hold = false;
        ASSERT_EQ(activity.backtestEvents(), events);
        using State = BacktestRunAllCoordinator::ShownRunLog::State;
        // The log is still being written after the run has ended, so its path is read only once
        // the state has left saving.
        ASSERT_TRUE(quillex::testing::waitUntil(
            [&] { return coordinator->shownRunLog().state != State::saving; }));
        ASSERT_EQ(coordinator->shownRunLog().state, State::saved);
        EXPECT_EQ(coordinator->statusMessage(), "Cancelled · previous run restored · log saved");
        EXPECT_EQ(figureLines(coordinator->shownRunLog().text), cardLines);
    }
}

// With no earlier run to bring back, a cancel keeps what was done. One of the six cards finished
// in pass 1 and pass 2 never started, so the total shown is the uncapped one.
TEST_F(RunAllFigures, AFirstRunCancelledBeforePass2LogsItsPartialResults) {
    serveSymbols({"AAA", "BBB", "CCC"});
    auto s = withOpenOptions();
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 6000;
    settingsStore.applySnapshot(s);
    runAllCancelledEarly({"AAA", "BBB", "CCC"});
    EXPECT_EQ(coordinator->statusMessage(), "Cancelled · 1 complete · 5 cancelled · log saved");
    // The card that ran shows its uncapped result, and so do the dashboard and the log.
    EXPECT_EQ(coordinator->totalNetPnL(), coordinator->discoveryPassPnL());
    const BacktestRunLogPayload& log = runLog->payloads.back();
    EXPECT_EQ(log.cards.size(), 1u);
    // A zero net would let the checks that follow pass on an empty result.
    EXPECT_NE(log.portfolio.totalNetPnL, 0);
    expectLogMatchesShown(log, activity.backtestEvents());
}

// ---- Where the candles came from, and cards without them ----------------------------------

TEST_F(RunAllFigures, TheLogNamesCardsWithoutHistoryAndGeneratedSamples) {
    serveSymbols({"AAA", "BBB", "CCC"});
    settingsStore.applySnapshot(runSettings());
    const auto noKey = marketdata::AlpacaError::missingCredentials().requestError();
    // Given out of alphabetical order on purpose for the check below, where the report names AAA
    // before CCC.
    provider->samples = {"CCC", "AAA"};
    // Both timeframes of BBB fail for want of a key, which gives the 2 of 6 expected below.
    provider->requestErrors["BBB 5m"] = noKey;
    provider->requestErrors["BBB 15m"] = noKey;
    runAll({"AAA", "BBB", "CCC"});
    EXPECT_EQ(coordinator->noHistoryCount(), 2);
    EXPECT_TRUE(coordinator->noHistoryForWantOfKey());
    auto lines = reportLines(runLog->payloads.back());
    const auto account = std::find(lines.begin(), lines.end(), "Account: Synthetic");
    ASSERT_NE(account, lines.end());
    // Lines are found by their distance from the account line, so a line added or removed between
    // them in the report breaks these checks.
    EXPECT_EQ(*(account + 1), "Data: generated samples for AAA, CCC (not market data)");
    // Cards without history still count as done, hence 6/6 and not 4/6.
    EXPECT_EQ(*(account + 3), "Symbols: 3 \u00b7 Cards: 6/6");
    EXPECT_EQ(*(account + 4), "2 of 6 cards had no history \u2014 add a market-data key");
    // The JSON keeps its keys.
    EXPECT_EQ(runLog->json.back().find("generated"), std::string::npos);

    // Another reason: the cards are counted, without the advice about a key.
    provider->requestErrors["CCC 15m"] = {"URLError", -1, "offline"};
    runAll({"AAA", "BBB", "CCC"});
    EXPECT_EQ(coordinator->noHistoryCount(), 3);
    EXPECT_FALSE(coordinator->noHistoryForWantOfKey());
    lines = reportLines(runLog->payloads.back());
    EXPECT_TRUE(lineStarting(lines, "3 of 6 cards had no history \u2014 their candles could not"));

    // Market data everywhere: neither line.
    provider->samples.clear();
    provider->requestErrors.clear();
    runAll({"AAA", "BBB", "CCC"});
    EXPECT_EQ(coordinator->noHistoryCount(), 0);
    lines = reportLines(runLog->payloads.back());
    EXPECT_FALSE(lineStarting(lines, "Data: "));
    EXPECT_FALSE(lineStarting(lines, "0 of"));

    // A card run on samples says so in its own log.
    provider->samples = {"BBB"};
    const auto card = runAlone("BBB", "5m");
    EXPECT_TRUE(card.generatedSampleCandles);
    EXPECT_TRUE(lineStarting(reportLines(singleCardLog(card)),
                             "Data: generated samples for BBB (not market data)"));
}

}  // namespace
}  // namespace quillex::runall::testing
