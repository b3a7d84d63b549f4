#pragma once
// The portfolio curve: the cards' deployed-capital curves added up over time.
//
// At every distinct event time (ascending) each card takes the amount of its last event at or
// before that time (several events of one card at one time: the last wins; before its first
// event a card counts 0). The total is the cards' amounts added left to right in list order;
// a total that differs from the previous one (the first always does) becomes an event, and the
// first time of the highest total is the peak time (no peak time while every total is 0).
//
// The sweep visits the cards' events in time order with a heap and, at each time, re-adds only
// from the first card that changed, over prefix sums; adding a zero changes no bits, so every
// total is exactly the plain left-to-right sum. Each card's events must be in time order.
#include <optional>
#include <span>
#include <vector>

#include "session/CardCapitalTimeline.h"

namespace quillex::session {

struct MergedCapitalTimeline {
    double peak = 0;
    std::optional<double> peakAt;
    std::vector<DeploymentEvent> events;

    bool operator==(const MergedCapitalTimeline&) const = default;
};

// The curves in list order; null entries are not allowed.
MergedCapitalTimeline mergeDeploymentCurves(
    std::span<const std::vector<DeploymentEvent>* const> curves);
MergedCapitalTimeline mergeCardTimelines(std::span<const CardTimelinePtr> cards);
MergedCapitalTimeline mergeCardTimelines(std::span<const CardCapitalTimeline> cards);

}  // namespace quillex::session
