/*
 * A least-recently-used cache built from a list in order of use and a map from key to list node.
 * Look-ups and stores bring a curve to the front, and evictions take the back. List and map change
 * together under the mutex, so each key has exactly one node.
 */
#include "capital/PreparedEquityCurve.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quillex::capital {

namespace {

using Entry = std::pair<std::string, std::shared_ptr<const PreparedEquityCurve>>;
using EntryList = std::list<Entry>;  // most recently used first

struct Cache {
    std::mutex lock;
    EntryList entries;
    std::unordered_map<std::string, EntryList::iterator> index;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::shared_ptr<const PreparedEquityCurve> preparedEquityCurveCacheLookup(const std::string& key) {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    auto it = c.index.find(key);
    if (it == c.index.end()) return nullptr;
    // Splicing relinks the node without invalidating iterators, so the one held in the map stays
    // good.
    c.entries.splice(c.entries.begin(), c.entries, it->second);
    // The caller's shared pointer keeps the curve alive even if it is evicted or cleared later.
    return it->second->second;
}

void preparedEquityCurveCacheStore(const std::string& key, PreparedEquityCurve curve) {
    preparedEquityCurveCacheStore(key,
                                  std::make_shared<const PreparedEquityCurve>(std::move(curve)));
}

void preparedEquityCurveCacheStore(const std::string& key,
                                   std::shared_ptr<const PreparedEquityCurve> shared) {
    if (!shared) return;
    Cache& c = cache();
    // Replaced and evicted curves are freed once the lock is released (declared before it).
    EntryList spent;
    std::lock_guard guard(c.lock);
    if (auto it = c.index.find(key); it != c.index.end()) {
        // The old node leaves before the new one enters, so replacing a key in a full cache goes
        // from 8 to 7 and back to 8, evicting no other curve.
        spent.splice(spent.end(), c.entries, it->second);
        c.index.erase(it);
    }
    c.entries.emplace_front(key, std::move(shared));
    c.index[key] = c.entries.begin();
    while (c.entries.size() > kPreparedEquityCurveCacheCapacity) {
        // The map entry goes first, while back() still names the node being dropped.
        c.index.erase(c.entries.back().first);
        spent.splice(spent.end(), c.entries, std::prev(c.entries.end()));
    }
}

void preparedEquityCurveCacheClear() {
    EntryList spent;
    {
        Cache& c = cache();
        std::lock_guard guard(c.lock);
        spent.swap(c.entries);
        // The map's iterators now refer to nodes in spent, so they are dropped before the lock is
        // released.
        c.index.clear();
    }
    // The curves are freed outside the lock.
}

}  // namespace quillex::capital
