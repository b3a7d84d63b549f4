#include "session/ActivityTimeOrder.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quillex::session {
namespace {
struct TimeKey {
    double time;
    std::uint32_t index;
};

bool keyBefore(const TimeKey& a, const TimeKey& b) {
    if (timeBefore(a.time, b.time)) return true;
    if (timeBefore(b.time, a.time)) return false;
    return a.index < b.index;
}

// Sorting small keys and gathering once is far cheaper than moving whole events around.
std::vector<std::uint32_t> timeOrder(std::span<const TradeActivityEvent> events) {
    std::vector<TimeKey> keys(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        keys[i] = {events[i].time, static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), keyBefore);
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

// A source of the merge: its next position and its end.
struct Cursor {
    const TradeActivityEvent* next;
    const TradeActivityEvent* end;
    std::uint32_t source;  // ties go to the lower source
};

// Min-heap order on (time, source): true when a should come after b.
bool cursorAfter(const Cursor& a, const Cursor& b) {
    if (timeBefore(b.next->time, a.next->time)) return true;
    if (timeBefore(a.next->time, b.next->time)) return false;
    return a.source > b.source;
}
}  // namespace

bool isTimeOrdered(std::span<const TradeActivityEvent> events) {
    for (std::size_t i = 1; i < events.size(); ++i)
        if (timeBefore(events[i].time, events[i - 1].time)) return false;
    return true;
}

void sortByTime(std::vector<TradeActivityEvent>& events) {
    if (isTimeOrdered(events)) return;
    const auto order = timeOrder(events);
    std::vector<TradeActivityEvent> sorted;
    sorted.reserve(events.size());
    for (std::uint32_t i : order) sorted.push_back(std::move(events[i]));
    events = std::move(sorted);
}

std::vector<TradeActivityEvent> mergeByTime(std::span<const TradeActivityEvent> base,
                                            std::vector<std::vector<TradeActivityEvent>> batches) {
    std::vector<TradeActivityEvent> sortedBase;
    if (!isTimeOrdered(base)) {
        sortedBase.assign(base.begin(), base.end());
        sortByTime(sortedBase);
        base = sortedBase;
    }
    std::size_t total = base.size();
    for (auto& batch : batches) {
        sortByTime(batch);
        total += batch.size();
    }

    std::erase_if(batches, [](const auto& batch) { return batch.empty(); });
    if (base.empty() && batches.size() == 1) return std::move(batches.front());

    std::vector<TradeActivityEvent> out;
    out.reserve(total);
    // Base is shared with readers and copied; batch events belong to the merge and are moved.
    auto emit = [&](const Cursor& c) {
        if (c.source == 0)
            out.push_back(*c.next);
        else
            out.push_back(std::move(*const_cast<TradeActivityEvent*>(c.next)));
    };

    std::vector<Cursor> heap;
    heap.reserve(batches.size() + 1);
    if (!base.empty()) heap.push_back({base.data(), base.data() + base.size(), 0});
    for (std::size_t i = 0; i < batches.size(); ++i)
        heap.push_back({batches[i].data(), batches[i].data() + batches[i].size(),
                        static_cast<std::uint32_t>(i + 1)});
    std::make_heap(heap.begin(), heap.end(), cursorAfter);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), cursorAfter);
        Cursor& c = heap.back();
        // Stay on this source while it is still first: long runs skip the heap.
        const Cursor* rival = heap.size() > 1 ? &heap.front() : nullptr;
        do {
            emit(c);
            ++c.next;
        } while (c.next != c.end && (rival == nullptr || !cursorAfter(c, *rival)));
        if (c.next == c.end)
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), cursorAfter);
    }
    return out;
}

}  // namespace quillex::session
