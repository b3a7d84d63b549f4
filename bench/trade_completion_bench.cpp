// Per trade: one backtest entry and its completion with the stores bound as a single-card
// replay binds them (capital limit on: the tracker) and as pass-1 capture binds them
// (collector and archive), with the ledger and an activity lane (target ≤ 2 µs, allocations
// per pair reported, target ≤ 8). Per candle that reaches a take profit: the option-hold
// deferral check (target ≤ 150 ns). Per signal: the volume filter (target ≤ 30 ns).
// Allocations are counted by a global operator new.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "AllocationCounter.h"
#include "EngineBenchStores.h"
#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/BotStarter.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/SessionActivityStore.h"
#include "support/fakes/FakeClock.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::EngineServices;
using quillex::engine::TradeDateLedger;
using quillex::engine::TradeManager;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

// Counted in seconds. The option benchmark repeats this number as an integer in its position keys,
// so the two have to change together.
constexpr double kStart = 1'704'205'800;
// Fixes the number of passes of both entry benchmarks, and is also the room reserved in the ledger
// before allocations are counted.
constexpr std::int64_t kPairs = 20'000;

TradingSettingsSnapshot pairSettings(bool optionHold) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = optionHold;
    s.holdExpiryMonths = optionHold ? 6 : 0;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 25;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 5'000'000;
    s.backtestCompoundingPeriod = quillex::settings::BacktestCompoundingPeriod::off;
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1.2;
    // The position keys written by hand in the option benchmark carry the same 7.
    s.enabledPatterns = {7};
    return s;
}

using Stores = quillex::bench::EngineBenchStores;

