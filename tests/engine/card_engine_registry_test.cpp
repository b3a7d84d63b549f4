// The card engine registry: get-or-create by exact card key, insertion order, the snapshots,
// clear and restore of every card's result, the sync into the deployed-capital book, and
// look-ups and gates on other threads while the main thread makes engines.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineHarness.h"
#include "support/WaitUntil.h"

namespace {

using quillex::capital::BacktestSummary;
using quillex::engine::BotStarter;
using quillex::engine::CardEngineRegistry;
using quillex::engine::SummaryRef;
using quillex::engine::TradeManager;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::ScopedFlag;
using Side = BotStarter::OpenPositionSide;
namespace platform = quillex::platform;

SummaryRef summary(const std::string& symbol, const std::string& granularity, int open,
                   double deployed) {
    auto s = std::make_shared<BacktestSummary>();
    s->symbol = symbol;
    s->granularity = granularity;
    s->openPositionsAtEnd = open;
    s->deployedAtEnd = deployed;
    s->totalTrades = 3;
    return s;
}

// Spins the main thread's event loop until the worker's call has returned.
template <typename Work>
void onWorker(Work work) {
    // Plain joining would hang for work that waits for the main thread, so events are served until
    // the flag is set and the join comes last.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(quillex::testing::waitUntil([&] { return done.load(); }));
    worker.join();
}

TEST(CardEngineRegistry, GetOrCreateByExactCardKey) {
    EngineHarness h;
    h.current.enabledPatterns = {102, 5};
    CardEngineRegistry& r = *h.registry;
    BotStarter& a = r.botStarterFor("AAPL", "5m");
    EXPECT_EQ(&r.botStarterFor("AAPL", "5m"), &a);
    BotStarter& lower = r.botStarterFor("aapl", "5m");
    EXPECT_NE(&lower, &a);
    EXPECT_EQ(lower.cardKey(), "aapl_5m");
    // A look-up with find() makes nothing: a missing card gives null and leaves the size as it
    // was.
    EXPECT_EQ(r.find("AAPL", "15m"), nullptr);
    // A new card starts from the current settings.
    ASSERT_EQ(a.tradeManagers().size(), 2u);
    EXPECT_EQ(a.tradeManagers()[1]->pattern, quillex::signals::Pattern::engulfing);
    // Made from a worker: on the main thread, once.
    BotStarter* made = nullptr;
    onWorker([&] { made = &r.botStarterFor("MSFT", "1h"); });
    EXPECT_EQ(made, r.find("MSFT", "1h"));
    // A QObject belongs to the thread that constructs it, so this shows where the engine was made.
    // One made on the worker would be left without an event loop once that thread ends.
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    // A long symbol does not fit the look-up's stack key.
    const std::string longSymbol(80, 'X');
    BotStarter& wide = r.botStarterFor(longSymbol, "5m");
    EXPECT_EQ(&r.botStarterFor(longSymbol, "5m"), &wide);
    EXPECT_EQ(r.size(), 4u);
}

TEST(CardEngineRegistry, SnapshotsClearAndRestoreInInsertionOrder) {
    EngineHarness h;
    CardEngineRegistry& r = *h.registry;
    BotStarter& msft = r.botStarterFor("MSFT", "5m");
    BotStarter& aapl = r.botStarterFor("AAPL", "5m");
    // One card has a result and a side, the other a side without a result, so the restore has to
    // carry the two values separately.
    msft.setBacktestSummary(summary("MSFT", "5m", 1, 1600));
    msft.setOpenPositionSide(Side::long_);
    aapl.setOpenPositionSide(Side::mixed);

    const auto snapshots = r.allCardBacktestSnapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].symbol, "MSFT");  // insertion order, not sorted
    EXPECT_EQ(snapshots[0].summary, msft.backtestSummary());
    EXPECT_EQ(snapshots[0].openPositionSide, Side::long_);
    EXPECT_EQ(snapshots[1].summary, nullptr);
    EXPECT_EQ(snapshots[1].openPositionSide, Side::mixed);

    onWorker([&] { r.clearAllCardBacktestsOnMain(); });
    for (BotStarter* e : r.engines()) {
        EXPECT_EQ(e->backtestSummary(), nullptr);
        EXPECT_EQ(e->openPositionSide(), Side::none);
    }

    BotStarter& late = r.botStarterFor("TSLA", "5m");  // made after the snapshot
    late.setBacktestSummary(summary("TSLA", "5m", 0, 0));
    late.setOpenPositionSide(Side::short_);
    onWorker([&] { r.restoreCardBacktestSnapshotsOnMain(snapshots); });
    // Compares pointers: the restored card refers to the same summary object the snapshot kept,
    // not a copy.
    EXPECT_EQ(msft.backtestSummary(), snapshots[0].summary);
    EXPECT_EQ(msft.openPositionSide(), Side::long_);
    EXPECT_EQ(aapl.openPositionSide(), Side::mixed);
    EXPECT_EQ(late.backtestSummary(), nullptr);
    EXPECT_EQ(late.openPositionSide(), Side::none);

    // An empty list treats each card like one made after the snapshot, so restoring it clears
    // them.
    r.restoreCardBacktestSnapshots({});
    for (BotStarter* e : r.engines()) {
        EXPECT_EQ(e->backtestSummary(), nullptr);
        EXPECT_EQ(e->openPositionSide(), Side::none);
    }
}

