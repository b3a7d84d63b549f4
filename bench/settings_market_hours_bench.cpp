// Cost of the clock rules a replay asks on every step: regular market hours, the user's
// trading window, same New York day, and entry spacing and hold ends in the local zone.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "settings/EntrySpacing.h"
#include "settings/MarketHours.h"
#include "settings/MinimumHold.h"

using namespace quillex::settings;

namespace {
constexpr double kStart = 1'500'000'000.0;
constexpr double kStep = 180.0;  // 3-minute bars
constexpr double kEnd = kStart + 10 * 365.25 * 86400.0;

// The next bar time, wrapping within ten years of history as a replay would.
inline void advance(double& t) {
    t += kStep;
    if (t > kEnd) t = kStart;
}
}  // namespace

static void BM_IsRegularMarketHoursNewYork(benchmark::State& state) {
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(isRegularMarketHoursNewYork(t));
        advance(t);
    }
}
BENCHMARK(BM_IsRegularMarketHoursNewYork);

static void BM_IsWithinTradingHoursWindow(benchmark::State& state) {
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(isWithinTradingHoursWindow(t, 570, 945));
        advance(t);
    }
}
BENCHMARK(BM_IsWithinTradingHoursWindow);

static void BM_IsSameNewYorkDay(benchmark::State& state) {
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(isSameNewYorkDay(t, t + 7200.0));
        advance(t);
    }
}
BENCHMARK(BM_IsSameNewYorkDay);

// Arguments: the spacing and how many days the previous entry lies back. Most steps are far
// from the end of a month or quarter spacing (10 days); near it (30 and 90 days) the rule
// does the calendar arithmetic.
static void BM_IsWithinSpacing(benchmark::State& state) {
    const auto spacing = static_cast<EntrySpacing>(state.range(0));
    const double back = static_cast<double>(state.range(1)) * 86'400.0;
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(isWithinSpacing(spacing, t - back, t));
        advance(t);
    }
}
BENCHMARK(BM_IsWithinSpacing)
    ->ArgNames({"spacing", "daysBack"})
    ->Args({static_cast<int>(EntrySpacing::week), 3})
    ->Args({static_cast<int>(EntrySpacing::twoWeeks), 10})
    ->Args({static_cast<int>(EntrySpacing::month), 10})
    ->Args({static_cast<int>(EntrySpacing::month), 30})
    ->Args({static_cast<int>(EntrySpacing::quarter), 10})
    ->Args({static_cast<int>(EntrySpacing::quarter), 90});

static void BM_HoldEndDateOneMonth(benchmark::State& state) {
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(holdEndDate(MinimumHold::oneMonth, t));
        advance(t);
    }
}
BENCHMARK(BM_HoldEndDateOneMonth);
