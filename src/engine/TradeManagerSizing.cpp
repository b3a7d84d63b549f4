// Position sizing and the capital check of a pattern engine.
#include <algorithm>
#include <cmath>

#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "engine/BotStarter.h"
#include "engine/EngineServices.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"

namespace quillex::engine {
namespace {
constexpr double kQuantityEpsilon = 1e-9;
// A position worth up to 35 % more than the largest scale-in entry is left alone.
constexpr double kInflationTolerance = 1.35;

// Converting a non-finite or out-of-range double to an integer is undefined, so those give 0.
// Other values lose their fraction towards zero: 12.9 gives 12 and -12.9 gives -12. Used for log
// text.
long long wholeNumber(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return 0;
    return static_cast<long long>(std::trunc(x));
}
}  // namespace

// Cuts back a live quantity whose worth at entry is too large for the configured trade size. With
// a notional of 1000, a multiplier of 1 and an entry at 50, 30 shares are worth 1500 and exceed
// the 1350 allowed; 27 shares would be left alone.
void TradeManager::correctInflatedQuantity(std::string_view key, bool isLong) {
    // A replay owns the book: a status refresh must not resize its positions mid-replay.
    if (isBacktestMode) return;
    PositionBook& book = isLong ? openPositions : openPositionsShort;
    PositionBook::Record* r = book.find(key);
    if (!r) return;
    const auto e = r->positiveEntryPrice();
    if (!e) return;
    if (!r->quantity || *r->quantity <= kQuantityEpsilon) return;
    const double q = *r->quantity;
    const double n = tradeNotionalInForce();
    // The multiplier is taken for the last entry that the card can hold, with one position fewer
    // already open, so a legitimately scaled-in entry is not mistaken for an inflated one. The
    // floor at 0 covers a maximum of zero.
    const double m =
        scaleInMultiplier(std::max<std::int64_t>(settings().maxOpenPositionsPerCard - 1, 0));
    if (*e * q <= n * m * kInflationTolerance) return;
    if (n <= 0) return;
    const double corrected = std::floor(optionSizedAmount(n) / *e);
    // The correction only ever shrinks. When the amount does not buy one whole share the floor
    // gives 0, and the position keeps its quantity instead of being emptied.
    if (corrected <= kQuantityEpsilon || q <= corrected) return;
    platform::consoleLogWith({"", "\n"}, "⚠️ Corrected inflated ", assetSymbol, " ",
                             granularity, " qty ", wholeNumber(q), "→", wholeNumber(corrected),
                             " (was ~$", wholeNumber(*e * q), ", symbol-lot sync bug)");
    r->quantity = corrected;
    positionsChanged();
}

// Adds the new entry to what this card and the other cards have deployed and compares the sum with
// the cap. Reaching the cap exactly is allowed: with 3000 own, 5000 elsewhere and a cap of 10000,
// an entry of 2000 fits and 2001 does not.
bool TradeManager::wouldExceedCapitalLimit(std::optional<double> time) const {
    if (!capitalSettings_.capitalLimitEnabled) return false;
    // Run All's pass 1 maps every opening; pass 2 applies the cap to the whole portfolio.
    if (platform::pass1CaptureActive.load(std::memory_order_relaxed)) return false;
    // The other cards' capital is looked up by time and card id, so without either one no limit is
    // applied.
    if (!time || !backtestCardId) return false;
    const double amount = entryNotionalUSD();
    // The card-wide total is preferred when a source for it is set; otherwise this manager's own
    // deployed capital stands in.
    const double own = backtestCardDeployedTotal ? backtestCardDeployedTotal() : deployedNotional();
    const double others = services().tracker().otherCardsOpenNotional(*time, *backtestCardId);
    const double deployed = own + others;
    double cap = static_cast<double>(capitalSettings_.capitalLimitUSD);
    // In a compounding replay the cap depends on the moment of the entry, so the fixed setting is
    // replaced. The service's own function takes precedence over the compounding state.
    if (platform::cardReplayActive.load(std::memory_order_relaxed) &&
        capitalSettings_.compoundingPeriodSet) {
        const auto& limitAt = services().compoundingCapitalLimitAt;
        cap = limitAt ? limitAt(*time)
                      : services().compoundingState().capitalLimitAt(settings(), *time);
    }
    return amount + deployed > cap;
}

void TradeManager::logScaleIn(double amount) const {
    const std::int64_t step = settings().scaleInStepPercent;
    if (platform::cardReplayActive.load(std::memory_order_relaxed)) return;
    const std::int64_t count = cardOpenCount();
    // The first position is no scale-in, so at least one must already be open. The entry being
    // logged is not yet counted: with two open the line says trade #3.
    if (count < 1 || step <= 0) return;
    platform::consoleLogWith({"", "\n"}, "📈 Scale-in: trade #", count + 1, " on ", assetSymbol, " ",
                             granularity, " — $", wholeNumber(std::round(amount)), " (+", step,
                             "% per step)");
}

}  // namespace quillex::engine
