#pragma once
// A set of event ids for the store's duplicate tests: open addressing over flat arrays, so a
// lookup is one or two cache lines and a merge can prefetch the slots of ids it will test next.
// The ids are spread over 8 shards, each growing at its own load (30 % for the first, 70 % for
// the last), so evenly spread ids make them grow one at a time: a growth rehashes an eighth of
// the set, and a million ids never stop the main thread for a whole rehash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/HugePages.h"
#include "platform/Uuid.h"

namespace quillex::session {

class ActivityIdSet {
public:
    // True when the id was not in the set (it is now).
    bool insert(const platform::Uuid& id);
    bool contains(const platform::Uuid& id) const;
    // Hints the cache about an id that will be tested soon.
    void prefetch(const platform::Uuid& id) const;
    // Room for this many ids without growing.
    void reserve(std::size_t count);
    void clear();
    std::size_t size() const { return size_; }

private:
    static constexpr unsigned kShardBits = 3;
    static constexpr std::size_t kShards = std::size_t{1} << kShardBits;

    struct Shard {
        // The nil UUID marks an empty slot.
        std::vector<platform::Uuid, platform::HugePageAllocator<platform::Uuid>> slots;
        std::size_t size = 0;
        std::size_t limit = 0;  // the size at which it grows
        unsigned shift = 64;

        void grow(std::size_t capacity);
        std::size_t slotOf(std::uint64_t hash) const;
    };

    static std::uint64_t hashOf(const platform::Uuid& id);
    // The capacity shard `index` needs to hold `count` ids below its growth load, and the
    // size at which a capacity makes it grow.
    static std::size_t capacityFor(std::size_t index, std::size_t count);
    static std::size_t limitFor(std::size_t index, std::size_t capacity);
    void growShard(std::size_t index, std::size_t capacity);
    static std::size_t shardOf(std::uint64_t hash) { return hash >> (64 - kShardBits); }

    Shard shards_[kShards];
    std::size_t size_ = 0;
    bool hasNil_ = false;  // the nil id is kept apart, as it marks empty slots
};

}  // namespace quillex::session
