#pragma once
// Thins a deployed-capital curve for a small chart without losing its peaks: the events are
// cut into maxCount buckets and each bucket keeps its highest event (the earliest of equal
// highs), then the last event is added unless it already ends the list. At most maxCount + 1
// events come back, the drawn peak is the true peak and the curve still ends at the last time.
// Pure, one pass, safe on any thread.
#include <span>
#include <vector>

#include "session/DeploymentEvent.h"

namespace quillex::charts {

// Below 3 buckets, or when the events already fit, they come back unchanged.
std::vector<session::DeploymentEvent> peakKeepingDownsample(
    std::span<const session::DeploymentEvent> events, int maxCount);

}  // namespace quillex::charts
