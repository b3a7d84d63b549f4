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

// Reserves room for a new long list, backed by huge pages when it is large.
void reserveFresh(std::vector<TradeActivityEvent>& events, std::size_t count);

// Stable sort by time; touches nothing when the list is already in order.
void sortByTime(std::vector<TradeActivityEvent>& events);

// The stable sort of base followed by the batches, from the stable sort of each part: a merge
// that puts, among equal times, base first and then the batches in the given order. Base is
// copied (and sorted first when it is out of order); the events of the batches, each batch
// already in time order, are moved out, and the spent batches are left to the caller to free.
std::vector<TradeActivityEvent> mergeByTime(std::span<const TradeActivityEvent> base,
                                            std::vector<std::vector<TradeActivityEvent>>& batches);

}  // namespace quillex::session
