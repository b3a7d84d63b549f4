#pragma once
// Relative strength index with Wilder's smoothing over a list of closes (oldest first).
#include <optional>
#include <span>
#include <vector>

namespace quillex::signals {

// The value reported while the average loss is exactly 0 (rising or constant closes):
// 100 − 100/101, deliberately not 100, so existing thresholds and results stay comparable.
inline constexpr double kRsiWithoutLosses = 99.00990099009901;

// One value per close after the first period + 1 closes: closes.size() − 1 − period values,
// value k belonging to close index period + 1 + k. Empty when period ≥ closes.size() or
// period < 1. The averages are seeded with the simple means of the first `period` gains and
// losses; the seed itself yields no value.
std::vector<double> rsiSeries(int period, std::span<const double> closes);

// Same as rsiSeries, written into `out` (cleared first) so a caller can reuse its buffer.
void rsiSeriesInto(int period, std::span<const double> closes, std::vector<double>& out);

// The last value of rsiSeries(period, closes), bit for bit, without building the list.
std::optional<double> lastRsiValue(int period, std::span<const double> closes);

}  // namespace quillex::signals
