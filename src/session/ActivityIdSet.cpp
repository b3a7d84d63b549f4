/*
 * Finds an id by hashing it to 64 bits, taking the top three bits for the shard and the next ones
 * for the slot, then stepping forward until the id or an empty slot turns up. Shards start without
 * slots and get them from the first insert or a reserve; later growth doubles one shard and leaves
 * the others alone. Ids are never removed singly, which is what lets a search stop at the first
 * empty slot.
 */
#include "session/ActivityIdSet.h"

#include <algorithm>
#include <bit>

#include "platform/HugePages.h"

namespace quillex::session {

using platform::Uuid;

namespace {
constexpr std::size_t kMinimumCapacity = 16;  // per shard
// Shard i grows at the load (21 + 4 * i) / 70: 30 % … 70 % over eight shards.
constexpr std::size_t kLoadDenominator = 70;
constexpr std::size_t loadNumerator(std::size_t index) {
    return 21 + 4 * index;
}
}  // namespace

std::uint64_t ActivityIdSet::hashOf(const Uuid& id) {
    // Fibonacci hashing keeps the top bits, so ids made by hand (small numbers) spread too.
    return (id.low ^ (id.high * 0xc2b2ae3d27d4eb4fULL)) * 0x9e3779b97f4a7c15ULL;
}

// The bits below the shard's own pick the slot.
std::size_t ActivityIdSet::Shard::slotOf(std::uint64_t hash) const {
    // With 16 slots shift is 60, so four bits remain and the result is 0 to 15. A shard without
    // slots still has shift 64, which is undefined for a 64-bit value, so callers must rule that
    // case out first.
    return static_cast<std::size_t>((hash << kShardBits) >> shift);
}

void ActivityIdSet::prefetch(const Uuid& id) const {
    const std::uint64_t h = hashOf(id);
    const Shard& shard = shards_[shardOf(h)];
    if (!shard.slots.empty()) __builtin_prefetch(&shard.slots[shard.slotOf(h)]);
}

bool ActivityIdSet::contains(const Uuid& id) const {
    if (id.isNil()) return hasNil_;
    const std::uint64_t h = hashOf(id);
    const Shard& shard = shards_[shardOf(h)];
    if (shard.slots.empty()) return false;
    const std::size_t mask = shard.slots.size() - 1;
    // The loop ends because limits stay at or below 70 % of the capacity, leaving an empty slot to
    // meet. The mask wraps the index, as capacities are powers of two.
    for (std::size_t i = shard.slotOf(h);; i = (i + 1) & mask) {
        if (shard.slots[i] == id) return true;
        if (shard.slots[i].isNil()) return false;
    }
}

bool ActivityIdSet::insert(const Uuid& id) {
    if (id.isNil()) {
        if (hasNil_) return false;
        hasNil_ = true;
        return true;
    }
    const std::uint64_t h = hashOf(id);
    const std::size_t index = shardOf(h);
    Shard& shard = shards_[index];
    // A new shard has size and limit 0, so its first insert allocates 16 slots here. Growth must
    // come before the mask and slot are computed, as both depend on the capacity.
    if (shard.size + 1 > shard.limit)
        growShard(index, std::max(kMinimumCapacity, shard.slots.size() * 2));
    const std::size_t mask = shard.slots.size() - 1;
    for (std::size_t i = shard.slotOf(h);; i = (i + 1) & mask) {
        if (shard.slots[i] == id) return false;
        if (shard.slots[i].isNil()) {
            shard.slots[i] = id;
            ++shard.size;
            ++size_;
            return true;
        }
    }
}

std::size_t ActivityIdSet::capacityFor(std::size_t index, std::size_t count) {
    static_assert(kShards == 8, "the growth loads are spread over eight shards");
    // Rounded up so that limitFor gives at least count: 100 ids in shard 0 need 334 slots, which
    // become 512 with a limit of 153.
    const std::size_t needed =
        (count * kLoadDenominator + loadNumerator(index) - 1) / loadNumerator(index);
    return std::bit_ceil(std::max(kMinimumCapacity, needed));
}

std::size_t ActivityIdSet::limitFor(std::size_t index, std::size_t capacity) {
    return capacity * loadNumerator(index) / kLoadDenominator;
}

void ActivityIdSet::growShard(std::size_t index, std::size_t capacity) {
    // Growing does not update the limit, which depends on the shard's index, so the two are
    // changed together here.
    shards_[index].grow(capacity);
    shards_[index].limit = limitFor(index, capacity);
}

void ActivityIdSet::reserve(std::size_t count) {
    // Hashes spread evenly; a quarter more leaves room for the shards that get more.
    const std::size_t perShard = count / kShards + count / (kShards * 4);
    for (std::size_t index = 0; index < kShards; ++index) {
        // For 8000 ids perShard is 1250, giving shard 0 8192 slots and shard 7 2048.
        const std::size_t needed = capacityFor(index, perShard);
        if (needed > shards_[index].slots.size()) growShard(index, needed);
    }
}

void ActivityIdSet::clear() {
    for (Shard& shard : shards_) shard = Shard{};
    size_ = 0;
    hasNil_ = false;
}

void ActivityIdSet::Shard::grow(std::size_t capacity) {
    auto old = std::move(slots);
    slots.resize(capacity);
    // Requires a power of two: 32 slots give a shift of 59, keeping five bits.
    shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    const std::size_t mask = capacity - 1;
    // The old ids are distinct, so each needs only the first empty slot, with no equality test,
    // and size stays as it was.
    for (const Uuid& id : old) {
        if (id.isNil()) continue;
        std::size_t i = slotOf(hashOf(id));
        while (!slots[i].isNil()) i = (i + 1) & mask;
        slots[i] = id;
    }
}

}  // namespace quillex::session
