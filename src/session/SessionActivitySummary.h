#pragma once
// The figures of a list of trade activity events that the activity window, the Run All result
// and the run log show: counts, win rate, money figures, hold durations, the most active
// symbol, and the same per timeframe and per side. Pure computation over the list given; any
// thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/TradeActivityEvent.h"

namespace quillex::session {

struct TimeframeActivitySummary;
struct SideActivitySummary;

struct SessionActivitySummary {
    std::int64_t closedTrades = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;  // every closing that is not a win, break-even included
    double winRate = 0;       // percent; 0 without closings
    double netPnL = 0;        // grossProfit + grossLoss
    double grossProfit = 0;   // sum of the closings' profits above 0
    double grossLoss = 0;     // sum of the closings' profits below 0
    std::optional<double> averageHoldMinutes;  // over the matched holds; absent without any
    std::optional<double> medianHoldMinutes;
    std::optional<double> longestHoldMinutes;
    std::optional<std::string> mostActiveSymbol;  // most closings; ties: smallest text
    std::int64_t openEvents = 0;
    std::int64_t forgoneEvents = 0;
    std::int64_t forgoneCapitalLimit = 0;  // forgone events refused by a capital limit
    double unrealizedPnL = 0;              // as given by the caller

    SessionActivitySummary() = default;
    SessionActivitySummary(std::span<const TradeActivityEvent> events, double unrealizedPnL);

    bool operator==(const SessionActivitySummary&) const = default;

    // Hold durations in seconds. A closing takes an opening of its hold key (symbol,
    // timeframe, pattern) in time order: the one at its entryTime when queued, else the
    // oldest. A negative duration is dropped, its opening consumed all the same.
    struct HoldStatistics {
        double mean = 0;
        double median = 0;
        double longest = 0;
        bool operator==(const HoldStatistics&) const = default;
    };
    static std::optional<HoldStatistics> holdStatistics(std::span<const TradeActivityEvent> events);

    // One entry per timeframe text, by timeframe minutes, then by text.
    static std::vector<TimeframeActivitySummary> perTimeframe(
        std::span<const TradeActivityEvent> events);

    // "long" then "short" (sides compared without case), each only when it has a closing;
    // other side texts are ignored.
    static std::vector<SideActivitySummary> perSide(std::span<const TradeActivityEvent> events);
};

struct TimeframeActivitySummary {
    std::string granularity;
    SessionActivitySummary summary;  // unrealizedPnL 0
    bool operator==(const TimeframeActivitySummary&) const = default;
};

struct SideActivitySummary {
    std::string side;                // "long" or "short"
    SessionActivitySummary summary;  // unrealizedPnL 0; forgone events left out
    bool operator==(const SideActivitySummary&) const = default;
};

}  // namespace quillex::session
