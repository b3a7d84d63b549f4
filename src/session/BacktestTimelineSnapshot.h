#pragma once
// The backtest half of the capital timeline store as Run All saves it before a run and puts
// back on cancel. It shares the store's immutable lists, so taking one copies no event.
#include <optional>

#include "session/CardCapitalTimeline.h"

namespace quillex::session {

struct BacktestTimelineSnapshot {
    CardTimelineList cardTimelines;    // null reads as the empty list
    DeploymentEventList mergedEvents;  // null reads as the empty list
    double portfolioPeak = 0;
    std::optional<double> portfolioPeakAt;
    double sumOfCardPeaks = 0;
    int months = 0;
    int cardCount = 0;
};

}  // namespace quillex::session
