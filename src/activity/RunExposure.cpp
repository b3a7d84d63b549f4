/*
 * Reduces a list of trade events to the sorted keys of its cards, then uses those keys to pick
 * which exposure lines count towards the open positions. The first step's sorting is what lets the
 * second search by halving.
 */
#include "activity/RunExposure.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quillex::activity {

namespace {

using CardView = std::pair<std::string_view, std::string_view>;

// Mixes the second hash with shifts of the first, so that a swapped pair does not simply hash
// alike, as it would with a bare XOR.
struct CardViewHash {
    std::size_t operator()(const CardView& card) const {
        const std::size_t a = std::hash<std::string_view>{}(card.first);
        const std::size_t b = std::hash<std::string_view>{}(card.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

}  // namespace

RunCardList runCards(std::span<const session::TradeActivityEvent> events) {
    // Views into the list: no text is copied until the few distinct cards are known.
    std::unordered_set<CardView, CardViewHash> seen;
    const session::TradeActivityEvent* previous = nullptr;
    for (const session::TradeActivityEvent& e : events) {
        // Neighbours of the same card skip the hashing: events of cards A, A, B, A cost three
        // insertions and leave two cards in the set.
        if (previous != nullptr && previous->symbol == e.symbol &&
            previous->granularity == e.granularity)
            continue;
        previous = &e;
        seen.emplace(e.symbol, e.granularity);
    }
    std::vector<std::string> keys;
    keys.reserve(seen.size());
    for (const auto& [symbol, granularity] : seen) {
        std::string key;
        key.reserve(symbol.size() + 1 + granularity.size());
        key.append(symbol).append("_").append(granularity);
        keys.push_back(std::move(key));
    }
    std::sort(keys.begin(), keys.end());
    // Distinct pairs can still join to one key: ("A_1", "5") and ("A", "1_5") both give "A_1_5".
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return std::make_shared<const std::vector<std::string>>(std::move(keys));
}

RunExposure runExposure(const session::ExposureLineList& lines, const RunCardList& cards) {
    RunExposure exposure;
    if (!lines || !cards) return exposure;
    for (const session::ExposureLine& line : *lines) {
        // Line ids must have the form of the card keys, symbol, "_", granularity, or the line is
        // left out.
        if (!std::binary_search(cards->begin(), cards->end(), line.id)) continue;
        exposure.unrealizedPnL += line.unrealizedPnL;
        exposure.openPositions += line.openCount;
    }
    return exposure;
}

}  // namespace quillex::activity
