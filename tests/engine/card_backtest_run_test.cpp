// A card's backtest from the request to the completion: refusals, the history texts, failures,
// the single-card queue, the order observers see, the completion's sums, run log and
// messages, the pass-1 stamp, and Run All jobs replaying side by side.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "CardBacktestFixture.h"
#include "engine/CardReplay.h"
#include "platform/ConsoleLog.h"

namespace {

using namespace quillex::engine;
using namespace quillex::engine::testing;
using quillex::capital::BacktestSummary;
using quillex::settings::BacktestCompoundingPeriod;
namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;

using CardBacktestRun = CardBacktestFixture;

// The progress texts a card published, each with the fraction in force when it appeared.
struct ProgressTrace {
    // Recording starts here, so texts published earlier are missing from the trace. The lambda
    // keeps the addresses of the trace and the card: the trace must not be copied or moved while
    // the card can still emit. Both vectors grow together, which keeps their indexes paired.
    explicit ProgressTrace(BotStarter& card) {
        QObject::connect(&card, &BotStarter::backtestProgressChanged, [this, &card] {
            texts.push_back(card.backtestProgress());
            fractions.push_back(card.backtestProgressFraction());
        });
    }
    bool contains(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Looks at the first appearance of the text. A text that never appeared gives -1, which no
    // progress fraction equals, so a comparison with an expected fraction then fails instead of
    // passing by chance.
    double fractionOf(const std::string& text) const {
        const auto it = std::find(texts.begin(), texts.end(), text);
        return it == texts.end() ? -1 : fractions[std::size_t(it - texts.begin())];
    }
    std::vector<std::string> texts;
    std::vector<double> fractions;
};

TEST_F(CardBacktestRun, ASecondRequestOnARunningOrQueuedCardIsRefused) {
    // The provider now holds its answers until answer() is called. That keeps the first card in
    // its fetch and the second in the queue for as long as the test needs both states.
    provider->immediate = false;
    provider->answers["AAPL"].candles = flatCandles(50);
    provider->answers["MSFT"].candles = flatCandles(50);
    auto a = card("AAPL");
    auto b = card("MSFT");
    CompletionProbe first, queued;
    a->runCardBacktest(24, first.callback());
    b->runCardBacktest(24, queued.callback());
    QCoreApplication::processEvents();
    EXPECT_EQ(b->backtestProgress(), "Queued · another card is replaying…");
    EXPECT_EQ(b->backtestProgressFraction(), 0);
    EXPECT_TRUE(b->isBacktestRunning());
    // The queued card reports didStart at its request, not when its turn comes. The single
    // clearPass1Stats lies between the two starts, so it belongs to the card that got to run.
    EXPECT_EQ(runAll.takeCalls(),
              (std::vector<std::string>{"didStart", "clearPass1Stats", "didStart"}));

    // A refusal calls the new completion once without a summary and leaves the run in progress
    // untouched: same text, same fraction, and no start, finish or alert reported. It has to hold
    // for the running card and for the queued one, which are in different states.
    for (BotStarter* c : {a.get(), b.get()}) {
        const std::string text = c->backtestProgress();
        const double fraction = c->backtestProgressFraction();
        CompletionProbe second;
        c->runCardBacktest(24, second.callback());
        EXPECT_EQ(second.calls, 1);
        EXPECT_FALSE(second.summary);
        QCoreApplication::processEvents();
        EXPECT_EQ(c->backtestProgress(), text);
        EXPECT_EQ(c->backtestProgressFraction(), fraction);
        EXPECT_TRUE(runAll.takeCalls().empty());
    }
    // MSFT is absent because a queued card does not ask for its history until its turn. The
    // refused requests left no trace here either.
    EXPECT_EQ(provider->takeRequests(), (std::vector<std::string>{"AAPL 24"}));

    provider->answer("AAPL");
    ASSERT_TRUE(waitFor(first));
    // The second card's fetch begins some time after the first completes, so its request is
    // awaited before it is answered. The polling takes the requests out of the list, which works
    // because a single one is expected.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return provider->takeRequests().size() == 1; }));
    provider->answer("MSFT");
    ASSERT_TRUE(waitFor(queued));
    EXPECT_TRUE(first.summary);
    EXPECT_TRUE(queued.summary);
    EXPECT_FALSE(queue.busy());
}

TEST_F(CardBacktestRun, TooFewCandlesAndTheFirstProgressStep) {
    {
        // 42 candles are one too few and the 43 of the next block are the smallest history that
        // replays, so the two blocks pin both sides of the limit.
        provider->answers["AAPL"].candles = flatCandles(42);
        auto c = card();
        ProgressTrace trace(*c);
        CompletionProbe done;
        c->runCardBacktest(24, done.callback());
        ASSERT_TRUE(waitFor(done));
        EXPECT_FALSE(done.summary);
        EXPECT_EQ(c->backtestProgress(), "Not enough candles (42)");
        EXPECT_EQ(c->backtestLastError(), "Not enough candles (42)");
        EXPECT_EQ(c->backtestProgressFraction(), 0);
        EXPECT_FALSE(c->isBacktestRunning());
        EXPECT_FALSE(platform::cardReplayActive.load());
        const auto calls = runAll.takeCalls();
        // The alert is the last call, after didFinish, and it carries the same text as the
        // progress and the last error.
        EXPECT_EQ(calls.back(), "failedAlert AAPL 5m Not enough candles (42)");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "didFinish"), 1);
    }
    {
        provider->answers["AAPL"].candles = flatCandles(43);
        auto c = card();
        ProgressTrace trace(*c);
        CompletionProbe done;
        c->runCardBacktest(24, done.callback());
        ASSERT_TRUE(waitFor(done));
        ASSERT_TRUE(done.summary);
        // The replay begins at index 42, after the candles that are needed beforehand. The
        // percentage counts from that start and not from the first candle: 42 of 43 would
        // otherwise read about 98%, not 0%. The fraction 0.1 is where the fetch's share of the bar
        // ends.
        EXPECT_EQ(trace.fractionOf("Replaying… 0% (42/43)"), 0.1);
        EXPECT_EQ(std::count_if(trace.texts.begin(), trace.texts.end(),
                                [](const std::string& t) { return t.rfind("Replaying", 0) == 0; }),
                  1);
        EXPECT_EQ(done.summary->candleCount, 43);
    }
}

