#pragma once
// Timeframe ("granularity") texts such as "5m" or "1h", and merging short candles into
// longer ones for timeframes the data service does not offer.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"

namespace quillex::signals {

// Minutes of a timeframe text: the first digit run directly followed by "m" or "h" in the
// trimmed, lower-cased text ("h" counts 60 minutes). 5 when nothing matches or the number does
// not fit a signed 64-bit integer.
std::int64_t timeframeMinutes(std::string_view granularity);

// The length of a card's candle window.
inline constexpr std::int64_t cardWindowLength = 126;

// Candles to fetch for a card's live feed. Timeframes built from 3-minute candles (a multiple
// of 3 other than 15, 30 and 60) need 126 target candles' worth of 3-minute candles plus
// 20 + m; every other timeframe is fetched directly, 126 candles.
std::int64_t requiredBaseCandleCount(
    std::string_view granularity, std::optional<std::string_view> targetGranularity = std::nullopt);

// Merges base candles into target-timeframe candles whose buckets are aligned to whole
// multiples of the target length since 1970 (not to the session open). A bucket holding fewer
// than max(1, factor / 2) base candles is dropped. Returns the input unchanged when the base is
// under one minute or the target is finer than the base.
std::vector<Candlestick> mergeCandlesToTimeframe(std::span<const Candlestick> candles,
                                                 std::string_view baseGranularity,
                                                 std::string_view targetGranularity);

}  // namespace quillex::signals
