/*
 * Takes the latest RSI and stochastic readings from a candle window and tests them against the
 * badge levels. makeIndicatorSnapshot fills the readings, and either badge test answers false
 * while one of them is absent.
 */
#include "signals/IndicatorSnapshot.h"

#include <algorithm>
#include <array>

#include "signals/RsiSeries.h"
#include "signals/StochasticSeries.h"

namespace quillex::signals {

bool IndicatorSnapshot::isOversold(const IndicatorThresholdOffsets& offsets) const {
    if (!rsi || !stoK || !stoD) return false;
    const double stoLevel = 15 + offsets.stoDownOffset;
    // Strict comparisons: with zero offsets an RSI of exactly 25 is not oversold.
    return *rsi < 25 + offsets.rsiDownOffset && *stoK < stoLevel && *stoD < stoLevel;
}

bool IndicatorSnapshot::isOverbought(const IndicatorThresholdOffsets& offsets) const {
    if (!rsi || !stoK || !stoD) return false;
    const double stoLevel = 85 + offsets.stoUpOffset;
    return *rsi > 75 + offsets.rsiUpOffset && *stoK > stoLevel && *stoD > stoLevel;
}

IndicatorSnapshot makeIndicatorSnapshot(std::span<const Candlestick> candles, int rsiPeriod) {
    IndicatorSnapshot snapshot;
    // The sign test has to come first: a period of −1 would wrap to a minimum of 0 candles and
    // pass.
    if (rsiPeriod < 0 || candles.size() < static_cast<std::size_t>(rsiPeriod) + 1) return snapshot;

    const std::span<const Candlestick> rsiCandles =
        candles.last(std::min(candles.size(), kSnapshotRsiCloses));
    // Left uninitialized, so the span below covers only the entries the loop has written.
    std::array<double, kSnapshotRsiCloses> closes;
    for (std::size_t i = 0; i < rsiCandles.size(); ++i) closes[i] = rsiCandles[i].close;
    snapshot.rsi =
        lastRsiValue(rsiPeriod, std::span<const double>(closes.data(), rsiCandles.size()));

    if (auto last = lastStochasticValue(candles, kStochasticPeriod, kStochasticSmoothK,
                                        kStochasticSmoothD)) {
        snapshot.stoK = last->percentK;
        snapshot.stoD = last->percentD;
    }
    return snapshot;
}

}  // namespace quillex::signals