TEST_F(CardBacktestRun, HistoryTextsAndLoaderProgress) {
    // The cached flag changes one word of the text and nothing in the fractions: 0.04 while
    // fetching, 0.1 once the candles are there. The request's 24 months are shown as 2Y.
    for (const bool cached : {true, false}) {
        provider->answers["AAPL"] = {flatCandles(60), cached, std::nullopt};
        auto c = card();
        ProgressTrace trace(*c);
        CompletionProbe done;
        c->runCardBacktest(24, done.callback());
        ASSERT_TRUE(waitFor(done));
        EXPECT_EQ(trace.texts.front(), "Fetching 2Y history…");
        EXPECT_EQ(trace.fractions.front(), 0.04);
        const std::string text =
            std::string(cached ? "Cached" : "Fetched") + " 60 candles — replaying…";
        EXPECT_EQ(trace.fractionOf(text), 0.1);
        EXPECT_EQ(trace.texts.back(), "Done");
    }

    provider->immediate = false;
    auto c = card();
    CompletionProbe done;
    c->runCardBacktest(24, done.callback());
    QCoreApplication::processEvents();
    // The loader's fraction is held within the fetch's share of the bar, 0.04 to 0.10. So 0.5 is
    // shown as 0.10, 0 as 0.04, and 0.07 passes unchanged.
    const struct {
        double given;
        double shown;
    } loader[] = {{0.5, 0.10}, {0, 0.04}, {0.07, 0.07}};
    for (const auto& l : loader) {
        provider->postStatus("AAPL", "Downloading…", l.given);
        QCoreApplication::processEvents();
        EXPECT_EQ(c->backtestProgress(), "Downloading…");
        EXPECT_DOUBLE_EQ(c->backtestProgressFraction(), l.shown);
    }
    // The answer still stored is the one from the loop's last pass, 60 candles, so this run can
    // finish normally.
    provider->answer("AAPL");
    ASSERT_TRUE(waitFor(done));
}

