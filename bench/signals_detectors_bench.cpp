// Cost of the pattern detectors on a card's sliding window and of merging base candles into
// a longer timeframe. Replays run with console logging silenced, so the benchmarks do too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/ConsoleLog.h"
#include "signals/Candlestick.h"
#include "signals/Pattern.h"
#include "signals/PatternShapes.h"
#include "signals/Timeframes.h"
#include "signals/TradingLogic.h"

using namespace quillex::signals;

namespace {

// A random walk of 3-minute candles with small gaps and a slight tendency to continue the
// previous direction, so runs long enough to match the longer patterns do occur.
std::vector<Candlestick> randomCandles(std::size_t count, std::uint32_t seed = 7) {
    // The default seed is fixed, so repeated runs of one build measure the same candles.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Candlestick> out;
    out.reserve(count);
    double price = 100;
    bool up = true;
    for (std::size_t i = 0; i < count; ++i) {
        // The direction turns with probability 0.4, so a run goes on for five further candles with
        // probability 0.6^5, about 8%.
        if (unit(rng) < 0.4) up = !up;
        const double body = unit(rng) * 0.5;
        const double open = price + (unit(rng) - 0.5) * 0.2;  // small gaps between candles
        // About 3% of the candles close exactly at their open and have no body.
        const double close = unit(rng) < 0.03 ? open : open + (up ? body : -body);
        // The wicks are added outside the larger and smaller of open and close, so high and low
        // enclose the body. Times advance by 180 seconds, which matches the "3m" base given to the
        // merge benchmarks.
        out.push_back(Candlestick::make(
            open, std::max(open, close) + unit(rng) * 0.3, std::min(open, close) - unit(rng) * 0.3,
            close, 1'600'000'020.0 + 180.0 * static_cast<double>(i), 1000 + unit(rng) * 500));
        price = close;
    }
    return out;
}

const std::vector<Candlestick>& series() {
    // Built once, on the first call, and kept until exit, so spans into it stay valid. Callers
    // fetch it before their timed loop to keep its construction out of the figures.
    static const std::vector<Candlestick> s = randomCandles(200'000);
    return s;
}

struct Silence {
    // The destructor sets the flag to false instead of restoring its earlier value, so a nested
    // instance would end the silence of the outer one.
    Silence() { quillex::platform::cardReplayActive.store(true); }
    ~Silence() { quillex::platform::cardReplayActive.store(false); }
};

// One detector per call, the window sliding one candle per iteration; Arg = list length.
void BM_DetectorOnSlidingWindow(benchmark::State& state, Pattern pattern, bool bullish) {
    Silence silence;
    const auto& all = series();
    const auto length = static_cast<std::size_t>(state.range(0));
    TradingLogic logic;
    // The end is exclusive: starting at the length puts the first window at index 0. The length
    // must not exceed the series.
    std::size_t end = length;
    std::int64_t fired = 0;
    for (auto _ : state) {
        const std::span<const Candlestick> window(all.data() + end - length, length);
        fired +=
            bullish ? detectBullish(pattern, logic, window) : detectBearish(pattern, logic, window);
        // After the window that ends on the last candle, the next one starts at index 0 again.
        // Length 10'000 gives 190'001 different windows.
        if (++end > all.size()) end = length;
    }
    state.counters["fired%"] =
        100.0 * static_cast<double>(fired) / static_cast<double>(state.iterations());
}

// The slowest path: a window that matches, so every candle of the pattern is read.
void BM_DetectorOnMatchingWindow(benchmark::State& state, Pattern pattern, bool bullish) {
    Silence silence;
    const ProShape& shape = proShape(pattern, bullish ? Side::longSide : Side::shortSide);
    const int n = shape.windowLength();
    // Random filler brings the total to 126 candles with the pattern last. The subtraction is
    // unsigned, so the pattern may not be longer than 126.
    std::vector<Candlestick> window = randomCandles(126 - static_cast<std::size_t>(n));
    const int trend = shape.trendLength;
    for (int i = 0; i < n; ++i) {
        // The trend runs against the signal and the remaining candles follow it. With a trend of 3
        // in a window of 5, bullish closes are 9, 9, 9, 11, 11 around an open of 10, and bearish
        // ones 11, 11, 11, 9, 9.
        const bool bearishCandle = (i < trend) == bullish;
        window.push_back(Candlestick::make(10, 12, 8, bearishCandle ? 9 : 11, 0, 1));
    }
    TradingLogic logic;
    for (auto _ : state) {
        // Exposing the pointer makes the compiler assume the candles may have changed, so it
        // cannot compute the result once and reuse it.
        benchmark::DoNotOptimize(window.data());
        benchmark::DoNotOptimize(bullish ? detectBullish(pattern, logic, window)
                                         : detectBearish(pattern, logic, window));
    }
}

// Every selectable pattern on both sides of one window, as a card with all patterns enabled
// does per replay step.
void BM_AllPatternsBothSides(benchmark::State& state) {
    Silence silence;
    const auto& all = series();
    // Entry k of both lists belongs to the k-th selectable pattern, so no pattern or side shares
    // its logic object with another.
    std::vector<TradingLogic> bull(selectablePatterns().size()), bear(selectablePatterns().size());
    std::size_t end = 126;
    std::int64_t fired = 0;
    for (auto _ : state) {
        const std::span<const Candlestick> window(all.data() + end - 126, 126);
        std::size_t k = 0;
        for (Pattern p : selectablePatterns()) {
            fired += detectBullish(p, bull[k], window);
            fired += detectBearish(p, bear[k], window);
            ++k;
        }
        if (++end > all.size()) end = 126;
    }
    // The sum is not reported as a counter, so this use keeps the detector calls from being
    // dropped.
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_AllPatternsBothSides);

void BM_MergeCandles(benchmark::State& state, const char* target) {
    const auto& all = series();
    for (auto _ : state) benchmark::DoNotOptimize(mergeCandlesToTimeframe(all, "3m", target));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK_CAPTURE(BM_MergeCandles, to9m, "9m");
BENCHMARK_CAPTURE(BM_MergeCandles, to12m, "12m");
BENCHMARK_CAPTURE(BM_MergeCandles, to1h, "1h");

void BM_MergeUnsortedCandles(benchmark::State& state) {
    std::vector<Candlestick> shuffled = series();
    // One swap is enough to break the time order. It works on a copy because the other benchmarks
    // share the series.
    std::swap(shuffled.front(), shuffled.back());
    for (auto _ : state) benchmark::DoNotOptimize(mergeCandlesToTimeframe(shuffled, "3m", "9m"));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shuffled.size()));
}
BENCHMARK(BM_MergeUnsortedCandles);

void BM_TimeframeMinutes(benchmark::State& state) {
    const std::string texts[] = {"3m", "15m", " 1h ", "abc10mxyz"};
    std::size_t i = 0;
    // The mask equals modulo 4 and fits exactly four texts: i = 6 picks index 2, " 1h ".
    for (auto _ : state) benchmark::DoNotOptimize(timeframeMinutes(texts[i++ & 3]));
}
BENCHMARK(BM_TimeframeMinutes);

void BM_CandleWindow(benchmark::State& state) {
    const auto& all = series();
    std::int64_t end = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(candleWindow(all, end, 126));
        if (++end == static_cast<std::int64_t>(all.size())) end = 0;
    }
}
BENCHMARK(BM_CandleWindow);

// The initializer runs before main, which registers the benchmarks whose names and number depend
// on the pattern list.
const bool registered = [] {
    for (Pattern p : selectablePatterns()) {
        for (bool bullish : {true, false}) {
            const std::string name =
                std::string(description(p)) + (bullish ? "/bullish" : "/bearish");
            benchmark::RegisterBenchmark(("BM_DetectorOnSlidingWindow/" + name).c_str(),
                                         BM_DetectorOnSlidingWindow, p, bullish)
                ->Arg(21)
                ->Arg(126)
                ->Arg(10'000);
            // The matching window is built from a pro shape, so other patterns get the sliding
            // benchmark alone.
            if (isProPattern(p))
                benchmark::RegisterBenchmark(("BM_DetectorOnMatchingWindow/" + name).c_str(),
                                             BM_DetectorOnMatchingWindow, p, bullish);
        }
    }
    return true;
}();

}  // namespace
