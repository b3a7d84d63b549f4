// What a pattern engine shows of itself in the card detail sheet: its summary text, its
// detail section and the rows of its open positions.
#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "engine/ExitDistanceText.h"
#include "engine/TradeManager.h"
#include "platform/NumberText.h"
#include "settings/DateTexts.h"

namespace quillex::engine {
namespace {
constexpr double kQuantityEpsilon = 1e-9;
// Upper bound on the outcomes copied into a detail section.
constexpr std::size_t kRecentOutcomes = 12;

// Patterns without a name here fall back to their raw number, so a new enumerator still gets a
// distinct label.
std::string patternLabel(signals::Pattern p) {
    switch (p) {
        case signals::Pattern::hammer:
            return "Hammer / Shooting Star";
        case signals::Pattern::engulfing:
            return "Engulfing";
        case signals::Pattern::morningStar:
            return "Morning / Evening Star";
        case signals::Pattern::harami:
            return "Harami";
        case signals::Pattern::piercingLine:
            return "Piercing / Dark Cloud";
        case signals::Pattern::threeSoldiers:
            return "Soldiers / Crows";
        default:
            return "Pattern " + std::to_string(signals::rawValue(p));
    }
}

// Percentage from 0 to 100: 3 wins in 4 trades give 75. Zero trades give 0 instead of a division
// by zero.
double winRateOf(std::int64_t wins, std::int64_t trades) {
    return trades >= 1 ? static_cast<double>(wins) / static_cast<double>(trades) * 100 : 0;
}

// The abbreviated date and the short time of the locale ("Jan 5, 2024, 3:45 PM").
std::string lastTradeText(std::optional<double> time, const QTimeZone& zone) {
    // A missing time and a non-finite one both show as a dash, so neither reaches the date
    // formatter.
    if (!time || !std::isfinite(*time)) return "—";
    return settings::abbreviatedDateTimeText(*time, zone).toStdString();
}
}  // namespace

// Builds the text from the engine's running totals, so the profit shown already carries the entry
// fees of positions that are still open, while their price moves are not in it.
std::string TradeManager::patternSummaryText(const QTimeZone& zone) const {
    const std::size_t longs = openPositions.listedCount();
    const std::size_t shorts = openPositionsShort.listedCount();
    std::string s;
    s.reserve(512);
    s += assetSymbol + " · " + granularity + " · " + patternLabel(pattern) + "\n";
    s += "Total Trades: " + std::to_string(totalTrades) + "\n";
    s += "Wins: " + std::to_string(wins) + ", Losses: " + std::to_string(losses) + " (" +
         platform::fixedText(winRateOf(wins, totalTrades), 1) + "% win)\n";
    s += "Total Profit: $" + platform::fixedText(totalProfit, 2) + "\n";
    s += "Total Fees: $" + platform::fixedText(totalFees, 2) + "\n";
    s += "Open: " + std::to_string(longs) + " long, " + std::to_string(shorts) + " short\n";
    // An estimate: capitalPerTrade is the cost of the latest entry, applied to all listed
    // positions. With 980 and three open positions it shows 2940, whatever the earlier ones cost.
    s += "~ Value of holdings: $" +
         platform::fixedText(capitalPerTrade * static_cast<double>(longs + shorts), 2) + "\n";
    s += "Average delta: " + platform::fixedText(averageDelta, 6) + "\n";
    s += "Max loss / max profit: " + platform::fixedText(maxLoss, 2) + " / " +
         platform::fixedText(maxProfit, 2) + "\n";
    s += "Long entries: " + std::to_string(bullishTrades) +
         " · Short entries: " + std::to_string(bearishTrades) + "\n";
    s += "Last trade: " + lastTradeText(lastTradedTime, zone);
    return s;
}

// Lists longs before shorts. Without a price the rows still appear, but profit, progress and exit
// label stay unset. Positions with no entry price or no usable quantity are left out.
std::vector<OpenPositionDetail> TradeManager::makeOpenPositionRows(
    std::optional<double> price) const {
    std::vector<OpenPositionDetail> rows;
    // Read once for the whole list, as the fallback size for positions that carry no quantity of
    // their own.
    const double notionalInForce = tradeNotionalInForce();
    for (const bool isLong : {true, false}) {
        const PositionBook& book = isLong ? openPositions : openPositionsShort;
        book.forEachListed([&](const PositionBook::Record& r) {
            if (!r.entryPrice || !*r.entryPrice) return;
            const double e = **r.entryPrice;
            double q = 0;
            // A stored quantity wins. Otherwise the size is estimated in whole shares: a sized
            // amount of 1000 at an entry of 300 gives 3. An amount below one share gives 0, and
            // the position is skipped.
            if (r.quantity && *r.quantity > kQuantityEpsilon)
                q = *r.quantity;
            else if (e > 0 && notionalInForce > 0)
                q = std::floor(optionSizedAmount(notionalInForce) / e);
            if (!(q > kQuantityEpsilon)) return;

            OpenPositionDetail row;
            // The id is new on each call, so rows from two calls cannot be matched by it.
            row.id = platform::makeUuid();
            row.side = isLong ? "LONG" : "SHORT";
            row.entry = e;
            row.takeProfit = r.tpTargetPrice;
            row.stopLoss = r.slTargetPrice;
            row.quantity = q;
            // Shows the capital committed, with the option sizing factor divided out; the profit
            // below is on the full share quantity.
            row.notional = e * q / optionSizingFactor_;
            if (price) {
                const double p = *price;
                // A plain price difference before fees, without option pricing even when an option
                // is held: a short from 50 with 10 shares shows 20 at a price of 48.
                row.unrealizedPnL = isLong ? (p - e) * q : (e - p) * q;
                const auto t = r.tpTargetPrice;
                // Progress needs a target on the profitable side of the entry. For a long from
                // 100, a target of 103 qualifies; one at 100 or 99 would give a zero or reversed
                // distance, so progress and label stay unset.
                const bool beyond = t && *t > 0 && (isLong ? *t - e > 0 : e - *t > 0);
                if (p > 0 && e > 0 && beyond) {
                    ExitDistance d = exitDistance(isLong, p, e, *t, q, r.slTargetPrice);
                    row.progressToTP = d.progress;
                    row.exitDistanceLabel = std::move(d.label);
                }
            }
            rows.push_back(std::move(row));
        });
    }
    return rows;
}

// The section's id is the pattern's raw number, so sections of different symbols or granularities
// with the same pattern share it; tell them apart by symbol and granularity too.
PatternDetailSection TradeManager::makePatternDetailSection(std::optional<double> price,
                                                            const QTimeZone& zone) const {
    PatternDetailSection s;
    const auto number = static_cast<int>(signals::rawValue(pattern));
    s.id = number;
    s.symbol = assetSymbol;
    s.granularity = granularity;
    s.patternNumber = number;
    s.totalTrades = totalTrades;
    s.wins = wins;
    s.losses = losses;
    s.winRate = winRateOf(wins, totalTrades);
    s.totalProfit = totalProfit;
    s.totalFees = totalFees;
    s.maxProfit = maxProfit;
    s.maxLoss = maxLoss;
    s.averageDelta = averageDelta;
    s.bullishEntries = bullishTrades;
    s.bearishEntries = bearishTrades;
    s.lastTradeTime = lastTradedTime;
    s.openPositions = makeOpenPositionRows(price);
    // Bounding the count by the list's size keeps the start iterator inside it: 40 outcomes give
    // the last 12, 5 give all 5, in their stored order.
    const std::size_t keep = std::min(actualSLTPs.size(), kRecentOutcomes);
    s.recentOutcomes.assign(actualSLTPs.end() - static_cast<std::ptrdiff_t>(keep),
                            actualSLTPs.end());
    s.liveDetailText = patternSummaryText(zone);
    return s;
}

}  // namespace quillex::engine
