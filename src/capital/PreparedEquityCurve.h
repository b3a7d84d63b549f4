#pragma once
// The equity-curve chart's prepared curve and the process-wide cache of prepared curves, so a
// chart shown again skips the preparation until the activity store replaces its backtest list
// and clears the cache. The cache keeps the most recently used curves only, so a long session
// of changing filters and runs does not grow it. One mutex guards the cache, held for one
// look-up, store or clear and never with another lock.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/EquityCurveStats.h"
#include "signals/EquityCurvePoint.h"

namespace quillex::capital {

struct PreparedEquityCurve {
    std::vector<signals::EquityCurvePoint> allPoints;
    std::vector<signals::EquityCurvePoint> displayPoints;  // downsampled
    EquityCurveStats stats;                                // dollars
    std::optional<EquityCurveStats> returnStats;           // with a basis
    int closedTradeCount = 0;
    std::optional<double> capitalBasis;
    std::optional<std::string> capitalBasisLabel;

    bool operator==(const PreparedEquityCurve&) const = default;
};

// Curves kept; storing one more drops the least recently looked up or stored.
inline constexpr std::size_t kPreparedEquityCurveCacheCapacity = 8;

// Shared and immutable, so a look-up copies no points under the lock. Null when absent.
std::shared_ptr<const PreparedEquityCurve> preparedEquityCurveCacheLookup(const std::string& key);
void preparedEquityCurveCacheStore(const std::string& key, PreparedEquityCurve curve);
// Stores a curve already shared: O(1) under the lock, nothing copied. A null curve is ignored.
void preparedEquityCurveCacheStore(const std::string& key,
                                   std::shared_ptr<const PreparedEquityCurve> curve);
void preparedEquityCurveCacheClear();

}  // namespace quillex::capital
