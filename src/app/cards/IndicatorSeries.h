#pragma once
// The three oscillator series of a card's indicator strip, one entry per shown candle, written
// into buffers the strip keeps so a recomputation allocates nothing once they have grown.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "signals/Candlestick.h"

namespace quillex::app {

inline constexpr int kStripRsiPeriod = 20;
inline constexpr std::size_t kStripRsiWindow = 40;

struct IndicatorSeries {
    std::vector<std::optional<double>> rsi;
    std::vector<std::optional<double>> percentK;
    std::vector<std::optional<double>> percentD;
    std::vector<double> closes;  // scratch: the closes of the whole list
};

// For each of the newest `displayCount` candles: RSI(20) over up to 40 closes ending at it,
// and the stochastic (14, 3, 3) point of the whole list at its timestamp, the later one
// winning when timestamps repeat.
void indicatorSeries(std::span<const signals::Candlestick> allCandles, std::size_t displayCount,
                     IndicatorSeries& out);

}  // namespace quillex::app
