#include "capital/EventOrder.h"

#include <algorithm>

#include "capital/HugeBuffers.h"
#include "capital/OrderKeys.h"
#include "capital/RadixOrder.h"

namespace quillex::capital {

bool eventBefore(const TimedEvent& a, std::uint32_t positionA, const TimedEvent& b,
                 std::uint32_t positionB) {
    const auto ta = detail::timeKey(a.time), tb = detail::timeKey(b.time);
    if (ta != tb) return ta < tb;
    if (a.kind != b.kind) return a.kind == TimedEvent::Kind::close;
    if (const int c = a.id.compare(b.id); c != 0) return c < 0;
    return positionA < positionB;
}

namespace detail {

EventOrderKeys eventOrderKeys(std::span<const TimedEvent* const> events) {
    const std::size_t n = events.size();
    EventOrderKeys keys;
    keys.time = hugeVector<std::uint64_t>(n);
    keys.opening = hugeVector<std::uint8_t>(n);
    keys.prefix = hugeVector<TextPrefix>(n);
    for (std::size_t i = 0; i < n; ++i) keys.set(i, *events[i]);
    return keys;
}

std::vector<std::uint32_t> orderByKeys(const EventOrderKeys& keys,
                                       std::span<const TimedEvent* const> events) {
    const std::size_t n = keys.time.size();
    // Closings before openings, each in list order; a stable sort by time keeps that within
    // each instant. Only the events of one instant and kind then need their ids compared.
    std::vector<KeyedPosition> keyed;
    reserveHuge(keyed, n);
    for (std::uint32_t i = 0; i < n; ++i)
        if (!keys.opening[i]) keyed.push_back({keys.time[i], i});
    for (std::uint32_t i = 0; i < n; ++i)
        if (keys.opening[i]) keyed.push_back({keys.time[i], i});
    radixSortStable(keyed);

    auto order = hugeVector<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = keyed[k].position;
    const auto byId = [&](const PrefixedPosition& a, const PrefixedPosition& b) {
        if (const int c = a.prefix.compare(b.prefix); c != 0) return c < 0;
        if (const int c = events[a.position]->id.compare(events[b.position]->id); c != 0)
            return c < 0;
        return a.position < b.position;
    };
    // Each run of one instant and kind is sorted in a small buffer of prefixed positions,
    // reused from run to run; prefixes are fetched a few positions ahead of the filling.
    constexpr std::size_t kAhead = 16;
    std::vector<PrefixedPosition> run;
    for (std::size_t from = 0; from < n;) {
        std::size_t to = from + 1;
        while (to < n && keyed[to].key == keyed[from].key &&
               keys.opening[order[to]] == keys.opening[order[from]])
            ++to;
        if (to - from > 1) {
            run.clear();
            for (std::size_t k = from; k < to; ++k) {
                if (k + kAhead < n) __builtin_prefetch(&keys.prefix[order[k + kAhead]]);
                run.push_back({keys.prefix[order[k]], order[k]});
            }
            std::sort(run.begin(), run.end(), byId);
            for (std::size_t k = from; k < to; ++k) order[k] = run[k - from].position;
        }
        from = to;
    }
    return order;
}

}  // namespace detail

std::vector<std::uint32_t> eventOrder(std::span<const TimedEvent* const> events) {
    return detail::orderByKeys(detail::eventOrderKeys(events), events);
}

}  // namespace quillex::capital