// A load that repaired the cache says so, and the card keeps that text in view through the
// loader's later statuses and the whole replay (only the bar moves) until the run's outcome,
// which replaces it; the next run shows its own texts again.
TEST_F(CardBacktestRun, ARepairedCacheStaysInViewUntilTheOutcome) {
    storeSettings = tradingSettings();
    const std::string repaired = "Cached QLX 5m history was damaged — restored the shipped copy";
    const struct {
        std::vector<quillex::signals::Candlestick> candles;
        std::string outcome;
    } cases[] = {{syntheticCandles(7, 3), "Done"}, {flatCandles(42), "Not enough candles (42)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        provider->immediate = false;
        provider->answers["QLX"] = {c.candles, true, std::nullopt, repaired};
        auto card = this->card("QLX");
        CompletionProbe done;
        card->runCardBacktest(6, done.callback());
        QCoreApplication::processEvents();
        // Connected after the run's first events were handled, so the fetching text stays out of
        // the trace. The search below relies on that when it skips the first two entries as the
        // loader's statuses.
        ProgressTrace trace(*card);
        std::vector<double> heldFractions;
        // The text signal cannot show movement while the text stays the same, so the bar is
        // followed through its own signal, and its values are kept just for the moments when the
        // repair text is in view.
        QObject::connect(card.get(), &BotStarter::backtestProgressFractionChanged, [&] {
            if (card->backtestProgress() == repaired)
                heldFractions.push_back(card->backtestProgressFraction());
        });
        // As the cache-backed provider posts them: the repair, then the hit, then the answer.
        provider->postStatus("QLX", repaired, 0.04);
        provider->postStatus("QLX", "Cache hit · " + std::to_string(c.candles.size()) + " candles",
                             0.1);
        QCoreApplication::processEvents();
        provider->answer("QLX");
        ASSERT_TRUE(waitFor(done));

        // Guards the iterator arithmetic below: the search starts two entries in, and the loop
        // stops one before the end, at the outcome.
        ASSERT_GE(trace.texts.size(), 3u);
        EXPECT_EQ(trace.texts.back(), c.outcome);
        EXPECT_EQ(card->backtestProgress(), c.outcome);
        // Everything after the loader's own statuses, up to the outcome, is the repair text.
        const auto answered = std::find(trace.texts.begin() + 2, trace.texts.end(), repaired);
        ASSERT_NE(answered, trace.texts.end()) << "the repair text did not come back";
        for (auto t = answered; t != trace.texts.end() - 1; ++t) {
            EXPECT_EQ(*t, repaired);
        }
        // The 42-candle case ends before a replay, so no movement is asked of it. Loader statuses
        // are capped at 0.10, so a value above 0.1 can come only from the replay.
        if (c.outcome == "Done") {
            EXPECT_TRUE(std::any_of(heldFractions.begin(), heldFractions.end(), [](double f) {
                return f > 0.1;
            })) << "the bar stood still";
        }
    }

    // The next run is told nothing about an earlier repair.
    provider->answers["QLX"] = {syntheticCandles(7, 3), true, std::nullopt, {}};
    provider->immediate = true;
    auto card = this->card("QLX");
    ProgressTrace trace(*card);
    CompletionProbe done;
    card->runCardBacktest(6, done.callback());
    ASSERT_TRUE(waitFor(done));
    EXPECT_FALSE(trace.contains(repaired));
    // Replay texts are visible again, which shows that the repair text was tied to the earlier run
    // and not to the symbol or its cache.
    EXPECT_TRUE(std::any_of(trace.texts.begin(), trace.texts.end(),
                            [](const std::string& t) { return t.rfind("Replaying", 0) == 0; }));
}

TEST_F(CardBacktestRun, AFailedFetchMessagesThePhoneOnlyOutsideRunAll) {
    for (const bool runAllRunning : {false, true}) {
        runAll.running = runAllRunning;
        provider->answers["AAPL"] = {{}, false, "The network is down."};
        auto c = card();
        CompletionProbe done;
        c->runCardBacktest(24, done.callback());
        ASSERT_TRUE(waitFor(done));
        EXPECT_FALSE(done.summary);
        // The progress text gets the "Fetch failed: " prefix, while the last error and the alert
        // carry the provider's message as it is.
        EXPECT_EQ(c->backtestProgress(), "Fetch failed: The network is down.");
        EXPECT_EQ(c->backtestLastError(), "The network is down.");
        EXPECT_EQ(c->backtestProgressFraction(), 0);
        const auto calls = runAll.takeCalls();
        const bool alerted =
            std::count(calls.begin(), calls.end(), "failedAlert AAPL 5m The network is down.") == 1;
        // The failure is shown on the card in both passes; the alert alone depends on Run All. A
        // comparison with != or a missing alert outside Run All would fail here, as would a second
        // one, since the count must be exactly 1.
        EXPECT_EQ(alerted, !runAllRunning);
    }
}

// A step of the run that throws (the load, the replay, the recording of the results) ends it
// once, as a failure naming the error, and the card runs again afterwards.
TEST_F(CardBacktestRun, AStepThatThrowsEndsTheRunAsAFailureNamingTheError) {
    storeSettings = tradingSettings();
    struct Case {
        const char* step;
        std::string error;
    };
    // Each case injects its fault through a different hook: the provider for the load, the step
    // probe for the replay, and the capital sync for the recording. The prefix of the expected
    // error tells which step failed.
    for (const Case& c : {Case{"load", "History load failed: injected load fault"},
                          Case{"replay", "Replay failed: injected replay fault"},
                          Case{"recording", "Recording the results failed: injected fault"}}) {
        SCOPED_TRACE(c.step);
        const std::string step = c.step;
        provider->answers["QLX"].candles = syntheticCandles(7, 3);
        if (step == "load") provider->faults["QLX"] = "injected load fault";
        // The replay's fault comes after it recorded trades, which must not stay behind.
        std::atomic<std::size_t> recordedBeforeFault{0};
        if (step == "replay")
            h.services->replayStepProbe = [&](std::string_view card, std::int64_t candle) {
                // Other cards and the first 2,000 candle indexes pass, which gives the replay time
                // to record trades. The count is taken just before the throw, so a later empty
                // event list means that trades were removed, not that none existed.
                if (card != "QLX_5m" || candle < 2000) return;
                recordedBeforeFault = h.activity.bufferedBacktestEvents("QLX", "5m").size();
                throw std::runtime_error("injected replay fault");
            };
        // The book is rebuilt from the cards when the results are recorded in test mode.
        testMode.setEnabled(step == "recording");
        // Test mode is switched on for this case because the sync is not called without it: the
        // completion test below counts 0 syncs with it off and 1 with it on.
        if (step == "recording")
            h.services->syncDeployedCapital = [] { throw std::runtime_error("injected fault"); };
        auto c1 = card("QLX");
        CompletionProbe failed;
        c1->runCardBacktest(3, failed.callback());
        ASSERT_TRUE(waitFor(failed)) << "the run never ended after its " << step << " threw";
        // Lets events that are still pending run first, so a completion delivered twice would show
        // in the count below.
        QCoreApplication::processEvents();
        EXPECT_EQ(failed.calls, 1);
        EXPECT_FALSE(failed.summary);
        EXPECT_EQ(c1->backtestLastError(), c.error);
        EXPECT_EQ(c1->backtestProgress(), c.error);
        EXPECT_FALSE(c1->isBacktestRunning());
        EXPECT_FALSE(queue.busy());
        const auto calls = runAll.takeCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "didStart"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "didFinish"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "failedAlert QLX 5m " + c.error), 1);
        if (step == "replay") {
            EXPECT_GT(recordedBeforeFault.load(), 0u);
            EXPECT_TRUE(h.backtestEvents().empty()) << "the failed replay's trades stayed";
        }

        // Without the fault the same card runs to its summary.
        provider->faults.clear();
        // Both hooks go back to harmless ones before the second run. In the recording case test
        // mode is still on, so the sync is called again and now merely counts.
        h.services->replayStepProbe = nullptr;
        h.services->syncDeployedCapital = [this] { ++syncs; };
        CompletionProbe done;
        // The same card object is used, not a new one, so state left behind by the failure, such
        // as a running flag or a place in the queue, would block this run.
        c1->runCardBacktest(3, done.callback());
        ASSERT_TRUE(waitFor(done)) << "the card did not run again after its " << step << " threw";
        EXPECT_TRUE(done.summary);
        EXPECT_EQ(c1->backtestLastError(), std::nullopt);
        // Empties the call list, so that the next case's counts of didStart, didFinish and the
        // alert begin at zero.
        runAll.takeCalls();
    }
    testMode.setEnabled(false);
}

