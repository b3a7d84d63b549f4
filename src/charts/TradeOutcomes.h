#pragma once
// What the trade-outcome scatter draws: the realized closes thinned to at most 900 points,
// win and loss counts over all closes, the value range and the span of the plotted points.
// Pure functions of their input, safe on any thread.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/Uuid.h"
#include "session/TradeActivityEvent.h"

namespace quillex::charts {

inline constexpr std::size_t kOutcomePointLimit = 900;

struct OutcomeRange {
    double lower = -1;
    double upper = 1;
    bool operator==(const OutcomeRange&) const = default;
};

struct PreparedTradeOutcomes {
    struct PlotPoint {
        platform::Uuid id;
        double time = 0;
        double profit = 0;
        bool isWin = false;
        bool operator==(const PlotPoint&) const = default;
    };

    std::vector<PlotPoint> plotted;  // input order, at most kOutcomePointLimit
    long long wins = 0;
    long long losses = 0;
    long long totalCloses = 0;
    OutcomeRange yDomain;
    double spanDays = 0;
};

// A close here is a closing event with a realized profit; wins count by isWin alone.
PreparedTradeOutcomes prepareTradeOutcomes(const std::vector<session::TradeActivityEvent>& events);

// Evenly spaced picks among `candidates` (indices into `events`): all of them when there are
// at most `limit` (>= 2), else `limit` picks from the first to the last, skipping a pick whose
// event id was already taken. Returns the chosen indices in order.
std::vector<std::size_t> sampleEvenly(const std::vector<session::TradeActivityEvent>& events,
                                      std::span<const std::size_t> candidates, std::size_t limit);

// The chart's value range: padded around the profits and, with two or more distinct values,
// always holding 0 (the break-even line).
OutcomeRange outcomeYDomain(std::span<const PreparedTradeOutcomes::PlotPoint> points);

// "+0", "+999", "-12k", "+2.5M": the same bytes in every locale; empty for a non-number.
std::string outcomeAxisLabel(double dollars);

}  // namespace quillex::charts
