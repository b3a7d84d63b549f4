// The compounding walk of pass 2 over the capital benchmarks' pass-1 fixture (10^6 events,
// 160 cards), monthly, capital limit on, perCard allocation, capital-gains tax and the card
// bankroll pool, single-threaded, sort included: target ≤ 500 ms. advanceCardPeriod inside a
// period: ≤ 5 ns. capitalLimitAt over 200 steps: ≤ 20 ns.
#include <benchmark/benchmark.h>

#include <random>

#include "CapitalPass1Fixture.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/ChronologicalCompounding.h"

using namespace quillex::capital;
namespace walk = quillex::capital::BacktestChronologicalCompounding;
using quillex::settings::BacktestCompoundingAllocation;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;
using quillex::settings::TradingSettingsSnapshot;

namespace {

// Shared by the three benchmarks below, so the period and limit lookups run under the same
// monthly, capital-limited setup as the full walk.
TradingSettingsSnapshot compoundingSettings() {
    TradingSettingsSnapshot s;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
    s.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    s.backtestCompoundingAggressionPercent = 75;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 400'000;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 25;
    s.perCardBankrollEnabled = true;
    s.perCardBankrollUSD = 4000;
    return s;
}

}  // namespace

static void BM_CompoundingWalk(benchmark::State& state) {
    // Fetched before the timed loop, so whatever filling the stores costs stays out of the
    // measurement; each iteration then walks the same stores by reference.
    auto& stores = quillex::capital::bench::filledStores();
    const walk::WalkSettings settings{compoundingSettings(), true};
    quillex::settings::BacktestCompoundingState figures;
    BacktestCompoundingState compounding(figures);
    std::size_t reports = 0;
    const Pass2Reporter reporter = [&](std::string_view text, double, bool) {
        reports += text.size() > 0;
    };
    std::int64_t refused = 0;
    for (auto _ : state) {
        auto result = runCompoundingPass2(stores.collector, stores.archive, settings, 40, 24,
                                          reporter, compounding);
        // Overwritten rather than summed, so the counter shows the last walk's refusals and does
        // not grow with the iteration count.
        refused = result.forgoneCapitalLimit;
        benchmark::DoNotOptimize(result);
    }
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["steps"] = static_cast<double>(compounding.compoundStepCount());
    state.counters["events"] = static_cast<double>(stores.collector.events().size());
}
// The process's first walk comes first, then repeated ones.
BENCHMARK(BM_CompoundingWalk)
    ->Name("BM_CompoundingWalk/first")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundingWalk)->Unit(benchmark::kMillisecond);

static void BM_AdvanceCardPeriodInsidePeriod(benchmark::State& state) {
    const auto settings = compoundingSettings();
    quillex::settings::BacktestCompoundingState figures;
    BacktestCompoundingState compounding(figures);
    compounding.beginRun(settings);
    const double start = 1'700'000'000;  // mid-November 2023 in every zone
    // Untimed first call at the start time, so the timed calls below continue in a period that has
    // already been entered.
    compounding.advanceCardPeriod(settings, start, 40, 0, false);
    // A replay reads its candle times from an array: one day of 5-minute candles, in order.
    std::vector<double> times(256);
    // The last entry is start + 300 * 255 = start + 76,500 s, a little over 21 hours later and
    // still in November, so no timed call crosses a month boundary.
    for (std::size_t k = 0; k < times.size(); ++k) times[k] = start + 300.0 * k;
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division and needs the array size to stay a power of
        // two; after entry 255 the time jumps back to the start, still in the same month.
        compounding.advanceCardPeriod(settings, times[i++ & 255], 40, 125.0, false);
        benchmark::ClobberMemory();
    }
    state.counters["steps"] = static_cast<double>(compounding.compoundStepCount());
}
BENCHMARK(BM_AdvanceCardPeriodInsidePeriod);

static void BM_CapitalLimitAt200Steps(benchmark::State& state) {
    const auto settings = compoundingSettings();
    quillex::settings::BacktestCompoundingState figures;
    BacktestCompoundingState compounding(figures);
    compounding.beginRun(settings);
    const double start = 1'600'000'000;
    // Results are 30 days apart, with k = 0, 3, 6 and so on losing 120 and the others gaining 250.
    // The year argument advances every 12 results, from 2020 to 2036 at k = 198.
    for (int k = 0; k < 199; ++k)
        compounding.reinvestPeriodResult(settings, {}, 40, start + 86400.0 * 30 * k, 2020 + k / 12,
                                         k % 3 ? 250.0 : -120.0);
    std::vector<double> times(4096);
    std::mt19937 rng(5);
    // Offsets run from 1,000,000 s before the start to just under 599,000,000 s after it, while
    // the last result lies at 513,216,000 s, so lookups fall before, between and after the steps.
    // The fixed seed repeats the same order in each run.
    for (double& t : times) t = start - 1e6 + static_cast<double>(rng() % 600'000'000);
    std::size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += compounding.capitalLimitAt(settings, times[i++ & 4095]);
    }
    // Using the sum after the loop keeps the compiler from discarding the lookups.
    benchmark::DoNotOptimize(sum);
    state.counters["steps"] = static_cast<double>(compounding.capSteps().size());
}
BENCHMARK(BM_CapitalLimitAt200Steps);
