/*
 * A hash table leads from a bracket id to its newest open record, and a per-record array links
 * that record to the older open ones, which makes a stack per id: added pushes, closed pops. The
 * table reads ids from the record list instead of storing them, so every call needs the same list,
 * with records kept at their indexes.
 */
#include "capital/OpenRecordIndex.h"

#include <functional>
#include <utility>

namespace quillex::capital {

namespace {
std::uint64_t hashOf(std::string_view id) {
    return std::hash<std::string_view>{}(id);
}
}  // namespace

const OpenRecordIndex::Slot* OpenRecordIndex::find(const Records& records, std::string_view id,
                                                   std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        // An absent id yields the empty slot where it belongs, so added can fill it directly; null
        // means the table has no slots yet.
        if (s.keyRecord == kNone) return &s;
        if (s.hash == hash && records[s.keyRecord].bracketId == id) return &s;
    }
}

OpenRecordIndex::Slot* OpenRecordIndex::find(const Records& records, std::string_view id,
                                             std::uint64_t hash) {
    return const_cast<Slot*>(std::as_const(*this).find(records, id, hash));
}

void OpenRecordIndex::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    // Every id in the table is distinct: each goes to the first free slot of its hash.
    for (const Slot& s : old) {
        if (s.keyRecord == kNone) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].keyRecord != kNone) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void OpenRecordIndex::added(const Records& records, std::uint32_t index) {
    previousOpen_.resize(records.size(), kNone);
    const auto& record = records[index];
    if (!record.isOpen()) return;
    // Growing comes before the search because it replaces the slots and would leave the found
    // pointer dangling.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = hashOf(record.bracketId);
    Slot* slot = find(records, record.bracketId, hash);
    if (slot->keyRecord == kNone) {
        *slot = Slot{hash, index, kNone};
        ++used_;
    }
    // If records 3 and 7 open under one id, the slot moves from 3 to 7 and entry 7 remembers 3;
    // closing 7 puts 3 back.
    previousOpen_[index] = slot->newestOpen;
    slot->newestOpen = index;
}

std::uint32_t OpenRecordIndex::newestOpen(const Records& records, std::string_view id) const {
    const Slot* slot = find(records, id, hashOf(id));
    return slot ? slot->newestOpen : kNone;
}

void OpenRecordIndex::closed(const Records& records, std::uint32_t index) {
    const auto& id = records[index].bracketId;
    Slot* slot = find(records, id, hashOf(id));
    // After an id's last open record closes, its slot holds kNone but stays occupied, so probe
    // chains passing through it remain unbroken.
    if (slot && slot->keyRecord != kNone && slot->newestOpen == index)
        slot->newestOpen = previousOpen_[index];
}

}  // namespace quillex::capital
