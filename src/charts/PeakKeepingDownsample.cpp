#include "charts/PeakKeepingDownsample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quillex::charts {

std::vector<session::DeploymentEvent> peakKeepingDownsample(
    std::span<const session::DeploymentEvent> events, int maxCount) {
    const std::size_t n = events.size();
    if (maxCount < 3 || static_cast<std::size_t>(maxCount) >= n)
        return {events.begin(), events.end()};

    std::vector<session::DeploymentEvent> result;
    result.reserve(static_cast<std::size_t>(maxCount) + 1);
    // The bucket ends are computed exactly this way (n ÷ maxCount first, then × i): rounding
    // up the product moves some ends by one, and which event a bucket keeps depends on it.
    const double bucketSize = static_cast<double>(n) / static_cast<double>(maxCount);
    std::size_t start = 0;
    for (int i = 1; i <= maxCount; ++i) {
        const double rawEnd = std::ceil(bucketSize * static_cast<double>(i));
        const std::size_t end =
            rawEnd >= static_cast<double>(n) ? n : static_cast<std::size_t>(rawEnd);
        if (start >= end) continue;
        std::size_t best = start;
        for (std::size_t j = start + 1; j < end; ++j) {
            if (events[j].deployed > events[best].deployed) best = j;
        }
        result.push_back(events[best]);
        start = end;
    }
    const session::DeploymentEvent& last = events[n - 1];
    if (result.back().timestamp != last.timestamp) result.push_back(last);
    return result;
}

}  // namespace quillex::charts
