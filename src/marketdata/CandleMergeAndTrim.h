#pragma once
// Merging a fresh download into a cached window and trimming a window to its months.
#include <cstdint>
#include <vector>

#include "marketdata/MarketCandles.h"

namespace quillex::marketdata {

// The union of two candle lists by time, ascending, one candle per distinct time; on equal
// times the later candle wins, so b wins over a. Linear for time-ordered inputs.
std::vector<Candlestick> mergeCandlesByTime(const std::vector<Candlestick>& a,
                                            const std::vector<Candlestick>& b);
// The candles at or after newest − months × 30 days, `newest` being the time of the newest
// candle, ascending (stable for equal times); a list without a timed candle comes back as
// the explicit form would leave it for a reference of 0.
std::vector<Candlestick> trimCandlesToMonths(std::vector<Candlestick> candles, std::int64_t months);
// The same, measured back from `referenceUnixSeconds` instead.
std::vector<Candlestick> trimCandlesToMonths(std::vector<Candlestick> candles, std::int64_t months,
                                             double referenceUnixSeconds);

}  // namespace quillex::marketdata
