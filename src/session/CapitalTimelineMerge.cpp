#include "session/CapitalTimelineMerge.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <utility>

namespace quillex::session {

MergedCapitalTimeline mergeDeploymentCurves(
    std::span<const std::vector<DeploymentEvent>* const> curves) {
    MergedCapitalTimeline result;
    const std::size_t cardCount = curves.size();
    if (cardCount == 0) return result;

    // The next time of each card with events left, earliest first; equal times by card index.
    using Next = std::pair<double, std::size_t>;
    std::vector<Next> heapStorage;
    heapStorage.reserve(cardCount);
    std::size_t eventCount = 0;
    for (std::size_t card = 0; card < cardCount; ++card) {
        const auto& events = *curves[card];
        eventCount += events.size();
        if (!events.empty()) heapStorage.emplace_back(events.front().timestamp, card);
    }
    std::priority_queue<Next, std::vector<Next>, std::greater<>> heap(std::greater<>{},
                                                                      std::move(heapStorage));

    std::vector<double> amount(cardCount, 0.0);
    // prefix[i]: amounts of cards 0…i added left to right, skipping zeros.
    std::vector<double> prefix(cardCount, 0.0);
    std::vector<std::size_t> cursor(cardCount, 0);
    result.events.reserve(std::min<std::size_t>(eventCount, 1 << 20));

    double lastTotal = -1;
    while (!heap.empty()) {
        const double t = heap.top().first;
        std::size_t firstChanged = cardCount;
        // The first pop is unconditional so that even a time equal to nothing moves on.
        do {
            const std::size_t card = heap.top().second;
            heap.pop();
            const auto& events = *curves[card];
            std::size_t& at = cursor[card];
            while (at < events.size() && events[at].timestamp <= t) {
                amount[card] = events[at].deployed;
                ++at;
            }
            if (at < events.size()) heap.emplace(events[at].timestamp, card);
            firstChanged = std::min(firstChanged, card);
        } while (!heap.empty() && heap.top().first == t);
        double sum = firstChanged == 0 ? 0.0 : prefix[firstChanged - 1];
        for (std::size_t card = firstChanged; card < cardCount; ++card) {
            const double value = amount[card];
            if (value != 0) sum += value;
            prefix[card] = sum;
        }
        const double total = prefix[cardCount - 1];
        if (total != lastTotal) {
            result.events.push_back(DeploymentEvent{t, total});
            lastTotal = total;
        }
        if (total > result.peak) {
            result.peak = total;
            result.peakAt = t;
        }
    }
    return result;
}

MergedCapitalTimeline mergeCardTimelines(std::span<const CardTimelinePtr> cards) {
    std::vector<const std::vector<DeploymentEvent>*> curves;
    curves.reserve(cards.size());
    for (const auto& card : cards) curves.push_back(&card->events);
    return mergeDeploymentCurves(curves);
}

MergedCapitalTimeline mergeCardTimelines(std::span<const CardCapitalTimeline> cards) {
    std::vector<const std::vector<DeploymentEvent>*> curves;
    curves.reserve(cards.size());
    for (const auto& card : cards) curves.push_back(&card.events);
    return mergeDeploymentCurves(curves);
}

}  // namespace quillex::session
