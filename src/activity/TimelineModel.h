#pragma once
// The Timeline tab's figures: closes and forgone openings thinned evenly to at most 1,200 dots
// per kind, the symbols ranked by their dots (top 18 unless all are asked for), and the
// openings counted by local hour of the day. Lists hold indices into the event list, never
// copies of events. Pure; safe on any thread.
#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/SessionActivityStore.h"
#include "session/TradeActivityEvent.h"

namespace quillex::activity {

inline constexpr std::size_t kTimelineDotsPerKind = 1200;
inline constexpr std::size_t kTimelineTopSymbols = 18;
inline constexpr std::size_t kTimelineManySymbols = 25;  // from here the dots are smaller
inline constexpr int kTimelineHistogramHeight = 180;

using EventIndices = std::vector<std::uint32_t>;

// At most `maximum` of the indices, evenly spread and in order: position round(i × step) with
// step = (n − 1) / (maximum − 1), so the first and the last are kept. All of them when
// maximum ≥ n; none for 0; the first alone for 1.
EventIndices evenlySampled(std::span<const std::uint32_t> indices, std::size_t maximum);

struct TimelineSelection {
    EventIndices closed;                // sampled closes of selected symbols, in input order
    EventIndices forgone;               // likewise for forgone openings
    std::vector<std::string> symbols;   // selected, most active first
    std::int64_t totalSymbolCount = 0;  // among the sampled events, before the cut
    bool isTruncated = false;
};

// Ranks the symbols of both sampled lists by dot count (descending, then symbol ascending) and
// keeps the top 18 unless `showAll` or there are no more than 18.
TimelineSelection timelineSelection(const std::vector<session::TradeActivityEvent>& events,
                                    std::span<const std::uint32_t> sampledClosed,
                                    std::span<const std::uint32_t> sampledForgone, bool showAll);

struct HourEntryCount {
    int hour = 0;  // 0 … 23, local time
    std::int64_t count = 0;
};

// The local hour of the event's time (the process's zone); -1 when the time is not a date.
int entryHour(const session::TradeActivityEvent& event);
// Openings per local hour, hours with openings only, ascending.
std::vector<HourEntryCount> hourEntryCounts(const std::vector<session::TradeActivityEvent>& events);

// max(selected, 4) × 28 + 56, at most 960.
int timelineHeight(std::size_t selectedSymbols);
// Point-mark sizes (areas): closes 52 and forgone 40, or 36 and 28 from 25 symbols on.
double timelineClosedDotSize(std::size_t selectedSymbols);
double timelineForgoneDotSize(std::size_t selectedSymbols);

// "Top 18 symbols by activity (19 total)".
QString timelineTruncationText(std::size_t selected, std::int64_t total);
// "Showing 1,200/1,200 closes · 1,200/1,201 forgone (sampled for speed)".
QString timelineSamplingText(std::size_t sampledClosed, std::size_t closedTotal,
                             std::size_t sampledForgone, std::size_t forgoneTotal);
// "9:00", "13:00".
QString hourLabel(int hour);

// What the tab draws, prepared off the main thread.
struct PreparedTimeline {
    session::ActivityEventList events;  // the list the indices point into
    TimelineSelection selection;
    std::size_t closedTotal = 0;  // before thinning
    std::size_t forgoneTotal = 0;
    std::size_t sampledClosed = 0;
    std::size_t sampledForgone = 0;
    std::vector<HourEntryCount> hours;
    double spanDays = 0;
    // Dot positions: x the event time, y the symbol's row (the most active one on top).
    std::vector<double> winTimes, winRows, lossTimes, lossRows, forgoneTimes, forgoneRows;

    bool hasDots() const { return closedTotal + forgoneTotal > 0; }
    bool isThinned() const { return sampledClosed < closedTotal || sampledForgone < forgoneTotal; }
};

PreparedTimeline prepareTimeline(session::ActivityEventList events, bool showAll);

}  // namespace quillex::activity