TEST(CardEngineRegistry, ClearOnMainFromAWorkerReturnsAfterClearing) {
    EngineHarness h;
    CardEngineRegistry& r = *h.registry;
    for (const char* symbol : {"AAPL", "MSFT", "NVDA"})
        r.botStarterFor(symbol, "5m").setBacktestSummary(summary(symbol, "5m", 1, 10));
    // Starts at -1, so a count that was never stored can't pass for 0.
    std::atomic<int> stillSet{-1};
    onWorker([&] {
        // The count follows on the same worker straight after the call. Were the clearing just
        // posted to the main thread, some of the three results could still be there.
        r.clearAllCardBacktestsOnMain();
        int n = 0;
        for (BotStarter* e : r.engines()) n += e->backtestSummary() != nullptr;
        stillSet = n;
    });
    EXPECT_EQ(stillSet.load(), 0);
}

TEST(CardEngineRegistry, SyncKeepsTheEnabledTimeframesResults) {
    EngineHarness h;
    // Of the four cards below, AAPL 5m falls out by its timeframe, MSFT 1h because it has no open
    // position and NVDA 1h because it has no result. AAPL 15m remains with 1600.
    h.current.enabledGranularities = {"15m", "1h"};
    CardEngineRegistry& r = *h.registry;
    r.botStarterFor("AAPL", "5m").setBacktestSummary(summary("AAPL", "5m", 2, 3200));
    r.botStarterFor("AAPL", "15m").setBacktestSummary(summary("AAPL", "15m", 1, 1600));
    r.botStarterFor("MSFT", "1h").setBacktestSummary(summary("MSFT", "1h", 0, 0));
    r.botStarterFor("NVDA", "1h");  // no result
    onWorker([&] { r.syncDeployedCapitalFromBots(); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(h.deployed.lines());
    const auto& lines = *h.deployed.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].symbol, "AAPL");
    EXPECT_EQ(lines[0].granularity, "15m");
    EXPECT_DOUBLE_EQ(h.deployed.totalDeployed(), 1600);
}

