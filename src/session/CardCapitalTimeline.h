#pragma once
// One card's deployed-capital curve of a backtest, and the shared immutable forms the capital
// timeline store publishes: a timeline is made once and then only shared, never copied.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/DeploymentEvent.h"

namespace quillex::session {

struct CardCapitalTimeline {
    std::string symbol;
    std::string granularity;
    double maxDeployedPeak = 0;
    std::optional<double> peakAt;         // when the peak was first reached, Unix seconds
    std::vector<DeploymentEvent> events;  // time order

    bool operator==(const CardCapitalTimeline&) const = default;

    // The card key: symbol, "_", granularity.
    std::string cardKey() const { return symbol + "_" + granularity; }
};

using CardTimelinePtr = std::shared_ptr<const CardCapitalTimeline>;
using CardTimelineList = std::shared_ptr<const std::vector<CardTimelinePtr>>;
using DeploymentEventList = std::shared_ptr<const std::vector<DeploymentEvent>>;

}  // namespace quillex::session
