// The card's status texts, chart levels and deployed-capital line, and its detail report.
#include <algorithm>
#include <cmath>

#include "engine/BotStarter.h"
#include "engine/ExitDistanceText.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"
#include "session/DeployedCapitalStore.h"
#include "settings/Formatters.h"
#include "settings/SettingsSummary.h"

namespace quillex::engine {
namespace {
// A held quantity at or below this counts as nothing left, so the position gets no exit row.
constexpr double kQuantityEpsilon = 1e-9;

// Flattens the book's double optional: a timestamp that is absent and one that is present without
// a value both come out empty.
std::optional<double> valueOf(const std::optional<std::optional<double>>& v) {
    return v && *v ? std::optional<double>(**v) : std::nullopt;
}
}  // namespace

// Gathers everything in one pass over the managers and publishes nothing itself. It also changes
// the managers through the clean-up calls, so refreshCardStatus holds the replay lock around it.
// Without a usable price the counts, levels and deployed sum are still filled; only unrealized
// profit, underWater and exitRows stay at their defaults.
BotStarter::CardStatusValues BotStarter::computeCardStatus(std::optional<double> price,
                                                           double valuationTime) {
    CardStatusValues v;
    const bool usable = price && *price > 0;
    std::int64_t longCount = 0;
    std::int64_t shortCount = 0;
    std::vector<std::string> keys;
    for (const auto& m : tradeManagers_) {
        // Runs before the books are read, so the sums and counts below see what it leaves.
        m->dropUnusablePositions();
        if (!m->isBacktestMode) {
            for (const bool isLong : {true, false}) {
                const PositionBook& book = isLong ? m->openPositions : m->openPositionsShort;
                keys.clear();
                // Keys are copied first because the correction works on the manager that owns this
                // book; a change to the records during forEachListed could invalidate the walk.
                book.forEachListed([&](const PositionBook::Record& r) { keys.push_back(r.key); });
                for (const auto& key : keys) m->correctInflatedQuantity(key, isLong);
            }
        }
        v.deployed += m->deployedNotional();
        if (usable) v.unrealized += m->openPositionsUnrealizedPnL(valuationTime, *price);

        for (const bool isLong : {true, false}) {
            const PositionBook& book = isLong ? m->openPositions : m->openPositionsShort;
            book.forEachListed([&](const PositionBook::Record& r) {
                // A listed key can lack a positive entry price. It is then skipped whole: no
                // count, no side, no chart level.
                const auto entry = r.positiveEntryPrice();
                if (!entry) return;
                const std::optional<double> tp = r.tpTargetPrice;
                const std::optional<double> sl = r.slTargetPrice;
                const std::optional<double> entryTime = valueOf(r.entryTimestamp);
                ++v.openCount;
                ++(isLong ? longCount : shortCount);
                // Levels go in as entry, take profit, stop loss for each position. Keep the order
                // stable: publishCardStatus compares the whole vector to decide whether the chart
                // changed.
                v.levels.push_back({r.key, CardChartLevel::Kind::entry, *entry, isLong, entryTime});
                if (tp && *tp > 0) {
                    v.levels.push_back(
                        {r.key, CardChartLevel::Kind::takeProfit, *tp, isLong, entryTime});
                    v.takeProfitPrices.push_back(*tp);
                }
                if (sl && *sl > 0)
                    v.levels.push_back(
                        {r.key, CardChartLevel::Kind::stopLoss, *sl, isLong, entryTime});
                // Leaves only this record's callback; the walk goes on to the next position.
                if (!usable) return;
                const double p = *price;
                // A price exactly at entry is not under water: a long from 100 counts at 99.99 but
                // not at 100.
                if (isLong ? p < *entry : p > *entry) ++v.underWater;
                const double q = m->heldQuantity(book, r.key, *entry);
                // exitDistance divides by the gap between entry and target, so that gap must be
                // positive. A long with entry and target both at 100 gets no exit row, though its
                // target is still in takeProfitPrices.
                const bool beyond = tp && *tp > 0 && (isLong ? *tp - *entry : *entry - *tp) > 0;
                if (q > kQuantityEpsilon && beyond) {
                    ExitDistance d = exitDistance(isLong, p, *entry, *tp, q, sl);
                    v.exitRows.push_back(
                        {d.progress, d.dollarsToTP, d.dollarsToSL, std::move(d.label)});
                }
            });
        }
    }
    if (longCount > 0 && shortCount > 0)
        v.side = OpenPositionSide::mixed;
    else if (longCount > 0)
        v.side = OpenPositionSide::long_;
    else if (shortCount > 0)
        v.side = OpenPositionSide::short_;
    v.bankrollCash = cardBankrollCashUSD();
    v.tradeNotional = baseTradeNotionalInForce();
    return v;
}

// Publishing happens on the main thread only. From another thread the values travel with the
// posted call, and the QPointer turns it into a no-op if the card is destroyed before it runs.
void BotStarter::postCardStatus(CardStatusValues values) {
    if (platform::isMainThread()) {
        publishCardStatus(values);
        return;
    }
    platform::postToMain([card = QPointer<BotStarter>(this), values = std::move(values)] {
        if (card) card->publishCardStatus(values);
    });
}

// With useCachedPrice the price argument is ignored, even when no price is cached; the status is
// then worked out unpriced. Without a valuationTime, the service clock's time in Unix seconds is
// used.
void BotStarter::refreshCardStatus(double price, bool useCachedPrice,
                                   std::optional<double> valuationTime) {
    const std::optional<double> p = useCachedPrice ? cachedLatestPrice : std::optional(price);
    const double time =
        valuationTime
            ? *valuationTime
            : std::chrono::duration<double>(services().clockNow().now().time_since_epoch()).count();
    CardStatusValues values;
    {
        // The lock covers the computation alone. On the main thread postCardStatus publishes at
        // once, and its setters should not run while a replay is kept waiting.
        std::lock_guard lock(replayStepLock_);
        values = computeCardStatus(p, time);
    }
    postCardStatus(std::move(values));
}

void BotStarter::publishCardStatus(const CardStatusValues& v) {
    setOpenPositionSide(v.side);
    // A missing level list counts as an empty one, and equal levels keep the existing shared
    // vector, so an unchanged refresh does not set the chart levels again.
    if (!chartLevels_ ? !v.levels.empty() : *chartLevels_ != v.levels)
        setChartLevels(std::make_shared<const std::vector<CardChartLevel>>(v.levels));

    std::string hold;
    // Under-water positions take precedence: three open with one under water reads "HOLD ×1", not
    // "OPEN ×3".
    if (v.underWater >= 1)
        hold = "HOLD ×" + std::to_string(v.underWater);
    else if (v.openCount >= 1)
        hold = "OPEN ×" + std::to_string(v.openCount);
    setTpTargetSummary(tpTargetText(v.takeProfitPrices));
    setExitDistanceSummary(signals::ExitDistanceSnapshot::nearestSummary(v.exitRows));

    std::string deployed;
    // Open positions win over the folded state, which wins over the plain cash line. With nothing
    // open and no bankroll cash the text is empty.
    if (v.openCount >= 1) {
        deployed = "Deployed ~" + settings::formatWholeDollars(v.deployed) + " · " +
                   settings::formatWholeNumber(v.openCount) + " open";
        if (v.bankrollCash) deployed += " · cash ~" + settings::formatWholeDollars(*v.bankrollCash);
    } else if (isCardFolded_ && v.bankrollCash) {
        const double n = v.tradeNotional;
        // Casting a non-finite double to an integer is undefined, so it becomes 0 first. The cast
        // drops the fraction: 250.9 shows as $250.
        const auto whole = std::isfinite(n) ? static_cast<std::int64_t>(n) : std::int64_t{0};
        deployed = "FOLDED · cash ~" + settings::formatWholeDollars(*v.bankrollCash) + " < $" +
                   std::to_string(whole) + "/trade";
    } else if (v.bankrollCash) {
        deployed = "Cash ~" + settings::formatWholeDollars(*v.bankrollCash) + " / ~" +
                   settings::formatWholeDollars(static_cast<double>(settings_->perCardBankrollUSD));
    }
    setDeployedSummary(deployed);
    // Needs no bankroll cash, unlike the folded deployed text. hold is still empty here because
    // nothing is open.
    if (isCardFolded_ && v.openCount == 0) hold = "FOLDED";
    setHoldSummary(hold);
    updateCardExposureLine(v.deployed, v.openCount, v.unrealized);
}

void BotStarter::updateCardExposureLine(double deployed, std::int64_t openCount,
                                        double unrealized) {
    services().deployedCapitalStore().updateCardLine(assetSymbol_, granularity_, deployed,
                                                     static_cast<int>(openCount), unrealized);
}

// Mixes two sources: the summary texts are copied as last published, while totals and pattern
// sections are read from the managers now, so the two can differ until the next refresh.
BotCardDetailReport BotStarter::makeDetailReport(double sessionProfit,
                                                 const QTimeZone& zone) const {
    BotCardDetailReport r;
    r.symbol = assetSymbol_;
    r.granularity = granularity_;
    double price = 0;
    // The price is kept as text; when it is empty or does not parse, the report's price stays
    // unset.
    if (!currentPrice_.empty() && platform::parseDouble(currentPrice_, price))
        r.currentPrice = price;
    r.tradingMode = settings::settingsSummaryLine(services().settingsNow());
    r.sessionPL = sessionProfit;
    r.indicators = indicators_;
    r.holdSummary = holdSummary_;
    r.deployedSummary = deployedSummary_;
    r.tpTargetSummary = tpTargetSummary_;
    r.exitDistanceSummary = exitDistanceSummary_;
    r.backtestSummary = backtestSummary_;
    r.figuresRun = detailFiguresRun_;
    {
        // A running replay steps these managers: read them between its candles.
        std::lock_guard lock(replayStepLock_);
        for (const auto& m : tradeManagers_) {
            r.totalTrades += m->totalTrades;
            r.totalWins += m->wins;
            r.totalLosses += m->losses;
            r.combinedProfit += m->totalProfit;
            // Counts every listed key, including one without a positive entry price that
            // computeCardStatus leaves out.
            r.openPositionCount += static_cast<std::int64_t>(m->openPositions.listedCount() +
                                                             m->openPositionsShort.listedCount());
            r.deployedNotional += m->deployedNotional();
            PatternDetailSection section = m->makePatternDetailSection(r.currentPrice, zone);
            // A manager with no trades, positions or outcomes gets no section, but its figures are
            // already in the totals above.
            if (section.totalTrades > 0 || !section.openPositions.empty() ||
                !section.recentOutcomes.empty())
                r.patternSections.push_back(std::move(section));
        }
    }
    // Stable, so sections with the same pattern number keep the order of their managers.
    std::stable_sort(r.patternSections.begin(), r.patternSections.end(),
                     [](const PatternDetailSection& a, const PatternDetailSection& b) {
                         return a.patternNumber < b.patternNumber;
                     });
    return r;
}

}  // namespace quillex::engine