// Observers see the start, the progress, the end-of-data status and the final state, in order.
TEST_F(CardBacktestRun, ObserversSeeTheStepsInOrder) {
    storeSettings = tradingSettings();
    provider->answers["QLX"].candles = syntheticCandles(7, 3);
    auto c = card("QLX");
    std::vector<std::string> seen;
    QObject::connect(c.get(), &BotStarter::backtestProgressChanged, [&] {
        const std::string& t = c->backtestProgress();
        const std::string kind = t.rfind("Replaying", 0) == 0 ? "replaying" : t;
        // Successive replay texts differ in their numbers and their count depends on the run.
        // Folding them into one "replaying" entry leaves just the order of the steps to compare.
        if (seen.empty() || seen.back() != kind) seen.push_back(kind);
    });
    QObject::connect(c.get(), &BotStarter::backtestSummaryChanged,
                     [&] { seen.push_back("summary"); });
    CompletionProbe done;
    c->runCardBacktest(6, done.callback());
    ASSERT_TRUE(waitFor(done));
    ASSERT_TRUE(done.summary);
    const std::string cached =
        "Cached " + std::to_string(done.summary->candleCount) + " candles — replaying…";
    // "Done" comes before the summary, so an observer that reacts to the text cannot count on the
    // new summary being there yet; the summary signal is the one to wait for.
    EXPECT_EQ(seen, (std::vector<std::string>{"Fetching 6M history…", cached, "replaying", "Done",
                                              "summary"}));
    // The last status of the replay equals the completion's refresh.
    EXPECT_EQ(c->holdSummary().empty(), done.summary->openPositionsAtEnd == 0);
    EXPECT_EQ(c->currentPrice().empty(), false);
}

