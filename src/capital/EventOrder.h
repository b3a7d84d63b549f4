#pragma once
// The event order of the passes: time ascending; at equal times a closing before an opening;
// then the id in text order; then list order, so the order is total even when an id repeats.
#include <cstdint>
#include <span>
#include <vector>

#include "capital/OrderKeys.h"
#include "capital/TimedEvent.h"

namespace quillex::capital {

// The positions of the events in event order.
std::vector<std::uint32_t> eventOrder(std::span<const TimedEvent* const> events);
// Whether event a comes before event b; positions in the list break ties.
bool eventBefore(const TimedEvent& a, std::uint32_t positionA, const TimedEvent& b,
                 std::uint32_t positionB);

namespace detail {
// What the order reads of each event, in list order; filled by whoever already walks them.
struct EventOrderKeys {
    std::vector<std::uint64_t> time;
    std::vector<std::uint8_t> opening;
    std::vector<TextPrefix> prefix;

    void set(std::size_t i, const TimedEvent& e) {
        time[i] = timeKey(e.time);
        opening[i] = e.kind == TimedEvent::Kind::open ? 1 : 0;
        prefix[i] = TextPrefix::of(e.id);
    }
};
EventOrderKeys eventOrderKeys(std::span<const TimedEvent* const> events);
std::vector<std::uint32_t> orderByKeys(const EventOrderKeys& keys,
                                       std::span<const TimedEvent* const> events);
}  // namespace detail

}  // namespace quillex::capital
