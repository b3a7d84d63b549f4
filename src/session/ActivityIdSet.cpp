#include "session/ActivityIdSet.h"

#include <algorithm>
#include <bit>

#include "platform/HugePages.h"

namespace quillex::session {

using platform::Uuid;

namespace {
constexpr std::size_t kMinimumCapacity = 16;
}  // namespace

std::size_t ActivityIdSet::slotOf(const Uuid& id) const {
    // Fibonacci hashing keeps the top bits, so ids made by hand (small numbers) spread too.
    const std::uint64_t h = (id.low ^ (id.high * 0xc2b2ae3d27d4eb4fULL)) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(h >> shift_);
}

void ActivityIdSet::prefetch(const Uuid& id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(id)]);
}

bool ActivityIdSet::contains(const Uuid& id) const {
    if (id.isNil()) return hasNil_;
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask) {
        if (slots_[i] == id) return true;
        if (slots_[i].isNil()) return false;
    }
}

bool ActivityIdSet::insert(const Uuid& id) {
    if (id.isNil()) {
        if (hasNil_) return false;
        hasNil_ = true;
        return true;
    }
    if ((size_ + 1) * 2 > slots_.size()) grow(std::max(kMinimumCapacity, slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask) {
        if (slots_[i] == id) return false;
        if (slots_[i].isNil()) {
            slots_[i] = id;
            ++size_;
            return true;
        }
    }
}

void ActivityIdSet::reserve(std::size_t count) {
    const std::size_t needed = std::bit_ceil(std::max(kMinimumCapacity, count * 2));
    if (needed > slots_.size()) grow(needed);
}

void ActivityIdSet::clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
    shift_ = 64;
    hasNil_ = false;
}

void ActivityIdSet::grow(std::size_t capacity) {
    std::vector<Uuid> old = std::move(slots_);
    slots_.reserve(capacity);
    platform::adviseHugePages(slots_.data(), capacity * sizeof(Uuid));
    slots_.resize(capacity);
    shift_ = static_cast<unsigned>(64 - std::countr_zero(capacity));
    const std::size_t mask = capacity - 1;
    for (const Uuid& id : old) {
        if (id.isNil()) continue;
        std::size_t i = slotOf(id);
        while (!slots_[i].isNil()) i = (i + 1) & mask;
        slots_[i] = id;
    }
}

}  // namespace quillex::session
