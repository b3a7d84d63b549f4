#pragma once
// The event order of the passes: time ascending; at equal times a closing before an opening;
// then the id in text order; then list order, so the order is total even when an id repeats.
#include <cstdint>
#include <span>
#include <vector>

#include "capital/TimedEvent.h"

namespace quillex::capital {

// The positions of the events in event order.
std::vector<std::uint32_t> eventOrder(std::span<const TimedEvent* const> events);
// Whether event a comes before event b; positions in the list break ties.
bool eventBefore(const TimedEvent& a, std::uint32_t positionA, const TimedEvent& b,
                 std::uint32_t positionB);

}  // namespace quillex::capital