TEST_F(CardBacktestRun, AQueuedCardStartsAfterTheRunBeforeItCompletes) {
    storeSettings = tradingSettings();
    provider->answers["QLX"].candles = syntheticCandles(7, 3);
    provider->answers["QLY"].candles = syntheticCandles(9, 3);
    auto a = card("QLX");
    auto b = card("QLY");
    std::size_t eventsWhenADone = 0;
    std::vector<std::string> requestsWhenADone;
    CompletionProbe second;
    bool aDone = false;
    bool bStartedEarly = false;
    // Raises the flag if the second card starts fetching before the first card's completion has
    // run. It is connected before either request, so an early start cannot slip by.
    QObject::connect(b.get(), &BotStarter::backtestProgressChanged, [&] {
        if (b->backtestProgress() == "Fetching 6M history…" && !aDone) bStartedEarly = true;
    });
    // The counts are taken inside the completion because that is the last moment when the first
    // card's events are sure to be there: the next card's start clears them.
    a->runCardBacktest(6, [&](std::optional<BacktestSummary> s) {
        ASSERT_TRUE(s);
        aDone = true;
        eventsWhenADone = h.backtestEvents().size();
        requestsWhenADone = provider->takeRequests();
    });
    b->runCardBacktest(6, second.callback());
    EXPECT_EQ(b->backtestProgress(), "Queued · another card is replaying…");
    ASSERT_TRUE(waitFor(second));
    EXPECT_FALSE(bStartedEarly);
    EXPECT_EQ(requestsWhenADone, (std::vector<std::string>{"QLX 6"}));
    EXPECT_GT(eventsWhenADone, 0u);  // A's activity was still there when A completed
    const auto events = h.backtestEvents();
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) EXPECT_EQ(e.symbol, "QLY");  // B's start reset it
    EXPECT_FALSE(queue.busy());
}

