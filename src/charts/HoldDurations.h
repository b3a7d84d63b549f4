#pragma once
// What the hold-duration analysis shows: each closing paired with the opening it closes, the
// overall and per-timeframe hold statistics and an 11-bucket histogram of wins and losses.
// Pure functions of their input (the option-hold mode is passed in), safe on any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/TradeActivityEvent.h"

namespace quillex::charts {

struct HoldBucketBound {
    std::string_view label;
    double upperMinutes;  // exclusive
};

inline constexpr std::size_t kHoldBucketCount = 11;

// A hold falls into the first bucket whose bound is above its minutes.
extern const std::array<HoldBucketBound, kHoldBucketCount> holdBucketTable;

struct PreparedHoldDurations {
    struct TimeframeRow {
        std::string granularity;
        std::optional<double> averageMinutes;
        std::optional<double> medianMinutes;
        std::optional<double> longestMinutes;
        std::int64_t sampleCount = 0;
        bool operator==(const TimeframeRow&) const = default;
    };
    struct Bucket {
        std::string label;
        std::int64_t wins = 0;
        std::int64_t losses = 0;
        bool operator==(const Bucket&) const = default;
    };

    std::optional<double> averageMinutes;
    std::optional<double> medianMinutes;
    std::optional<double> longestMinutes;
    std::optional<double> shortestMinutes;
    std::int64_t sampleCount = 0;
    std::vector<Bucket> buckets;  // always kHoldBucketCount, in table order
    std::vector<TimeframeRow> byTimeframe;
    std::string lossLabel;  // "Expired" in option-hold mode, else "Losses"
};

// One matched open-to-close pair. The granularity views the closing event's text, so a hold
// lives no longer than the events it was paired from.
struct Hold {
    std::string_view granularity;
    double minutes = 0;
    bool isWin = false;
    bool operator==(const Hold&) const = default;
};

struct HoldMinuteStatistics {
    std::optional<double> average;
    std::optional<double> median;
    std::optional<double> longest;
    std::optional<double> shortest;
};

PreparedHoldDurations prepareHoldDurations(const std::vector<session::TradeActivityEvent>& events,
                                           bool optionHoldActive);

// Walks the events in time order (stable for equal times) and pairs each closing with an
// opening of the same symbol, timeframe and pattern: the one at its entry time when listed,
// else the oldest listed. Holds come in the order of the closings.
std::vector<Hold> pairHolds(const std::vector<session::TradeActivityEvent>& events);

// All four absent for no values; the median of an even count is the mean of the middle two.
HoldMinuteStatistics holdMinuteStatistics(std::vector<double> minutes);

// One row per timeframe text, by timeframe minutes, then by text.
std::vector<PreparedHoldDurations::TimeframeRow> timeframeRows(std::span<const Hold> holds);

std::vector<PreparedHoldDurations::Bucket> holdDurationBuckets(std::span<const Hold> holds);

}  // namespace quillex::charts
