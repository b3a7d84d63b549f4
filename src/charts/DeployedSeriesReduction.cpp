/*
 * Thins a time-ordered event list to at most four points per time bucket and, in the same pass,
 * gathers the fill outline and the swing figures. The public function settles the order of the
 * events first, since the bucket walk relies on each bucket being one contiguous run, and then
 * turns the collected points into containers and the swing totals into a mean.
 */
#include "charts/DeployedSeriesReduction.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillex::charts {
namespace {

using session::DeploymentEvent;

// Equal timestamps count as ordered, so only a real step backwards costs the caller a sorted copy.
bool timeOrdered(std::span<const DeploymentEvent> events) {
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].timestamp < events[i - 1].timestamp) return false;
    return true;
}

// Stays all zero for a list that is kept whole; the caller reads zero buckets as no swing to
// report.
struct Swing {
    double sum = 0;  // of the buckets' highest - lowest
    double lowest = 0;
    double highest = 0;
    std::size_t buckets = 0;
};

Swing reduceSorted(std::span<const DeploymentEvent> events, int buckets, QVector<QCPGraphData>& out,
                   QVector<QCPGraphData>& envelope) {
    Swing swing;
    const std::size_t n = events.size();
    // Leaving the envelope empty here tells the caller to let the fill share the full data.
    if (n <= 4 * static_cast<std::size_t>(buckets)) {
        out.reserve(static_cast<qsizetype>(n));
        for (const DeploymentEvent& e : events) out.append(QCPGraphData(e.timestamp, e.deployed));
        return swing;
    }
    const double first = events.front().timestamp;
    const double span = events.back().timestamp - first;
    // With a zero span every event lands in bucket 0. Otherwise the last event would index one
    // past the end: times 0 to 10 in 2 buckets give scale 0.2, and 10 * 0.2 = 2 is clamped to 1.
    const double scale = span > 0 ? buckets / span : 0;
    out.reserve(4 * static_cast<qsizetype>(buckets) + 1);
    envelope.reserve(static_cast<qsizetype>(buckets) + 2);
    envelope.append(QCPGraphData(first, events.front().deployed));
    swing.lowest = swing.highest = events.front().deployed;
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
        swing.sum += events[high].deployed - events[low].deployed;
        swing.lowest = std::min(swing.lowest, events[low].deployed);
        swing.highest = std::max(swing.highest, events[high].deployed);
        ++swing.buckets;
        // The first and last events are added outside the loop, so skipping them here avoids
        // doubled outline points.
        if (high != 0 && high != n - 1)
            envelope.append(QCPGraphData(events[high].timestamp, events[high].deployed));
        // The four indices may coincide and the low may follow the high. Start 5, low 7, high 5
        // and last 7 sort to 5, 5, 7, 7, and events 5 and 7 are kept.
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
    envelope.append(QCPGraphData(events.back().timestamp, events.back().deployed));
    return swing;
}

}  // namespace

DeployedSeries reduceDeployedSeries(std::span<const DeploymentEvent> events, int buckets) {
    buckets = std::max(buckets, 1);
    DeployedSeries series;
    series.sourceCount = events.size();
    series.data = QSharedPointer<QCPGraphDataContainer>::create();
    series.envelope = series.data;
    if (events.empty()) return series;
    QVector<QCPGraphData> points;
    QVector<QCPGraphData> envelope;
    Swing swing;
    if (timeOrdered(events)) {
        swing = reduceSorted(events, buckets, points, envelope);
    } else {
        std::vector<DeploymentEvent> sorted(events.begin(), events.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const DeploymentEvent& a, const DeploymentEvent& b) {
                             return a.timestamp < b.timestamp;
                         });
        swing = reduceSorted(sorted, buckets, points, envelope);
    }
    series.firstTime = points.front().key;
    series.lastTime = points.back().key;
    // Already in time order: the containers skip their sort.
    series.data->set(points, true);
    if (!envelope.isEmpty()) {
        series.envelope = QSharedPointer<QCPGraphDataContainer>::create();
        series.envelope->set(envelope, true);
    }
    const double range = swing.highest - swing.lowest;
    // Swings of 2 and 6 in two buckets over a range of 8 give 8 / 2 / 8 = 0.5. A flat curve has no
    // range and keeps 0.
    if (swing.buckets > 0 && range > 0)
        series.meanBucketSwing = swing.sum / static_cast<double>(swing.buckets) / range;
    return series;
}

}  // namespace quillex::charts
