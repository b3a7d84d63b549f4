#pragma once
// Slow stochastic oscillator over candles (oldest first).
#include <optional>
#include <span>
#include <vector>

#include "signals/Candlestick.h"

namespace quillex::signals {

// One point of the stochastic series.
struct StochasticValue {
    double timestamp = 0;  // timestamp of the candle the point is computed at
    double percentK = 0;   // smoothed %K
    double percentD = 0;   // %D, the moving average of %K

    bool operator==(const StochasticValue&) const = default;
};

// Raw %K over each `period` candles ((close − lowest low) / (highest high − lowest low) × 100,
// 0 when the range is exactly 0), %K the mean of `smoothK` raw values, %D the mean of
// `smoothD` %K values. One point per candle from the first at which all three windows are
// full; the last point is at the newest candle. Empty with fewer than
// period + smoothK + smoothD − 2 candles or any parameter below 1.
std::vector<StochasticValue> stochasticSeries(std::span<const Candlestick> candles, int period,
                                              int smoothK, int smoothD);

// The last point of stochasticSeries with the same arguments, bit for bit. Reads only the
// newest period + smoothK + smoothD − 2 candles and allocates nothing for the usual
// parameters, so it suits a per-candle step.
std::optional<StochasticValue> lastStochasticValue(std::span<const Candlestick> candles, int period,
                                                   int smoothK, int smoothD);

}  // namespace quillex::signals
