// One card's replay over ten years of 3-minute candles (about 330,000): the candle loop with
// its dispatch to the card's managers, exits, entries, deployment tracking and progress, then
// the end-of-data steps. Target: at least 2,000,000 candles per second on one core (≤ 0.5 µs per
// candle), with the factory settings (17 patterns, option hold of 6 months) and in bracket mode
// with shorts. Allocations are counted by a global operator new: none on candles where nothing
// opens or closes; reported per 1,000 candles and per trade. The first replay of the process
// is reported apart.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "AllocationCounter.h"
#include "EngineBenchStores.h"
#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/BotStarter.h"
#include "engine/CardReplay.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/SessionActivityStore.h"
#include "support/fakes/FakeClock.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::CardReplayOptions;
using quillex::engine::EngineServices;
using quillex::engine::replayCardHistory;
using quillex::engine::TradeManager;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;

const std::vector<quillex::signals::Candlestick>& tenYearsOf3m() {
    static const auto candles = [] {
        marketdata::SyntheticHistorySpec spec;
        spec.symbol = "QLX";
        spec.seed = 7;
        const auto minutes =
            marketdata::generateSyntheticMinuteBars(spec, {2015, 1, 1}, {2024, 12, 31});
        return marketdata::aggregateSessionBars(minutes, 3);
    }();
    return candles;
}

TradingSettingsSnapshot bracketMode() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.allowShorts = true;
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 30;
    return s;
}

using Stores = quillex::bench::EngineBenchStores;

void replay(benchmark::State& state, const TradingSettingsSnapshot& settings) {
    platform::markMainThread();
    const auto& candles = tenYearsOf3m();
    const auto settingsRef = std::make_shared<const TradingSettingsSnapshot>(settings);
    std::int64_t trades = 0;
    std::int64_t progressSteps = 0;
    long long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stores = std::make_unique<Stores>();
        auto card = std::make_unique<BotStarter>("QLX", "3m", settingsRef, stores->services);
        CardReplayOptions options;
        options.months = 120;
        options.symbolCount = 1;
        options.progress = [&](const auto&) { ++progressSteps; };
        state.ResumeTiming();
        const long long before = quillex::bench::allocationCount();
        const auto result = replayCardHistory(*card, candles, options);
        allocations += quillex::bench::allocationCount() - before;
        state.PauseTiming();
        trades += result.value().totalTrades;
        // The stores and the card go outside the timed part, as the next run drops them.
        card.reset();
        stores.reset();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    const double n = static_cast<double>(candles.size());
    state.counters["candles"] = n;
    state.counters["candles/s"] = benchmark::Counter(n * runs, benchmark::Counter::kIsRate);
    state.counters["trades"] = static_cast<double>(trades) / runs;
    state.counters["allocs/1k candles"] = static_cast<double>(allocations) / runs / n * 1000;
    state.counters["allocs/trade"] =
        trades > 0 ? static_cast<double>(allocations) / static_cast<double>(trades) : 0;
}

void BM_CardReplayFactory(benchmark::State& state) {
    replay(state, TradingSettingsSnapshot{});
}
// The process's first replay (fresh buffers and allocator), then repeated ones.
BENCHMARK(BM_CardReplayFactory)
    ->Name("BM_CardReplayFactory/first")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CardReplayFactory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CardReplayBracketWithShorts(benchmark::State& state) {
    replay(state, bracketMode());
}
BENCHMARK(BM_CardReplayBracketWithShorts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Not timed: allocations on candles where the card's ledger did not grow (nothing opened or
// closed); the first manager's dispatch marks each candle.
void quietCandleAllocations(benchmark::State& state, const TradingSettingsSnapshot& settings) {
    platform::markMainThread();
    const auto& candles = tenYearsOf3m();
    for (auto _ : state) {
        Stores stores;
        BotStarter card("QLX", "3m", std::make_shared<const TradingSettingsSnapshot>(settings),
                        stores.services);
        long long quiet = 0;
        std::int64_t quietCandles = 0;
        long long mark = 0;
        std::size_t rows = 0;
        bool first = true;
        CardReplayOptions options;
        options.observeDispatch = [&](const TradeManager& m, double, bool) {
            if (&m != card.tradeManagers().front().get()) return;
            const long long now = quillex::bench::allocationCount();
            const std::size_t ledgerRows = m.tradeDateLedger->dates.size();
            if (!first && ledgerRows == rows) {
                quiet += now - mark;
                ++quietCandles;
            }
            first = false;
            rows = ledgerRows;
            mark = quillex::bench::allocationCount();
        };
        const auto result = replayCardHistory(card, candles, options);
        benchmark::DoNotOptimize(result.ok());
        state.counters["quiet candles"] = static_cast<double>(quietCandles);
        state.counters["allocs on quiet candles"] = static_cast<double>(quiet);
    }
}

void BM_QuietCandleAllocationsFactory(benchmark::State& state) {
    quietCandleAllocations(state, TradingSettingsSnapshot{});
}
BENCHMARK(BM_QuietCandleAllocationsFactory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QuietCandleAllocationsBracket(benchmark::State& state) {
    quietCandleAllocations(state, bracketMode());
}
BENCHMARK(BM_QuietCandleAllocationsBracket)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
