#include "signals/StochasticSeries.h"

#include <array>
#include <cstddef>

namespace quillex::signals {
namespace {

// Candles needed for one point; 0 when a parameter is below 1.
std::size_t neededCandles(int period, int smoothK, int smoothD) {
    if (period < 1 || smoothK < 1 || smoothD < 1) return 0;
    return static_cast<std::size_t>(period) + static_cast<std::size_t>(smoothK) +
           static_cast<std::size_t>(smoothD) - 2;
}

// Raw %K of the `period` candles ending at `end` (inclusive).
double rawPercentK(const Candlestick* candles, std::size_t end, std::size_t period) {
    const Candlestick* first = candles + (end + 1 - period);
    // Two interleaved running extremes halve the dependency chain of the scan; both forms of
    // the series go through here, so they agree exactly.
    double highA = first->high, lowA = first->low;
    double highB = highA, lowB = lowA;
    std::size_t j = 1;
    for (; j + 1 < period; j += 2) {
        highA = first[j].high > highA ? first[j].high : highA;
        lowA = first[j].low < lowA ? first[j].low : lowA;
        highB = first[j + 1].high > highB ? first[j + 1].high : highB;
        lowB = first[j + 1].low < lowB ? first[j + 1].low : lowB;
    }
    if (j < period) {
        highA = first[j].high > highA ? first[j].high : highA;
        lowA = first[j].low < lowA ? first[j].low : lowA;
    }
    const double highest = highB > highA ? highB : highA;
    const double lowest = lowB < lowA ? lowB : lowA;
    const double range = highest - lowest;
    if (range == 0) return 0;
    return (candles[end].close - lowest) / range * 100.0;
}

// Mean of `count` values summed oldest first: the one summation order both forms use.
double meanOf(const double* values, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += values[i];
    return sum / static_cast<double>(count);
}

}  // namespace

std::vector<StochasticValue> stochasticSeries(std::span<const Candlestick> candles, int period,
                                              int smoothK, int smoothD) {
    std::vector<StochasticValue> out;
    const std::size_t needed = neededCandles(period, smoothK, smoothD);
    const std::size_t count = candles.size();
    if (needed == 0 || count < needed) return out;
    const std::size_t p = static_cast<std::size_t>(period);
    const std::size_t k = static_cast<std::size_t>(smoothK);
    const std::size_t d = static_cast<std::size_t>(smoothD);

    std::vector<double> raw(count - p + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = rawPercentK(candles.data(), p - 1 + i, p);
    std::vector<double> percentK(raw.size() - k + 1);
    for (std::size_t i = 0; i < percentK.size(); ++i) percentK[i] = meanOf(raw.data() + i, k);

    out.reserve(percentK.size() - d + 1);
    for (std::size_t m = d - 1; m < percentK.size(); ++m) {
        out.push_back(StochasticValue{candles[(p - 1) + (k - 1) + m].timestamp, percentK[m],
                                      meanOf(percentK.data() + (m + 1 - d), d)});
    }
    return out;
}

std::optional<StochasticValue> lastStochasticValue(std::span<const Candlestick> candles, int period,
                                                   int smoothK, int smoothD) {
    const std::size_t needed = neededCandles(period, smoothK, smoothD);
    if (needed == 0 || candles.size() < needed) return std::nullopt;
    const std::size_t k = static_cast<std::size_t>(smoothK);
    const std::size_t d = static_cast<std::size_t>(smoothD);
    // Only the newest `needed` candles matter: they hold the k + d − 1 raw windows behind the
    // last d values of %K.
    const std::span<const Candlestick> tail = candles.last(needed);
    const std::size_t rawCount = k + d - 1;
    if (rawCount > 64) {
        auto series = stochasticSeries(tail, period, smoothK, smoothD);
        return series.back();
    }
    std::array<double, 64> raw;
    std::array<double, 64> percentK;
    const std::size_t p = static_cast<std::size_t>(period);
    for (std::size_t i = 0; i < rawCount; ++i) raw[i] = rawPercentK(tail.data(), p - 1 + i, p);
    for (std::size_t i = 0; i < d; ++i) percentK[i] = meanOf(raw.data() + i, k);
    return StochasticValue{tail.back().timestamp, percentK[d - 1], meanOf(percentK.data(), d)};
}

}  // namespace quillex::signals
