#pragma once
// One stock split as the corporate-actions service reports it, and the day arithmetic the
// split look-ups share. Ex-dates stay the service's "yyyy-MM-dd" text; days are New York days.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::marketdata {

struct StockSplit {
    std::string symbol;  // upper case
    std::string exDate;  // "yyyy-MM-dd"
    double oldRate = 1;  // shares before
    double newRate = 1;  // shares after

    bool isReverse() const { return oldRate > newRate; }
    double factor() const { return newRate / oldRate; }
    bool operator==(const StockSplit&) const = default;
};

struct StockSplitHash {
    std::size_t operator()(const StockSplit& s) const noexcept;
};

// "4-for-1", "1-for-10", "1.50-for-1": whole ratios without decimals, others with two.
std::string splitRatioText(double oldRate, double newRate);

// The New York day of a Unix time as "yyyy-MM-dd".
std::string splitDayText(std::int64_t unixSeconds);
// "yyyy-MM-dd" of a day number (days since 1970-01-01).
std::string splitDayTextOfDay(std::int64_t dayNumber);
// Days since 1970-01-01 of a strict "yyyy-MM-dd" text naming a real date; nothing otherwise.
std::optional<std::int64_t> splitDayNumber(std::string_view exDate);
// Whole New York days from the ex-date to the time's day, positive when the time is later;
// nothing when the ex-date does not parse.
std::optional<std::int64_t> splitDayOffset(std::int64_t unixSeconds, std::string_view exDate);

// The day number K such that, for every day number D, the day's "yyyy-MM-dd" text sorts
// before exDate exactly when D < K. For a well-formed date that is its own day; any other
// text gets the day that reproduces plain text comparison, so replays can compare integers
// instead of texts.
std::int64_t splitThresholdDay(std::string_view exDate);

}  // namespace quillex::marketdata

template <>
struct std::hash<quillex::marketdata::StockSplit> : quillex::marketdata::StockSplitHash {};
