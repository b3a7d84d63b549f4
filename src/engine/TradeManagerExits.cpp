// Simulated exits of a pattern engine's open positions: minimum hold, time exit, hold until
// profit with its option expiry, take profit and stop loss, and the option take-profit
// deferral. Also the end-of-data close-out and the open positions' valuation.
#include <algorithm>
#include <cmath>

#include "engine/OptionPricing.h"
#include "engine/TradeFees.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"
#include "platform/LocalCalendar.h"
#include "settings/MinimumHold.h"
#include "signals/OptionHoldModel.h"

namespace quillex::engine {
namespace {
// Quantities at or below this count as nothing held, so rounding dust left by partial sells is not
// valued as a position.
constexpr double kQuantityEpsilon = 1e-9;
constexpr double kSecondsPerDay = 86400;
constexpr double kDaysPerYear = 365;

// Entry time plus whole calendar months in the local calendar; the fraction of a second kept.
std::optional<double> addingMonths(double time, std::int64_t months) {
    // Floor rather than truncation keeps the split-off fraction in 0 to 1 for times before the
    // epoch too: -0.25 becomes -1 plus 0.75, and the fraction is added back after the calendar
    // step.
    const double whole = std::floor(time);
    // Written as a negated less-than so that NaN fails as well as infinity and huge values. The
    // cast to a 64-bit integer below is only defined for a finite value in range.
    if (!(std::fabs(whole) < 9e15)) return std::nullopt;
    const auto shifted =
        platform::LocalCalendar::addingMonths(static_cast<std::int64_t>(whole), int(months));
    if (!shifted) return std::nullopt;
    return static_cast<double>(*shifted) + (time - whole);
}

// The stored timestamp is an optional inside an optional. Both an absent field and a field present
// but empty come out as no entry time, and callers then skip time-based rules.
std::optional<double> entryTimeOf(const PositionBook::Record& r) {
    if (r.entryTimestamp && *r.entryTimestamp) return **r.entryTimestamp;
    return std::nullopt;
}
}  // namespace

// Works out the hold end and expiry once per entry time and keeps them in the record, even though
// the record is const here. The returned reference points into that record, so it must not be used
// after the record is erased.
const PositionBook::ExitTimes& TradeManager::exitTimes(const PositionBook::Record& r,
                                                       double entryTime) const {
    // Settings are fixed for the manager's life: only a new entry time asks the calendar.
    PositionBook::ExitTimes& times = r.exitTimes;
    if (times.forEntry && *times.forEntry == entryTime) return times;
    times.forEntry = entryTime;
    times.holdEnd = settings::holdEndDate(settings().minimumHold, entryTime);
    // Zero or negative months mean no expiry at all, not an expiry at the entry moment.
    times.expiry = settings().holdExpiryMonths > 0
                       ? addingMonths(entryTime, settings().holdExpiryMonths)
                       : std::nullopt;
    return times;
}

// Answers false whenever something needed is missing: the record, its entry time, the
// hold-until-profit setting, a positive number of months or a computable date. The expiry moment
// itself already counts as reached.
bool TradeManager::isHoldExpiryReached(std::string_view key, double time, bool isLong) const {
    const PositionBook& book = isLong ? openPositions : openPositionsShort;
    const PositionBook::Record* r = book.find(key);
    if (!r) return false;
    const auto entryTime = entryTimeOf(*r);
    if (!entryTime) return false;
    if (!settings().holdUntilProfit || settings().holdExpiryMonths <= 0) return false;
    const auto& expiry = exitTimes(*r, *entryTime).expiry;
    return expiry && time >= *expiry;
}

void TradeManager::simulateLongExit(std::string_view key, const signals::Candlestick& candle) {
    simulateExit(true, key, candle);
}

void TradeManager::simulateShortExit(std::string_view key, const signals::Candlestick& candle) {
    simulateExit(false, key, candle);
}

// Tests one candle against one position in a fixed order: minimum hold, time exit, hold until
// profit, then stop and target. Each rule either returns, closes, or sets takeProfit, which skips
// the remaining rules and leads to the pricing at the end. The order decides the result when a
// candle satisfies several rules at once.
void TradeManager::simulateExit(bool isLong, std::string_view key, const signals::Candlestick& c) {
    PositionBook& book = isLong ? openPositions : openPositionsShort;
    const PositionBook::Record* r = book.find(key);
    // A position without a target price gets no simulated exit here, not even by time or stop. The
    // price is checked on two levels because the field can be present yet empty.
    if (!r || !r->entryPrice || !*r->entryPrice || !r->tpTargetPrice) return;
    const auto entryTime = entryTimeOf(*r);
    if (!entryTime) return;
    const double tp = *r->tpTargetPrice;
    const std::optional<double> sl = r->slTargetPrice;
    const settings::TradingSettingsSnapshot& s = settings();
    const PositionBook::ExitTimes& times = exitTimes(*r, *entryTime);
    // Comparisons with NaN are false: a NaN level never closes.
    const auto takeProfitHit = [&](double price) { return isLong ? price >= tp : price <= tp; };

    bool takeProfit = false;
    // Before the hold end the stop, the time exit and the expiry below are out of reach. A touched
    // target is the one way on, and then only if the setting permits it. A candle stamped exactly
    // at the hold end is treated normally.
    if (times.holdEnd && c.timestamp < *times.holdEnd) {
        if (!s.minimumHoldAllowsTakeProfit || !takeProfitHit(isLong ? c.high : c.low)) return;
        takeProfit = true;
    }
    // Hold until profit switches the time exit off, since closing after a number of candles could
    // realise a loss. The timeframe check also guards the division below against zero.
    if (!takeProfit && s.timeBasedExitEnabled && !s.holdUntilProfit && timeframeMinutes_ > 0) {
        // Whole timeframes since entry, partial ones dropped. With 5-minute candles, 3599 seconds
        // gives 11 and 3600 gives 12, so a limit of 12 closes on the latter, at that candle's
        // close.
        const double held =
            std::floor((c.timestamp - *entryTime) / (static_cast<double>(timeframeMinutes_) * 60));
        if (held >= static_cast<double>(s.timeExitCandles)) {
            closeSimulated(isLong, key, c.timestamp, c.close, false, "TIME");
            return;
        }
    }
    // This branch never looks at the stop. The position ends at its target or, failing that, at
    // the close of the first candle at or past the expiry. A candle that does both goes to the
    // take-profit path.
    if (!takeProfit && s.holdUntilProfit) {
        if (!takeProfitHit(isLong ? c.high : c.low)) {
            if (s.holdExpiryMonths > 0 && times.expiry && c.timestamp >= *times.expiry)
                closeSimulated(isLong, key, c.timestamp, c.close, true, "EXPIRED");
            return;
        }
        takeProfit = true;
    }
    if (!takeProfit) {
        // A missing, zero or negative stop level means no stop.
        const bool stop = sl && *sl > 0;
        // The open is known to come first within the candle, so a target already met there wins
        // over a stop touched later in the same candle.
        if (takeProfitHit(c.open)) {
            takeProfit = true;
        } else if (stop && (isLong ? *sl >= c.open : c.open >= *sl)) {
            // The price opened beyond the stop, so the fill is the open and not the level: a long
            // with its stop at 95 that opens at 93 closes at 93.
            closeSimulated(isLong, key, c.timestamp, c.open, false, "SL");
            return;
        } else if (stop && (isLong ? *sl >= c.low : c.high >= *sl)) {
            // The range does not tell whether low or high came first, so the stop is tested before
            // the target. A long opening at 100 with stop 95, target 110, low 94 and high 111
            // closes at 95 as a loss.
            closeSimulated(isLong, key, c.timestamp,
                           isLong ? std::min(c.open, *sl) : std::max(c.open, *sl), false, "SL");
            return;
        } else if (takeProfitHit(isLong ? c.high : c.low)) {
            takeProfit = true;
        } else {
            return;
        }
    }

    // A gap past the target fills at the better open: a long with target 110 that opens at 112
    // closes at 112, while one that opens at 108 and rises to 110 closes at 110.
    double price = isLong ? std::max(c.open, tp) : std::min(c.open, tp);
    if (optionHoldActive_) {
        // Once a take profit has been put off, the target level was passed on an earlier candle,
        // so a better close may be used. With target 110, open 108 and close 115 the long is
        // priced at 115 instead of 110.
        if (optionTakeProfitDeferred.contains(key))
            price = isLong ? std::max(c.close, price) : std::min(c.close, price);
        // A refusal leaves the position open for later candles. The expiry must be asked again
        // here, because the hold-until-profit branch above checks it only when the target was not
        // touched.
        if (!optionTakeProfitAllowed(key, isLong, price, c.timestamp)) {
            if (isHoldExpiryReached(key, c.timestamp, isLong))
                closeSimulated(isLong, key, c.timestamp, c.close, true, "EXPIRED");
            return;
        }
    }
    closeSimulated(isLong, key, c.timestamp, price, false, "TP");
}

// Common end of the simulated exits. The deployed capital is read and recorded before the closing
// call and the erasures, while the record still holds the position's figures.
void TradeManager::closeSimulated(bool isLong, std::string_view key, double time, double price,
                                  bool expired, std::string_view reason) {
    const double notional = deployedCapitalOfPosition(key, isLong);
    recordBacktestCloseCapital(key, time, notional);
    if (isLong)
        completeCloseTrade(key, true, time, true, expired, price, true);
    else
        completeCloseShortTrade(key, true, time, true, expired, price, true);
    // The stop goes first: while the entry time is there the record (and the key) stays.
    PositionBook& book = isLong ? openPositions : openPositionsShort;
    book.erase<&PositionBook::Record::slTargetPrice>(key);
    book.erase<&PositionBook::Record::entryTimestamp>(key);
    if (!platform::cardReplayActive.load(std::memory_order_relaxed))
        platform::consoleLogWith({"", "\n"},
                                 isLong ? "🧪 Sim LONG closed (" : "🧪 Sim SHORT closed (",
                                 reason, ") @ ", price);
}

// Closes what is still open when a replay runs out of candles, longs before shorts. The keys are
// gathered first because closeSimulated erases book fields, which would disturb a walk over the
// live list.
void TradeManager::flattenAtEndOfData(double time, double price) {
    if (!isBacktestMode) return;
    for (const bool isLong : {true, false}) {
        // The end of the data, once per replay: the key list may be copied.
        const std::vector<std::string> keys =
            (isLong ? openPositions : openPositionsShort).listedKeys();
        for (const std::string& key : keys) {
            const bool expired = isHoldExpiryReached(key, time, isLong);
            closeSimulated(isLong, key, time, price, expired, expired ? "EXPIRED" : "EOD");
        }
    }
}

// Gives 0 both for a record without an entry price and for dust, so callers can test for a
// quantity above 0. A NaN quantity fails the comparison and also gives 0.
double TradeManager::heldEntryQuantity(const PositionBook& book,
                                       const PositionBook::Record& r) const {
    if (!r.entryPrice || !*r.entryPrice) return 0;
    const double q = heldQuantity(book, r.key, **r.entryPrice);
    return q > kQuantityEpsilon ? q : 0;
}

// Without option hold the result is the plain price difference, with the sign turned for shorts:
// entry 100, mark 90 and quantity 5 give a short 50. Fees are not taken off here.
double TradeManager::heldPositionPnL(std::string_view key, bool isLong, double time,
                                     double entryPrice, double quantity, double markPrice) const {
    if (optionHoldActive_) return optionHoldPnL(key, isLong, time, entryPrice, quantity, markPrice);
    return (isLong ? markPrice - entryPrice : entryPrice - markPrice) * quantity;
}

double TradeManager::openPositionsUnrealizedPnL(double time, double markPrice) const {
    double total = 0;
    forEachListedPosition(
        [&](const PositionBook::Record& r, bool isLong, double entry, double quantity) {
            if (quantity > 0)
                total += heldPositionPnL(r.key, isLong, time, entry, quantity, markPrice);
        });
    return total;
}

// Covers the entry side alone, charged on entry price times quantity. openPositionsUnrealizedPnL
// leaves these fees out of its plain price result, so the two sums stay separate.
double TradeManager::openPositionsEntryFees() const {
    double total = 0;
    forEachListedPosition([&](const PositionBook::Record&, bool, double entry, double quantity) {
        if (quantity > 0) total += entryFeeOf(entry * quantity);
    });
    return total;
}

// Values the position as an at-the-money option bought at entry, a call for a long and a put for a
// short. The premium buys premium / atEntry units, which are repriced at the mark. A premium of
// 1000 at an entry value of 4 is 250 units; at 6 they are worth 1500, a gain of 500 before the
// spread cost.
double TradeManager::optionHoldPnL(std::string_view key, bool isLong, double time,
                                   double entryPrice, double quantity, double markPrice) const {
    const double premium = quantity * entryPrice / optionSizingFactor_;
    // A volatility stored for this key takes precedence over the current estimate, so the entry
    // value does not drift as the estimate moves.
    const auto fixed = entryVolatilitySmart.value(key);
    const double sigma =
        fixed ? *fixed : signals::effectiveOptionVolatility(volatilitySigma(), assetSymbol);
    const PositionBook::Record* r = (isLong ? openPositions : openPositionsShort).find(key);
    const auto entryTime = r ? entryTimeOf(*r) : std::nullopt;
    // A time before the entry counts as no time elapsed, and an unknown entry time leaves the full
    // tenor.
    const double elapsed = entryTime ? std::max(0.0, (time - *entryTime) / kSecondsPerDay) : 0;
    const double t0 = tenorDays_ / kDaysPerYear;
    const double t = (tenorDays_ - elapsed) / kDaysPerYear;
    const OptionKind kind = isLong ? OptionKind::call : OptionKind::put;
    const double atEntry = entryPrice > 0 && t0 > 0 && sigma > 0
                               ? zeroRateOptionPrice(kind, entryPrice, entryPrice, sigma, t0)
                               : 0;
    double now = 0;
    if (markPrice > 0 && entryPrice > 0) {
        // At or past the end of the tenor t is zero or negative and the pricing formula does not
        // apply, so the option is worth its intrinsic value, never below zero.
        if (t > 0 && sigma > 0)
            now = zeroRateOptionPrice(kind, markPrice, entryPrice, sigma, t);
        else
            now = std::max(isLong ? markPrice - entryPrice : entryPrice - markPrice, 0.0);
    }
    // With no usable entry value no units can be derived. The value is then 0 and the result is
    // the loss of the whole premium plus the spread cost.
    const double shares = atEntry > 0 ? premium / atEntry : 0;
    const double value = shares * now;
    return value - premium - optionSpreadOf(premium, value);
}

}  // namespace quillex::engine