TEST_F(CardBacktestRun, CompletionSumsRunLogAndMessages) {
    // Brackets close at the end of the data.
    provider->answers["QLX"].candles = syntheticCandles(7, 3);
    {
        auto c = card("QLX");
        CompletionProbe done;
        c->runCardBacktest(6, done.callback());
        ASSERT_TRUE(waitFor(done));
        ASSERT_TRUE(done.summary);
        const BacktestSummary& s = *done.summary;
        EXPECT_GT(s.totalTrades, 0);
        EXPECT_EQ(s.openPositionsAtEnd, 0);
        EXPECT_EQ(s.deployedAtEnd, 0);
        EXPECT_EQ(s.unrealizedPnL, 0);
        double realized = 0;
        // With no position left open, the net result is just the managers' realized profit. The
        // sum covers all of the card's managers, since the summary is per card and not per
        // pattern.
        for (const auto& m : c->tradeManagers()) realized += m->totalProfit;
        EXPECT_DOUBLE_EQ(s.netPnL, realized);
        EXPECT_DOUBLE_EQ(s.winRate, double(s.wins) / double(s.totalTrades) * 100);
        EXPECT_EQ(s.candleCount, std::int64_t(provider->answers["QLX"].candles.size()));
        EXPECT_EQ(runAll.runLogs.size(), 1u);
        EXPECT_FALSE(runAll.runLogs.back().compounding);
        const auto calls = runAll.takeCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "doneAlert QLX"), 1);
        ASSERT_TRUE(h.timeline.backtestCardTimelines());
        EXPECT_EQ(h.timeline.backtestCardTimelines()->size(), 1u);
        // The completion refreshes each manager's stored snapshot, so it equals a text computed
        // now and does not stay at an earlier candle's state.
        for (const auto& m : c->tradeManagers())
            EXPECT_EQ(m->lastSnapshot, m->patternSummaryText());
        EXPECT_EQ(syncs, 0);
    }
    // Hold mode: open positions count and their open profit is in the net result.
    storeSettings = tradingSettings();
    testMode.setEnabled(true);
    {
        auto c = card("QLX");
        CompletionProbe done;
        c->runCardBacktest(6, done.callback());
        ASSERT_TRUE(waitFor(done));
        const BacktestSummary& s = *done.summary;
        double realized = 0;
        double openFees = 0;
        for (const auto& m : c->tradeManagers()) {
            realized += m->totalProfit;
            openFees += m->openPositionsEntryFees();
        }
        // Realized already took the open positions' entry fees; the unrealized figure carries
        // them, so the closed trades' results plus it make the net.
        EXPECT_NEAR(s.netPnL, realized + openFees + s.unrealizedPnL, 1e-9);
        double closed = 0;
        // A second route to the same net, from the recorded events instead of the managers'
        // totals. Closed events without a profit count as 0.
        for (const auto& e : h.backtestEvents())
            if (e.kind == quillex::session::TradeActivityEvent::Kind::closed)
                closed += e.profit.value_or(0);
        EXPECT_NEAR(s.netPnL, closed + s.unrealizedPnL, 1e-6);
        EXPECT_EQ(s.openPositionsAtEnd > 0, s.deployedAtEnd > 0);
        EXPECT_EQ(s.openPositionsAtEnd > 0, openFees > 0);
        EXPECT_EQ(syncs, 1);
    }
    // Inside Run All: no run log and no message, the completion still gets the summary.
    runAll.takeCalls();
    runAll.running = true;
    {
        auto c = card("QLX");
        CompletionProbe done;
        // The job brings its own settings, brackets here, although the store holds the hold-mode
        // settings, and its own lane for activity events.
        c->runCardBacktest(6, done.callback(),
                           BotStarter::RunAllJobContext{
                               std::make_shared<const quillex::settings::TradingSettingsSnapshot>(
                                   bracketSettings()),
                               h.activity.openIngestLane(0)});
        ASSERT_TRUE(waitFor(done));
        EXPECT_TRUE(done.summary);
        const auto calls = runAll.takeCalls();
        // The exact list also shows that a job does not clear the pass-1 stats, as a single-card
        // run does when it starts.
        EXPECT_EQ(calls, (std::vector<std::string>{"didStart", "didFinish"}));
        // The two logs are those of the two single-card runs above; this job added none.
        EXPECT_EQ(runAll.runLogs.size(), 2u);
    }
}

