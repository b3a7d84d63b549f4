#pragma once
// A set of event ids for the store's duplicate tests: open addressing over a flat array, so a
// lookup is one or two cache lines and a merge can prefetch the slots of ids it will test next.
#include <cstddef>
#include <cstdint>
#include <vector>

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
    std::size_t slotOf(const platform::Uuid& id) const;
    void grow(std::size_t capacity);

    // The nil UUID marks an empty slot; a stored nil id is kept in hasNil_ instead.
    std::vector<platform::Uuid> slots_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
    bool hasNil_ = false;
};

}  // namespace quillex::session
