// Cost of the indicator series, the per-step card snapshot and the rolling volatility update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "signals/IndicatorSnapshot.h"
#include "signals/RollingVolatility.h"
#include "signals/RsiSeries.h"
#include "signals/StochasticSeries.h"

using namespace quillex::signals;

namespace {

std::vector<Candlestick> randomCandles(std::size_t count) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> move(0, 0.002);
    std::uniform_real_distribution<double> wick(0, 0.003);
    std::vector<Candlestick> candles;
    candles.reserve(count);
    double close = 100;
    for (std::size_t i = 0; i < count; ++i) {
        const double open = close;
        close *= std::exp(move(rng));
        const double high = std::max(open, close) * (1 + wick(rng));
        const double low = std::min(open, close) * (1 - wick(rng));
        candles.push_back(Candlestick::make(open, high, low, close,
                                            1.5e9 + 180.0 * static_cast<double>(i), 1000));
    }
    return candles;
}

std::vector<double> closesOf(const std::vector<Candlestick>& candles) {
    std::vector<double> closes;
    closes.reserve(candles.size());
    for (const auto& c : candles) closes.push_back(c.close);
    return closes;
}

}  // namespace

// RSI(14) over a long close list, the whole series returned.
static void BM_RsiSeries(benchmark::State& state) {
    const auto closes = closesOf(randomCandles(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto values = rsiSeries(14, closes);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RsiSeries)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same into a reused buffer: no allocation or page faults, the arithmetic alone.
static void BM_RsiSeriesInto(benchmark::State& state) {
    const auto closes = closesOf(randomCandles(static_cast<std::size_t>(state.range(0))));
    std::vector<double> out;
    for (auto _ : state) {
        rsiSeriesInto(14, closes, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RsiSeriesInto)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

static void BM_StochasticSeries(benchmark::State& state) {
    const auto candles = randomCandles(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto values = stochasticSeries(candles, 14, 3, 3);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StochasticSeries)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One replay step's snapshot: the cost must not grow with the list it is given.
static void BM_MakeIndicatorSnapshot(benchmark::State& state) {
    const auto candles = randomCandles(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeIndicatorSnapshot(candles, 20));
    }
}
BENCHMARK(BM_MakeIndicatorSnapshot)->Arg(40)->Arg(126)->Arg(10'000);

// A replay: every step hands the 126-candle window, one candle newer than the last.
static void BM_RollingVolatilityReplay(benchmark::State& state) {
    const auto candles = randomCandles(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        RollingVolatility volatility;
        for (std::size_t end = 126; end <= candles.size(); ++end) {
            volatility.update(std::span(candles).subspan(end - 126, 126));
        }
        benchmark::DoNotOptimize(volatility.sigma());
    }
    state.SetItemsProcessed(state.iterations() * (state.range(0) - 125));
}
BENCHMARK(BM_RollingVolatilityReplay)->Arg(330'000)->Unit(benchmark::kMillisecond);