void entryAndClose(benchmark::State& state, bool capture) {
    platform::markMainThread();
    // Both flags outlive this function, so they are set on each run and cleared at the end. The
    // two later benchmarks never touch pass1CaptureActive and would inherit a true left behind.
    platform::cardReplayActive = true;
    platform::pass1CaptureActive = capture;
    // On the heap, so that both objects can be dropped at a chosen point and in a chosen order at
    // the end.
    auto stores = std::make_unique<Stores>();
    auto card = std::make_unique<BotStarter>(
        "AAPL", "5m", std::make_shared<const TradingSettingsSnapshot>(pairSettings(false)),
        stores->services);
    card->setActivityLane(stores->activity.openIngestLane(0));
    // A reference into the card, valid only until card.reset().
    TradeManager& m = *card->tradeManagers()[0];
    m.resetForBacktest();
    m.backtestCardId = "AAPL_5m";
    // Both callbacks hold the local pointer by reference, so they may be called only while the
    // card is alive. unique_ptr::reset clears the pointer before it deletes.
    m.backtestCardOpenCount = [&card] { return card->openPositionCount(); };
    m.backtestCardDeployedTotal = [&card] { return card->deployedTotal(); };
    m.tradeDateLedger = std::make_shared<TradeDateLedger>();
    m.tradeDateLedger->dates.reserve(kPairs);
    m.tradingLogicBull.averageDeltaOfPatternBull = 0.004;
    card->bindReplayStores();
    std::string id;
    // The id is assigned anew on each pass. With this room, copying a key of up to 64 characters
    // adds nothing to the allocation count.
    id.reserve(64);
    double t = kStart;
    // Read after the setup, so building the stores and the card stays out of the count.
    const long long before = quillex::bench::allocationCount();
    for (auto _ : state) {
        // No candles are fed here, so the replay time is moved by hand before each entry.
        m.lastTradedTime = t;
        const bool opened = m.enterLong(187.25);
        // The entry above must have opened a position, and no older one may stand before it. The
        // key is copied because the erases after the completion still need it.
        id = m.openPositions.records().front().key;
        // Read before the completion, while the position is still open, because the close record
        // needs the amount.
        const double deployed = m.deployedCapitalOfPosition(id, true);
        m.recordBacktestCloseCapital(id, t + 1500, deployed);
        m.completeCloseTrade(id, true, t + 1500, true, false, 190.5, true);
        // What the exits clear after a completion.
        m.openPositions.erase<&quillex::engine::PositionBook::Record::slTargetPrice>(id);
        m.openPositions.erase<&quillex::engine::PositionBook::Record::entryTimestamp>(id);
        benchmark::DoNotOptimize(opened);
        // Each trade closes 1500 s (five 5-minute candles) after its entry, so 2100 s pass before
        // the next entry and trades never overlap.
        t += 3600;
    }
    const long long allocations = quillex::bench::allocationCount() - before;
    // The average over all passes: 160,000 allocations in 20,000 pairs would report 8.
    state.counters["allocs/pair"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    platform::cardReplayActive = false;
    platform::pass1CaptureActive = false;
    // Stores dropped outside the timed part, as a run drops them when the next one starts.
    card.reset();
    // The card goes first, since it was built on the services of these stores and given a lane
    // from them.
    stores.reset();
}

void BM_EntryAndCloseSingleCard(benchmark::State& state) {
    entryAndClose(state, false);
}
BENCHMARK(BM_EntryAndCloseSingleCard)->Iterations(kPairs);

void BM_EntryAndClosePass1Capture(benchmark::State& state) {
    entryAndClose(state, true);
}
BENCHMARK(BM_EntryAndClosePass1Capture)->Iterations(kPairs);

void BM_OptionTakeProfitAllowed(benchmark::State& state) {
    platform::markMainThread();
    platform::cardReplayActive = true;
    Stores stores;
    BotStarter card("AAPL", "5m",
                    std::make_shared<const TradingSettingsSnapshot>(pairSettings(true)),
                    stores.services);
    TradeManager& m = *card.tradeManagers()[0];
    m.resetForBacktest();
    // A few positions, the one asked about listed last.
    for (int i = 0; i < 3; ++i) {
        // The keys end in 1704205800, 1704205801 and 1704205802. The last must match the id asked
        // about below.
        const std::string key = "sim_AAPL_5m_7_" + std::to_string(1'704'205'800 + i);
        m.openPositions.list(key);
        auto& r = m.openPositions.values(key);
        r.entryPrice = std::optional<double>(100.0);
        r.quantity = 35.0;
        r.entryTimestamp = std::optional<double>(kStart + i);
        m.entryVolatilitySmart.set(key, 0.5);
    }
    // The records were filled directly and not through enterLong, so the manager is told of the
    // change once all three are in.
    m.positionsChanged();
    const std::string id = "sim_AAPL_5m_7_1704205802";
    // Starts 150 days after the first entry, short of the six months set by pairSettings(true),
    // and moves 1 s per call so that no two calls get the same time.
    double now = kStart + 150 * 86400;
    const long long before = quillex::bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.optionTakeProfitAllowed(id, true, 110, now));
        now += 1;
    }
    // A total for the whole loop, unlike the per-pair figure of the entry benchmarks.
    state.counters["allocs"] = static_cast<double>(quillex::bench::allocationCount() - before);
    platform::cardReplayActive = false;
}
BENCHMARK(BM_OptionTakeProfitAllowed);

void BM_VolumeFilterPasses(benchmark::State& state) {
    platform::markMainThread();
    platform::cardReplayActive = true;
    Stores stores;
    BotStarter card("AAPL", "5m",
                    std::make_shared<const TradingSettingsSnapshot>(pairSettings(false)),
                    stores.services);
    const TradeManager& m = *card.tradeManagers()[0];
    std::vector<quillex::signals::Candlestick> candles;
    // Volumes cycle from 1000 to 1600 with a mean of 1300, and the last three candles get 800
    // more. The final one, i = 199, has 1000 + 3 × 100 + 800 = 2100.
    for (int i = 0; i < 200; ++i)
        candles.push_back(quillex::signals::Candlestick::make(
            10, 11, 9, 10, kStart + i * 300, 1000 + (i % 7) * 100 + (i > 196 ? 800 : 0)));
    // The span only points into the vector, so no candle may be added from here on.
    const std::span<const quillex::signals::Candlestick> window(candles);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.volumeFilterPasses(window));
        // Makes the compiler assume that memory changed, so it cannot compute the answer for the
        // same window once and reuse it.
        benchmark::ClobberMemory();
    }
    platform::cardReplayActive = false;
}
BENCHMARK(BM_VolumeFilterPasses);

}  // namespace
