#pragma once
// Where the daily mark-to-market reads a symbol's candles: (symbol, timeframe, months) →
// candles oldest first, or nothing. Tests hand in their own; the run log uses the disk cache.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signals/Candlestick.h"

namespace quillex::marketdata {
class HistoricalCandleCache;
}

namespace quillex::capital {

using MarkToMarketCandleSource = std::function<std::optional<std::vector<signals::Candlestick>>(
    const std::string& symbol, const std::string& timeframe, std::int64_t months)>;

// Reads the cache only (never downloads), on the calling thread. Sample windows are used
// exactly when the candle provider would use them: with market-data keys it downloads real
// history, so the run traded on real bars and a generated sample would value its positions at
// made-up prices; without keys the replays themselves ran on the samples. The keys are looked
// up once, when the source is made.
MarkToMarketCandleSource cachedCandleSource(marketdata::HistoricalCandleCache& cache);
// The same over the process-wide cache.
MarkToMarketCandleSource cachedCandleSource();

}  // namespace quillex::capital
