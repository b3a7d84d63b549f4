#pragma once
// Time order of activity lists. Every sort is stable (equal times keep their order) and a NaN
// time counts as later than any number, so the order stays total.
#include <span>
#include <vector>

#include "session/TradeActivityEvent.h"

namespace quillex::session {

inline bool timeBefore(double a, double b) {
    if (a != a) return false;  // NaN
    if (b != b) return true;
    return a < b;
}

bool isTimeOrdered(std::span<const TradeActivityEvent> events);

// Stable sort by time; touches nothing when the list is already in order.
void sortByTime(std::vector<TradeActivityEvent>& events);

// The stable sort of base followed by the batches, from the stable sort of each part: a merge
// that puts, among equal times, base first and then the batches in the given order. Base is
// copied; the batches are moved from. Parts that are not in time order are sorted first.
std::vector<TradeActivityEvent> mergeByTime(std::span<const TradeActivityEvent> base,
                                            std::vector<std::vector<TradeActivityEvent>> batches);

}  // namespace quillex::session
