/*
 * Keeps a manager's trade sizing and open-position figures in step with its two position books.
 * The constructor derives the capital settings, sizing factor and scale-in table from an immutable
 * settings value, and later calls read those. Entry size runs from tradeNotionalInForce through
 * the multiplier for the card's open count, and heldQuantity falls back on the same notional when
 * a record stores no usable quantity. After a book change positionsChanged must run: it refreshes
 * the atomics and passes the change in count to the card.
 */
#include "engine/TradeManager.h"

#include <cmath>

#include "engine/BotStarter.h"
#include "engine/CardEngineRegistry.h"
#include "engine/EngineServices.h"
#include "engine/OptionPricing.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "settings/BacktestCompoundingState.h"
#include "settings/ProductIdentity.h"
#include "signals/OptionHoldModel.h"
#include "signals/Timeframes.h"

namespace quillex::engine {
namespace {
// At or below this a quantity counts as nothing held, which absorbs floating-point remainders.
constexpr double kQuantityEpsilon = 1e-9;
constexpr std::int64_t kLiveGatewayPort = 4001;
constexpr const char* kGatewayPortKey = "ibkr_gatewayPort";
}  // namespace

settings::CapitalSettings capitalSettingsOf(const settings::TradingSettingsSnapshot& s) {
    settings::CapitalSettings c;
    c.holdUntilProfit = s.holdUntilProfit;
    c.holdExpiryMonths = s.holdExpiryMonths;
    c.compoundingPeriodSet =
        s.backtestCompoundingPeriod != settings::BacktestCompoundingPeriod::off;
    c.tradeNotionalUSD = s.tradeNotionalUSD;
    c.scaleInStepPercent = s.scaleInStepPercent;
    c.capitalLimitEnabled = s.capitalLimitEnabled;
    c.restrictToBrokerCashEnabled = s.restrictToBrokerCashEnabled;
    c.capitalLimitUSD = s.capitalLimitUSD;
    return c;
}

// Members initialise in the order the class declares them, so settings_ is ready before
// capitalSettings_ and the option figures read it. The timeframe parameter has been moved from by
// then, hence the use of granularity. Null settings become a default value, so settings_ is never
// null here.
TradeManager::TradeManager(std::string symbol, std::string timeframe, signals::Pattern p,
                           double stopLossBase, double takeProfitBase, SettingsRef settingsValue,
                           BotStarter* owner)
    : granularity(std::move(timeframe)),
      assetSymbol(std::move(symbol)),
      pattern(p),
      stopLoss(stopLossBase),
      takeProfit(takeProfitBase),
      settings_(settingsValue ? std::move(settingsValue)
                              : std::make_shared<const settings::TradingSettingsSnapshot>()),
      capitalSettings_(capitalSettingsOf(*settings_)),
      optionHoldActive_(
          settings::isOptionHoldSimulationActive(capitalSettings_, settings::isQuillexApp())),
      optionSizingFactor_(
          signals::optionSizingFactor(optionHoldActive_, settings_->holdExpiryMonths)),
      timeframeMinutes_(signals::timeframeMinutes(granularity)),
      tenorDays_(settings::isQuillexApp() ? optionTenorDays(settings_->holdExpiryMonths) : 0),
      card_(owner) {
    for (std::size_t n = 0; n < scaleInByCount_.size(); ++n)
        scaleInByCount_[n] =
            settings::scaleInMultiplier(capitalSettings_, static_cast<std::int64_t>(n));
    // Made in the body, once card_ is set, because the key reads the gateway port through
    // services().
    snapshotKey_ = makeSnapshotKey();
}

BotStarter& TradeManager::card() const {
    if (card_) return *card_;
    return botStarterFor(assetSymbol, granularity);
}

const EngineServices& TradeManager::services() const {
    return card_ ? card_->services() : EngineServices::application();
}

void TradeManager::attachToCard(BotStarter* owner) {
    card_ = owner;
}

std::string TradeManager::makeSnapshotKey() const {
    std::string key = "patternBot_snapshot_";
    key += assetSymbol;
    key += '_';
    key += granularity;
    key += '_';
    key += std::to_string(signals::rawValue(pattern));
    if (services().defaultsStore().integer(kGatewayPortKey) == kLiveGatewayPort) key += "_live";
    return key;
}

void TradeManager::resetForBacktest() {
    // Set before the books are cleared, so a dropUnusablePositions call that starts later returns
    // at once.
    isBacktestMode = true;
    openPositions.clear();
    openPositionsShort.clear();
    totalProfit = 0;
    totalFees = 0;
    wins = 0;
    losses = 0;
    totalTrades = 0;
    candlesRead = 0;
    totalDelta = 0;
    averageDelta = 0;
    positionSize = 0;
    capitalPerTrade = 0;
    lastTradedTime.reset();
    tradeDateLedger.reset();
    lastSnapshot.clear();
    snapshotFigures_.reset();
    snapshotKey_ = makeSnapshotKey();
    // With both books empty the count becomes 0, which also takes this manager's former positions
    // off the card's count.
    positionsChanged();
}

double TradeManager::tradeNotionalInForce() const {
    const bool replay = platform::cardReplayActive.load(std::memory_order_relaxed);
    settings::CompoundingFigures compounding;
    // The shared compounding state is read only during a replay with a period set; otherwise the
    // default figures are passed on.
    if (replay && capitalSettings_.compoundingPeriodSet) {
        const auto& state = settings::BacktestCompoundingState::shared();
        compounding.runActive = state.runActive.load(std::memory_order_relaxed);
        compounding.tradeNotionalUSD = state.tradeNotionalUSD.load(std::memory_order_relaxed);
        compounding.capitalLimitUSD = state.capitalLimitUSD.load(std::memory_order_relaxed);
    }
    return settings::currentTradeNotionalUSD(capitalSettings_, replay, compounding).value;
}

double TradeManager::heldQuantity(const PositionBook& book, std::string_view key,
                                  double price) const {
    // A stored quantity wins. Without one the size is estimated in whole shares: a notional of
    // 1,000 at factor 2.5 and price 300 gives floor(2500 / 300) = 8. A price above the sized
    // amount, or one that is not positive, gives 0.
    if (const auto* r = book.find(key); r && r->quantity && *r->quantity > kQuantityEpsilon)
        return *r->quantity;
    if (price > 0) {
        const double n = tradeNotionalInForce();
        if (n > 0) return std::floor(optionSizedAmount(n) / price);
    }
    return 0;
}

double TradeManager::positionQuantity(std::string_view key, bool isLong, double price) const {
    return heldQuantity(isLong ? openPositions : openPositionsShort, key, price);
}

void TradeManager::dropUnusablePositions() {
    // A replay owns the book: a refresh must not change it under the replay.
    if (isBacktestMode) return;
    for (PositionBook* book : {&openPositions, &openPositionsShort}) {
        book->unlistUnless([&](const PositionBook::Record& r) {
            // A record with no stored quantity stays listed as long as the estimate at its entry
            // price gives at least one share.
            const auto e = r.positiveEntryPrice();
            return e && heldQuantity(*book, r.key, *e) > kQuantityEpsilon;
        });
    }
    positionsChanged();
}

double TradeManager::deployedNotional() const {
    double total = 0;
    for (const PositionBook* book : {&openPositions, &openPositionsShort}) {
        book->forEachListed([&](const PositionBook::Record& r) {
            const auto e = r.positiveEntryPrice();
            if (!e) return;
            const double q = heldQuantity(*book, r.key, *e);
            // Dividing by the sizing factor turns share value back into the dollars committed: 8
            // shares at 300 with factor 2.5 count as 960, not 2,400.
            if (q > kQuantityEpsilon) total += *e * q / optionSizingFactor_;
        });
    }
    return total;
}

std::int64_t TradeManager::countUsableListed() const {
    std::int64_t count = 0;
    for (const PositionBook* book : {&openPositions, &openPositionsShort})
        book->forEachListed([&](const PositionBook::Record& r) {
            // Only the entry price is checked, so a position whose quantity comes out as 0 is
            // counted here yet adds nothing to deployedNotional.
            if (r.positiveEntryPrice()) ++count;
        });
    return count;
}

void TradeManager::positionsChanged() {
    const std::int64_t count = countUsableListed();
    const std::int64_t before = bookOpenCount_.exchange(count, std::memory_order_relaxed);
    bookDeployed_.store(deployedNotional(), std::memory_order_relaxed);
    // The card's counter receives the difference, not the count, so other contributions to it are
    // kept: going from 2 to 3 adds 1. Calling this again without a book change adds nothing.
    if (card_ && count != before) card_->openCount_.fetch_add(count - before);
}

std::int64_t TradeManager::cardOpenCount() const {
    // An attached replay closure takes precedence over the card's own counter.
    if (backtestCardOpenCount) return backtestCardOpenCount();
    return card().openPositionCount();
}

double TradeManager::scaleInMultiplier(std::int64_t openCount) const {
    // The table covers counts 0 to 15. Others are worked out directly, and the lower bound keeps a
    // negative count from becoming a huge index in the cast.
    if (openCount >= 0 && openCount < static_cast<std::int64_t>(scaleInByCount_.size()))
        return scaleInByCount_[static_cast<std::size_t>(openCount)];
    return settings::scaleInMultiplier(capitalSettings_, openCount);
}

double TradeManager::entryNotionalUSD() const {
    return tradeNotionalInForce() * scaleInMultiplier(cardOpenCount());
}

}  // namespace quillex::engine
