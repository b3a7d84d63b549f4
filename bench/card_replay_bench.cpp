// One card's replay over ten years of 3-minute candles (about 330,000): the candle loop with
// its dispatch to the card's managers, exits, entries, deployment tracking and progress, then
// the end-of-data steps. Target: at least 1,000,000 candles per second on one core (≤ 1 µs per
// candle), with the factory settings (17 patterns, option hold of 6 months) and in bracket mode
// with shorts. Allocations are counted by a global operator new: none on candles where nothing
// opens or closes; reported per 1,000 candles and per trade.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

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
std::atomic<long long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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

struct Stores {
    platform::DefaultsStore defaults{std::filesystem::path{}};
    platform::FakeClock clock;
    quillex::session::SessionActivityStore activity{
        quillex::session::SessionActivityStore::Environment{&clock, &defaults}};
    quillex::capital::BacktestPortfolioCapitalTracker tracker;
    quillex::capital::BacktestCapitalEventCollector collector;
    quillex::capital::BacktestCapitalPass1Archive archive;
    quillex::capital::BacktestPositionRegistry registry;
    std::shared_ptr<EngineServices> services = [this] {
        auto s = std::make_shared<EngineServices>();
        s->activity = &activity;
        s->capitalTracker = &tracker;
        s->defaults = &defaults;
        s->clock = &clock;
        s->eventCollector = &collector;
        s->pass1Archive = &archive;
        s->positionRegistry = &registry;
        s->replaySplitFactor = [](std::string_view, double) { return 1.0; };
        return s;
    }();
};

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
        const long long before = gAllocations.load();
        const auto result = replayCardHistory(*card, candles, options);
        allocations += gAllocations.load() - before;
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
            const long long now = gAllocations.load();
            const std::size_t ledgerRows = m.tradeDateLedger->dates.size();
            if (!first && ledgerRows == rows) {
                quiet += now - mark;
                ++quietCandles;
            }
            first = false;
            rows = ledgerRows;
            mark = gAllocations.load();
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
