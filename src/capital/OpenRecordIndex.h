#pragma once
// Finds, in O(1), the newest open record of a bracket id in one card's record list: what a
// search from the end of the list would find. Each id's slot holds the newest open record;
// each record remembers the open record of its id before it, so closing the newest hands the
// slot back to the previous one (records close only newest first).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "capital/BacktestCapitalTradeRecord.h"
#include "capital/ChunkedList.h"

namespace quillex::capital {

class OpenRecordIndex {
public:
    using Records = ChunkedList<BacktestCapitalTradeRecord>;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Call after records[index] was appended.
    void added(const Records& records, std::uint32_t index);
    // The newest open record of the id, or kNone.
    std::uint32_t newestOpen(const Records& records, std::string_view id) const;
    // Call after the newest open record of its id was closed.
    void closed(const Records& records, std::uint32_t index);

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t keyRecord = kNone;  // a record holding the slot's id; kNone: empty slot
        std::uint32_t newestOpen = kNone;
    };

    Slot* find(const Records& records, std::string_view id, std::uint64_t hash);
    const Slot* find(const Records& records, std::string_view id, std::uint64_t hash) const;
    void grow();

    static constexpr std::size_t kFirstSlots = 16;  // doubles at half full

    std::vector<Slot> slots_;  // open addressing, power-of-two size
    std::size_t used_ = 0;
    std::vector<std::uint32_t> previousOpen_;  // per record: the older open record of its id
};

}  // namespace quillex::capital
