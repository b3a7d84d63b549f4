#include "capital/EventOrder.h"

#include <algorithm>

#include "capital/OrderKeys.h"

namespace quillex::capital {

namespace {
struct Key {
    std::uint64_t time;
    detail::TextPrefix id;
    std::uint32_t position;
    std::uint32_t openingFlag;  // 0 for a closing, 1 for an opening
};
}  // namespace

bool eventBefore(const TimedEvent& a, std::uint32_t positionA, const TimedEvent& b,
                 std::uint32_t positionB) {
    const auto ta = detail::timeKey(a.time), tb = detail::timeKey(b.time);
    if (ta != tb) return ta < tb;
    if (a.kind != b.kind) return a.kind == TimedEvent::Kind::close;
    if (const int c = a.id.compare(b.id); c != 0) return c < 0;
    return positionA < positionB;
}

std::vector<std::uint32_t> eventOrder(std::span<const TimedEvent* const> events) {
    std::vector<Key> keys(events.size());
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        const TimedEvent& e = *events[i];
        keys[i] = Key{detail::timeKey(e.time), detail::TextPrefix::of(e.id), i,
                      e.kind == TimedEvent::Kind::open ? 1U : 0U};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.openingFlag != b.openingFlag) return a.openingFlag < b.openingFlag;
        if (const int c = a.id.compare(b.id); c != 0) return c < 0;
        if (const int c = events[a.position]->id.compare(events[b.position]->id); c != 0)
            return c < 0;
        return a.position < b.position;
    });
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].position;
    return order;
}

}  // namespace quillex::capital
