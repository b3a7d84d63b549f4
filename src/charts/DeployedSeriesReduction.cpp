#include "charts/DeployedSeriesReduction.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillex::charts {
namespace {

using session::DeploymentEvent;

bool timeOrdered(std::span<const DeploymentEvent> events) {
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].timestamp < events[i - 1].timestamp) return false;
    return true;
}

void reduceSorted(std::span<const DeploymentEvent> events, int buckets,
                  QVector<QCPGraphData>& out) {
    const std::size_t n = events.size();
    if (n <= 4 * static_cast<std::size_t>(buckets)) {
        out.reserve(static_cast<qsizetype>(n));
        for (const DeploymentEvent& e : events) out.append(QCPGraphData(e.timestamp, e.deployed));
        return;
    }
    const double first = events.front().timestamp;
    const double span = events.back().timestamp - first;
    const double scale = span > 0 ? buckets / span : 0;
    out.reserve(4 * static_cast<qsizetype>(buckets) + 1);
    std::size_t start = 0;
    while (start < n) {
        // The bucket of the event at start, and its end (exclusive).
        const auto bucket = std::min<long long>(
            static_cast<long long>((events[start].timestamp - first) * scale), buckets - 1);
        std::size_t low = start;
        std::size_t high = start;
        std::size_t end = start + 1;
        for (; end < n; ++end) {
            const auto b = std::min<long long>(
                static_cast<long long>((events[end].timestamp - first) * scale), buckets - 1);
            if (b != bucket) break;
            if (events[end].deployed < events[low].deployed) low = end;
            if (events[end].deployed > events[high].deployed) high = end;
        }
        std::array<std::size_t, 4> keep{start, low, high, end - 1};
        std::sort(keep.begin(), keep.end());
        std::size_t previous = n;
        for (std::size_t index : keep) {
            if (index == previous) continue;
            previous = index;
            out.append(QCPGraphData(events[index].timestamp, events[index].deployed));
        }
        start = end;
    }
}

}  // namespace

DeployedSeries reduceDeployedSeries(std::span<const DeploymentEvent> events, int buckets) {
    buckets = std::max(buckets, 1);
    DeployedSeries series;
    series.sourceCount = events.size();
    series.data = QSharedPointer<QCPGraphDataContainer>::create();
    if (events.empty()) return series;
    QVector<QCPGraphData> points;
    if (timeOrdered(events)) {
        reduceSorted(events, buckets, points);
    } else {
        std::vector<DeploymentEvent> sorted(events.begin(), events.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const DeploymentEvent& a, const DeploymentEvent& b) {
                             return a.timestamp < b.timestamp;
                         });
        reduceSorted(sorted, buckets, points);
    }
    series.firstTime = points.front().key;
    series.lastTime = points.back().key;
    // Already in time order: the container skips its sort.
    series.data->set(points, true);
    return series;
}

}  // namespace quillex::charts
