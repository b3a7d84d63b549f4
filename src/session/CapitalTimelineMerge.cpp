#include "session/CapitalTimelineMerge.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quillex::session {

namespace {

// A card's next event time in the sweep's min-heap.
struct Next {
    double time;
    std::size_t card;
};

// The heap's order: earliest time on top.
struct Later {
    bool operator()(const Next& a, const Next& b) const { return a.time > b.time; }
};
constexpr Later later;

// Cards are read a few events at a time, far apart in memory; fetching ahead turns the wait
// for each new cache line into streaming.
constexpr std::size_t kPrefetchAhead = 8;  // events: two cache lines

// The cards whose next time is t, the heap's minimum: a walk from the root that stops at any
// later entry, so it costs the number found, not the heap's size. The root always counts, so
// every turn of the sweep consumes something.
void collectDue(const std::vector<Next>& heap, double t, std::vector<std::size_t>& due,
                std::vector<std::size_t>& stack) {
    due.clear();
    stack.assign(1, 0);
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        if (at != 0 && !(heap[at].time == t)) continue;
        due.push_back(heap[at].card);
        for (std::size_t child = 2 * at + 1; child <= 2 * at + 2 && child < heap.size(); ++child)
            stack.push_back(child);
    }
}

}  // namespace

MergedCapitalTimeline mergeDeploymentCurves(
    std::span<const std::vector<DeploymentEvent>* const> curves) {
    MergedCapitalTimeline result;
    const std::size_t cardCount = curves.size();
    if (cardCount == 0) return result;

    std::vector<Next> heap;
    heap.reserve(cardCount);
    std::size_t eventCount = 0;
    for (std::size_t card = 0; card < cardCount; ++card) {
        const auto& events = *curves[card];
        eventCount += events.size();
        if (!events.empty()) heap.push_back({events.front().timestamp, card});
    }
    std::make_heap(heap.begin(), heap.end(), later);

    std::vector<double> amount(cardCount, 0.0);
    // prefix[i]: amounts of cards 0…i added left to right from +0.
    std::vector<double> prefix(cardCount, 0.0);
    std::vector<std::size_t> cursor(cardCount, 0);
    std::vector<std::size_t> due;
    std::vector<std::size_t> stack;
    due.reserve(cardCount);
    stack.reserve(cardCount);
    result.events.reserve(std::min<std::size_t>(eventCount, std::size_t{1} << 20));

    double lastTotal = -1;
    while (!heap.empty()) {
        const double t = heap.front().time;
        collectDue(heap, t, due, stack);
        // Few cards due: pop and push each. Many (cards of one timeframe share candle times):
        // drop them all and rebuild, linear in the heap's size like the re-sum below.
        const bool rebuild = due.size() * 8 > heap.size();
        if (rebuild) {
            std::size_t kept = 0;
            for (std::size_t i = 1; i < heap.size(); ++i)
                if (!(heap[i].time == t)) heap[kept++] = heap[i];
            heap.resize(kept);
        } else {
            for (std::size_t i = 0; i < due.size(); ++i) {
                std::pop_heap(heap.begin(), heap.end(), later);
                heap.pop_back();
            }
        }
        std::size_t firstChanged = cardCount;
        for (const std::size_t card : due) {
            const auto& events = *curves[card];
            std::size_t& at = cursor[card];
            if (at == events.size()) continue;  // only with times that compare with nothing
            if (at + kPrefetchAhead < events.size())
                __builtin_prefetch(&events[at + kPrefetchAhead]);
            do {  // at least the event that made the card due
                amount[card] = events[at].deployed;
                ++at;
            } while (at < events.size() && events[at].timestamp <= t);
            if (at < events.size()) {
                heap.push_back({events[at].timestamp, card});
                if (!rebuild) std::push_heap(heap.begin(), heap.end(), later);
            }
            firstChanged = std::min(firstChanged, card);
        }
        if (rebuild) std::make_heap(heap.begin(), heap.end(), later);

        // Adding a zero leaves the sum's bits as they are (a sum that starts at +0 never becomes
        // -0), so adding every card without a test for zero is the same sum, without the branch.
        double sum = firstChanged == 0 ? 0.0 : prefix[firstChanged - 1];
        for (std::size_t card = firstChanged; card < cardCount; ++card) {
            sum += amount[card];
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
