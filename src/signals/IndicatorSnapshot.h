#pragma once
// A card's latest RSI and stochastic readings and the oversold / overbought badge tests.
#include <cstddef>
#include <optional>
#include <span>

#include "signals/Candlestick.h"

namespace quillex::signals {

// The user's shifts of the fixed badge levels (each kept within −30 … 30 by the settings).
// Callers pass the values of the settings snapshot in force, so a replay never reads a store
// that the user may be editing.
struct IndicatorThresholdOffsets {
    double rsiUpOffset = 0;
    double rsiDownOffset = 0;
    double stoUpOffset = 0;
    double stoDownOffset = 0;
};

struct IndicatorSnapshot {
    std::optional<double> rsi;   // 0 … 100
    std::optional<double> stoK;  // 0 … 100
    std::optional<double> stoD;  // 0 … 100

    // Absent equals only absent; present values compare as floats, so NaN equals nothing.
    bool operator==(const IndicatorSnapshot&) const = default;

    // Long setup: all three present and rsi < 25 + rsiDownOffset, %K and %D < 15 + stoDownOffset.
    bool isOversold(const IndicatorThresholdOffsets& offsets) const;
    // Short setup: all three present and rsi > 75 + rsiUpOffset, %K and %D > 85 + stoUpOffset.
    bool isOverbought(const IndicatorThresholdOffsets& offsets) const;
};

// The snapshot reads RSI over at most this many newest closes, however long the list.
inline constexpr std::size_t kSnapshotRsiCloses = 40;
inline constexpr int kStochasticPeriod = 14;
inline constexpr int kStochasticSmoothK = 3;
inline constexpr int kStochasticSmoothD = 3;

// All absent with fewer than rsiPeriod + 1 candles. Otherwise rsi = the last value of
// rsiSeries(rsiPeriod, closes of the newest min(count, 40) candles), and stoK / stoD = the
// last point of stochasticSeries(candles, 14, 3, 3). Runs on every replay step, so it reads
// only the newest candles those last values depend on and allocates nothing.
IndicatorSnapshot makeIndicatorSnapshot(std::span<const Candlestick> candles, int rsiPeriod);

}  // namespace quillex::signals