TEST(CardEngineRegistry, LookUpsFromFourThreadsWhileTheMainThreadMakesEngines) {
    EngineHarness h;
    CardEngineRegistry& r = *h.registry;
    // Eight engines made in advance take places 0 to 7, so N0 lands at 8 and N199 at 207.
    for (int i = 0; i < 8; ++i) r.botStarterFor("S" + std::to_string(i), "5m");
    std::atomic<bool> stop{false};
    std::atomic<long> found{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!stop) {
                for (int i = 0; i < 8; ++i) {
                    // These keys exist already, so the readers look up and make nothing. Making an
                    // engine here would wait for the main thread, which serves no events in its
                    // loop or in join().
                    BotStarter& e = r.botStarterFor("S" + std::to_string(i), "5m");
                    found += e.openPositionCount() == 0;
                }
                found += r.find("N" + std::to_string(t), "1m") != nullptr;
                found += static_cast<long>(r.engines().size() > 0);
            }
        });
    for (int i = 0; i < 200; ++i) r.botStarterFor("N" + std::to_string(i), "1m");
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(r.size(), 208u);
    const auto engines = r.engines();
    EXPECT_EQ(engines[8]->assetSymbol(), "N0");
    EXPECT_EQ(engines[207]->assetSymbol(), "N199");
}

TEST(CardEngineRegistry, TwoCardsGatesAndBankrollsOnTwoThreadsAtOnce) {
    EngineHarness h;
    h.current.holdUntilProfit = true;
    h.current.holdExpiryMonths = 3;
    h.current.perCardBankrollEnabled = true;
    h.current.perCardBankrollUSD = 3200;
    h.current.tradeNotionalUSD = 1600;
    h.current.capitalLimitEnabled = true;
    // Shared by both cards: at 1600 each, three open positions make 4800 and a fourth would make
    // 6400, so the two threads compete for the same room.
    h.current.capitalLimitUSD = 6000;
    h.current.maxOpenPositionsPerCard = 2;
    h.current.entrySpacing = quillex::settings::EntrySpacing::twoWeeks;
    h.current.enabledPatterns = {7, 8};
    CardEngineRegistry& r = *h.registry;
    BotStarter& a = r.botStarterFor("AAPL", "15m");
    BotStarter& b = r.botStarterFor("MSFT", "15m");
    for (BotStarter* card : {&a, &b})
        for (const auto& m : card->tradeManagers()) {
            m->resetForBacktest();
            m->backtestCardId = card->cardKey();
        }
    auto replay = [&](BotStarter& card, double start) {
        double t = start;
        for (int i = 0; i < 300; ++i, t += 900) {
            for (const auto& m : card.tradeManagers()) {
                if (!m->passesMarketHoursGate(t) || !m->passesSplitDayGate(t)) continue;
                if (m->isBlockedByCapitalLimit(t, "long") || m->isBlockedByEntrySpacing(t, "long"))
                    continue;
                // The bankroll gate comes last because passing it pays the premium; a later
                // refusal would have to refund it. The capital gate has let the entry through by
                // now, so the entry's claim is given back when the pot is short.
                if (m->isBlockedByCardBankroll(t, "long")) {
                    m->releaseEntryClaim(false);
                    continue;
                }
                // Each position lasts 1800 s, two candles of 900 s, so it still counts at the next
                // candle.
                h.tracker.append({"sim_" + card.cardKey() + std::to_string(i), card.cardKey(),
                                  m->entryNotionalUSD(), t, t + 1800});
                // Two weeks are 1,209,600 s. An entry dated 1,300,000 s back is already older than
                // that at the same candle, so the second manager isn't held up either.
                m->recordCardEntry(t - 1'300'000);  // keeps the spacing gate open
                // An entry on candle 0, 50, 100 and so on brings 1700 back. Without these
                // settlements the pot of 3200 would be spent after two entries.
                if (i % 50 == 0) card.settleCardBankroll(1600, 100);
            }
        }
    };
    {
        // Raised before the threads start and lowered after both have ended, so neither replay
        // sees it change.
        ScopedFlag replaying(platform::cardReplayActive, true);
        std::thread one([&] { replay(a, 1'717'000'000); });
        std::thread two([&] { replay(b, 1'717'000'000); });
        one.join();
        two.join();
    }
    EXPECT_TRUE(a.lastCardEntryAt().has_value());
    EXPECT_TRUE(b.lastCardEntryAt().has_value());
    // Serves the fold changes that the workers' debits and settlements left queued for the main
    // thread.
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.backtestEvents().empty());  // the refusals, buffered in the shared lane
}

}  // namespace
