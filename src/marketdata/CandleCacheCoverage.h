#pragma once
// What span of time a cached window covers, read cheaply from the ends of its file.
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace quillex::marketdata
