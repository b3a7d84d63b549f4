#pragma once
// What one row of the watchlist editor shows, and the pure steps that fill it: the cached-
// history badges (computed off the main thread) and the reverse-split line.
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

#include "editors/WatchlistEditorServices.h"
#include "marketdata/CandleCacheCoverage.h"
#include "marketdata/StockSplit.h"

namespace quillex::editors {

// How far back a reverse split still warns: ten years.
inline constexpr int kReverseSplitWindowMonths = 120;

// One cached-history badge of a row, identified in its row by the timeframe.
struct WatchlistCacheBadge {
    std::string granularity;
    marketdata::CandleCacheCoverage coverage;
    QString text;  // "1h · Cached Jan 2019 – Mar 2026"
    QString help;

    bool operator==(const WatchlistCacheBadge& other) const {
        return granularity == other.granularity && coverage == other.coverage;
    }
};

using WatchlistBadges = std::vector<WatchlistCacheBadge>;
using WatchlistBadgeTable = std::unordered_map<std::string, WatchlistBadges>;  // by symbol

// The badges of every symbol over all supported timeframes, coarsest first; a symbol without
// cached history has no entry. One batched look-up; runs on any thread.
WatchlistBadgeTable computeWatchlistBadges(const std::vector<std::string>& symbols,
                                           const WatchlistCoverageLookup& lookup);

// The splits whose rates can be divided: both finite and above 0. A damaged split cache can
// hold a new rate of 0, whose 1-for-N ratio would be infinite.
std::vector<marketdata::StockSplit> usableSplits(std::vector<marketdata::StockSplit> splits);

// "Reverse split 1-for-10 (2023-05-01), 1-for-2.50 (2019-02-11)"; empty without splits.
QString reverseSplitLine(const std::vector<marketdata::StockSplit>& splits);

struct WatchlistRow {
    QString symbol;
    QString name;       // empty: no known company name
    QString splitLine;  // empty: no reverse split in the window
    WatchlistBadges badges;
};

}  // namespace quillex::editors
