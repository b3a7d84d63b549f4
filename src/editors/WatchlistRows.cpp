/*
 * Turns history look-ups and split records into the finished texts of a watchlist row. Badges come
 * from one batched look-up over the supported timeframes, whose flat answer is cut into one slice
 * per symbol. Split records belong through usableSplits before reverseSplitLine, which formats
 * each rate pair as it comes.
 */
#include "editors/WatchlistRows.h"

#include <cmath>
#include <utility>

#include "settings/TradingSettingsConstants.h"

namespace quillex::editors {

WatchlistBadgeTable computeWatchlistBadges(const std::vector<std::string>& symbols,
                                           const WatchlistCoverageLookup& lookup) {
    const auto& granularities = settings::supportedGranularities();
    WatchlistBadgeTable table;
    if (symbols.empty() || !lookup) return table;
    const auto coverages = lookup(symbols, granularities);
    const std::size_t width = granularities.size();
    // The answer runs symbol by symbol with width slots each: with 3 timeframes, the second slot
    // of the second symbol is 1 * 3 + 1 = 4. An answer of another length can't be matched to
    // symbols, so it gives no badges rather than misplaced ones or a read past the end.
    if (coverages.size() != symbols.size() * width) return table;
    for (std::size_t s = 0; s < symbols.size(); ++s) {
        WatchlistBadges badges;
        for (std::size_t g = 0; g < width; ++g) {
            const auto& coverage = coverages[s * width + g];
            if (!coverage) continue;
            const QString granularity = QString::fromStdString(granularities[g]);
            badges.push_back(
                {granularities[g], *coverage,
                 granularity + QStringLiteral(" · ") + QString::fromStdString(coverage->label()),
                 QStringLiteral("Historical ") + granularity +
                     QStringLiteral(" bars already on this computer. Connect Alpaca to gap-fill "
                                    "newer data.")});
        }
        if (!badges.empty()) table[symbols[s]] = std::move(badges);
    }
    return table;
}

std::vector<marketdata::StockSplit> usableSplits(std::vector<marketdata::StockSplit> splits) {
    std::erase_if(splits, [](const marketdata::StockSplit& s) {
        return !(std::isfinite(s.oldRate) && s.oldRate > 0 && std::isfinite(s.newRate) &&
                 s.newRate > 0);
    });
    return splits;
}

QString reverseSplitLine(const std::vector<marketdata::StockSplit>& splits) {
    if (splits.empty()) return {};
    QString line = QStringLiteral("Reverse split ");
    for (std::size_t i = 0; i < splits.size(); ++i) {
        if (i > 0) line += QStringLiteral(", ");
        line += QString::fromStdString(
            marketdata::splitRatioText(splits[i].oldRate, splits[i].newRate));
        line +=
            QStringLiteral(" (") + QString::fromStdString(splits[i].exDate) + QStringLiteral(")");
    }
    return line;
}

}  // namespace quillex::editors