TEST_F(CardBacktestRun, SingleCardCompounding) {
    storeSettings.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    // Two weeks of five-minute bars: no period ends, no step, so the log has no compounding
    // block (not an empty one).
    provider->answers["AAPL"].candles = flatCandles(800);
    {
        auto c = card();
        CompletionProbe done;
        c->runCardBacktest(24, done.callback());
        ASSERT_TRUE(waitFor(done));
        ASSERT_EQ(runAll.runLogs.size(), 1u);
        EXPECT_FALSE(runAll.runLogs[0].compounding);
        EXPECT_TRUE(runAll.published.empty());
        // The compounding run has to end with the replay even when no step was made, or the next
        // run would find it still active.
        EXPECT_FALSE(compounding.runActive());
    }
    // A run that began compounding and then had too few candles ends the compounding run.
    provider->answers["AAPL"].candles = flatCandles(42);
    {
        auto c = card();
        CompletionProbe done;
        c->runCardBacktest(24, done.callback());
        ASSERT_TRUE(waitFor(done));
        EXPECT_FALSE(done.summary);
        EXPECT_FALSE(compounding.runActive());
    }
}

TEST_F(CardBacktestRun, TheUnrealizedStampOfOpenTrades) {
    const double t = newYork(2024, 3, 1, 15, 55, -5);
    // Price move × 10 shares less the entry fee of 0.02 % on 1,000, which is 0.2: 100 - 0.2 = 99.8
    // and -100 - 0.2 = -100.2. The fee lowers the result in both directions, and no exit fee is
    // taken.
    const struct {
        double close;
        double stamped;
    } cases[] = {{110, 99.8}, {90, -100.2}};
    for (const auto& c : cases) {
        auto s = bracketSettings();
        auto engine = card();
        TradeManager& m = *engine->tradeManagers().front();
        openLong(m, "sim_1", 100, 10, t - 86400);
        // No replay runs here, so the archive record is made by hand. It takes the open position's
        // bracket id and the manager's own card id, which tie the two together.
        quillex::capital::BacktestCapitalTradeRecord record;
        record.bracketId = "sim_1";
        record.cardId = m.recordCardId();
        h.archive.append(record);
        engine->stampOpenTradeUnrealized(c.close, t);
        const auto trades = h.archive.trades().toVector();
        ASSERT_EQ(trades.size(), 1u);
        EXPECT_NEAR(*trades[0].unrealizedPnL, c.stamped, 1e-9);
        // Without this the next pass would find two records and fail its size check.
        h.archive.clear();
    }
    // Option hold: the option's valuation at the last candle.
    storeSettings = tradingSettings();
    auto engine = card();
    TradeManager& m = *engine->tradeManagers().front();
    ASSERT_TRUE(m.isOptionHoldActive());
    openLong(m, "sim_2", 100, 50, t - 30 * 86400);
    quillex::capital::BacktestCapitalTradeRecord record;
    record.bracketId = "sim_2";
    record.cardId = m.recordCardId();
    h.archive.append(record);
    engine->stampOpenTradeUnrealized(104, t);
    const auto trades = h.archive.trades().toVector();
    ASSERT_EQ(trades.size(), 1u);
    // After the entry fee, as a share position's stamp is: 0.02 % of 5,000.
    EXPECT_NEAR(m.openPositionsEntryFees(), 1.0, 1e-12);
    // The manager's valuation is before the entry fee, so 1.0 is taken off to match the stamp.
    // Mind the argument order: the stamp takes the price first and then the time, the valuation
    // the time first and then the price.
    EXPECT_NEAR(*trades[0].unrealizedPnL, m.openPositionsUnrealizedPnL(t, 104) - 1.0, 1e-9);
}

