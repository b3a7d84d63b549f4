#include "capital/PreparedEquityCurve.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace quillex::capital {

namespace {

using CurveMap = std::unordered_map<std::string, std::shared_ptr<const PreparedEquityCurve>>;

struct Cache {
    std::mutex lock;
    CurveMap curves;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::shared_ptr<const PreparedEquityCurve> preparedEquityCurveCacheLookup(const std::string& key) {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    auto it = c.curves.find(key);
    return it == c.curves.end() ? nullptr : it->second;
}

void preparedEquityCurveCacheStore(const std::string& key, PreparedEquityCurve curve) {
    preparedEquityCurveCacheStore(key,
                                  std::make_shared<const PreparedEquityCurve>(std::move(curve)));
}

void preparedEquityCurveCacheStore(const std::string& key,
                                   std::shared_ptr<const PreparedEquityCurve> shared) {
    if (!shared) return;
    Cache& c = cache();
    std::shared_ptr<const PreparedEquityCurve> replaced;
    std::lock_guard guard(c.lock);
    // The replaced curve is freed once the lock is released (it is declared before the guard).
    replaced = std::exchange(c.curves[key], std::move(shared));
}

void preparedEquityCurveCacheClear() {
    CurveMap spent;
    {
        Cache& c = cache();
        std::lock_guard guard(c.lock);
        spent.swap(c.curves);
    }
    // The curves are freed outside the lock.
}

}  // namespace quillex::capital
