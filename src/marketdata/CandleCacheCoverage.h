#pragma once
// What span of time a cached window covers, read cheaply from the ends of its file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "marketdata/MarketCandles.h"

namespace quillex::marketdata {

// The span of the longest cached window of one symbol and timeframe.
struct CandleCacheCoverage {
    double first = 0;  // Unix seconds of the first cached candle
    double last = 0;   // Unix seconds of the last cached candle
    bool operator==(const CandleCacheCoverage&) const = default;
    // "Cached Mar 2023 – Feb 2025" (month and year in the system's time zone).
    std::string label() const;
};

// The first and last "timestampMs" of a window file, from its first 8192 and last 4096
// bytes; nothing when the marker or a number after it is not found.
std::optional<double> firstCachedTimestampMs(const std::filesystem::path& file);
std::optional<double> lastCachedTimestampMs(const std::filesystem::path& file);

// The newest `count` candles of a window file (fewer when it holds fewer), in time order,
// read from the end of the file only (a window can be tens of MB): the flat candle objects
// are taken back from the last one. Stops at the first object that is not a whole candle
// with finite, positive prices in time order. Nothing when not one candle is read.
std::optional<std::vector<Candlestick>> lastCachedCandles(const std::filesystem::path& file,
                                                          std::size_t count);

}  // namespace quillex::marketdata