// Run All fetches every card's history at once: each card shows its own download's texts,
// whichever card started last or finished its fetch first.
TEST_F(CardBacktestRun, EachRunAllCardShowsOnlyItsOwnDownloadTexts) {
    runAll.running = true;
    provider->immediate = false;
    provider->answers["TECL"].candles = syntheticCandles(7, 3);
    provider->answers["MCD"].candles = syntheticCandles(9, 3);
    const auto settings =
        std::make_shared<const quillex::settings::TradingSettingsSnapshot>(tradingSettings());
    auto tecl = card("TECL");
    auto mcd = card("MCD");
    ProgressTrace teclTrace(*tecl), mcdTrace(*mcd);
    CompletionProbe teclDone, mcdDone;
    // Run All jobs do not wait in the single-card queue, so both downloads are open at once. Each
    // job gets a lane of its own, while the settings snapshot is shared and const.
    tecl->runCardBacktest(6, teclDone.callback(),
                          BotStarter::RunAllJobContext{settings, h.activity.openIngestLane(0)});
    mcd->runCardBacktest(6, mcdDone.callback(),
                         BotStarter::RunAllJobContext{settings, h.activity.openIngestLane(1)});
    QCoreApplication::processEvents();
    provider->postStatus("TECL", "Downloaded 9000 3m bars for TECL…", 0.06);
    provider->postStatus("MCD", "Downloaded 203424 5m bars for MCD…", 0.07);
    QCoreApplication::processEvents();
    EXPECT_EQ(tecl->backtestProgress(), "Downloaded 9000 3m bars for TECL…");
    EXPECT_EQ(mcd->backtestProgress(), "Downloaded 203424 5m bars for MCD…");
    // The first to finish its fetch takes nothing from the other.
    provider->answer("TECL");
    ASSERT_TRUE(waitFor(teclDone));
    // Posted after the other card has finished, to show that its completion did not cut this card
    // off from its own loader's statuses.
    provider->postStatus("MCD", "Downloaded 213424 5m bars for MCD…", 0.08);
    QCoreApplication::processEvents();
    EXPECT_EQ(mcd->backtestProgress(), "Downloaded 213424 5m bars for MCD…");
    provider->answer("MCD");
    ASSERT_TRUE(waitFor(mcdDone));
    // Checks the whole run and not just the moments sampled above, so a text of the other card
    // that was shown briefly and then replaced is caught too.
    for (const std::string& t : teclTrace.texts) EXPECT_EQ(t.find("MCD"), std::string::npos) << t;
    for (const std::string& t : mcdTrace.texts) EXPECT_EQ(t.find("TECL"), std::string::npos) << t;
}

// Two cards replayed at once as Run All jobs give the summaries of one after the other.
TEST_F(CardBacktestRun, RunAllJobsSideBySideEqualOneAfterTheOther) {
    runAll.running = true;
    provider->answers["QLX"].candles = syntheticCandles(7, 3);
    provider->answers["QLY"].candles = syntheticCandles(9, 3);
    // Each card on its own: no portfolio cap shared between the jobs.
    auto values = tradingSettings();
    values.capitalLimitEnabled = false;
    values.perCardBankrollEnabled = false;
    storeSettings = values;
    const auto settings =
        std::make_shared<const quillex::settings::TradingSettingsSnapshot>(values);
    // Makes new cards for each call, so the second round inherits nothing from the first through
    // them. The sole difference between the rounds is whether the first job is awaited before the
    // second starts.
    auto runBoth = [&](bool together) {
        auto a = card("QLX");
        auto b = card("QLY");
        CompletionProbe pa, pb;
        a->runCardBacktest(6, pa.callback(),
                           BotStarter::RunAllJobContext{settings, h.activity.openIngestLane(0)});
        if (!together) {
            EXPECT_TRUE(waitFor(pa));
        }
        b->runCardBacktest(6, pb.callback(),
                           BotStarter::RunAllJobContext{settings, h.activity.openIngestLane(1)});
        EXPECT_TRUE(waitFor(pa));
        EXPECT_TRUE(waitFor(pb));
        return std::make_pair(*pa.summary, *pb.summary);
    };
    const auto sequential = runBoth(false);
    const auto together = runBoth(true);
    // Compares the whole summaries, so a value leaking from one replay into the other shows in
    // whichever field it touches.
    EXPECT_EQ(together.first, sequential.first);
    EXPECT_EQ(together.second, sequential.second);
    // Rules out an empty agreement: two runs without trades would be equal as well.
    EXPECT_GT(sequential.first.totalTrades, 0);
}

}  // namespace
