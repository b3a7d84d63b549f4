#pragma once
// A stable LSD radix sort of positions by 64-bit keys: the passes sort millions of events
// whose times sit on a few minute grids, where most key bytes never change and are skipped.
#include <array>
#include <cstdint>
#include <vector>

#include "capital/HugeBuffers.h"

namespace quillex::capital::detail {

struct KeyedPosition {
    std::uint64_t key;
    std::uint32_t position;
};

// Sorts the items by key; items with equal keys keep their order.
inline void radixSortStable(std::vector<KeyedPosition>& items) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const auto& item : items)
        for (int b = 0; b < 8; ++b) ++counts[b][(item.key >> (8 * b)) & 0xFF];
    auto buffer = hugeVector<KeyedPosition>(n);
    for (int b = 0; b < 8; ++b) {
        auto& count = counts[b];
        if (count[(items[0].key >> (8 * b)) & 0xFF] == n) continue;  // one value: nothing moves
        std::uint32_t offset = 0;
        for (auto& c : count) {
            const std::uint32_t here = c;
            c = offset;
            offset += here;
        }
        for (const auto& item : items) buffer[count[(item.key >> (8 * b)) & 0xFF]++] = item;
        items.swap(buffer);
    }
}

}  // namespace quillex::capital::detail
