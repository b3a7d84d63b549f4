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

// The newest `count` candles of a window file (fewer when it holds fewer), in time order, as
// the window reader reads them. When the file's end is in the writer's layout, from that end
// only (a window can be tens of MB), each record decoded as the window reader decodes it;
// what lies before those records is not read (a load finds damage there). Otherwise from a
// decode of the whole file by the window reader, so an end it refuses shows nothing.
// Only the newest run a chart can draw is kept (positive prices, times rising); nothing when
// that is empty. firstReadBytes: how much of the end the first read takes (0: enough for
// `count` candles as written; checks pass smaller ones to cut records).
std::optional<std::vector<Candlestick>> lastCachedCandles(const std::filesystem::path& file,
                                                          std::size_t count,
                                                          std::size_t firstReadBytes = 0);

}  // namespace quillex::marketdata
