/*
 * Two arrays work together here: the texts in number order, and a probe table whose slots hold a
 * text's number and the upper half of its hash. The lower hash bits choose the first slot, and a
 * search walks on from there to the text or to an empty slot. Texts are never removed, so an empty
 * slot proves the text absent.
 */
#include "capital/IdTable.h"

#include <bit>
#include <functional>

#include "capital/HugeBuffers.h"

namespace quillex::capital {

std::uint64_t IdTable::hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

void IdTable::reserve(std::size_t count) {
    detail::reserveHuge(texts_, count);
    // For 100 texts this asks for bit_ceil(216) = 256 slots; the hundredth needs 200, so none of
    // them triggers a growth.
    const std::size_t wanted = std::bit_ceil(count * 2 + 16);
    if (wanted > slots_.size()) {
        while (slots_.size() < wanted) grow();
    }
}

void IdTable::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_ = detail::hugeVector<Slot>(old.empty() ? 64 : old.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.number == kNone) continue;
        // A slot keeps only the upper 32 bits, so the full hash is computed again from the text.
        const std::uint64_t h = hashOf(texts_[s.number]);
        std::size_t i = h & mask;
        while (slots_[i].number != kNone) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

std::uint32_t IdTable::intern(std::string_view text, std::uint64_t h) {
    // At least half of the slots stay empty, which is what ends the probe loops.
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.number == kNone) {
            s = Slot{tag, static_cast<std::uint32_t>(texts_.size())};
            texts_.push_back(text);
            return s.number;
        }
        if (s.hash == tag && texts_[s.number] == text) return s.number;
    }
}

std::uint32_t IdTable::find(std::string_view text) const {
    if (slots_.empty()) return kNone;
    const std::uint64_t h = hashOf(text);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.number == kNone) return kNone;
        if (s.hash == tag && texts_[s.number] == text) return s.number;
    }
}

}  // namespace quillex::capital
