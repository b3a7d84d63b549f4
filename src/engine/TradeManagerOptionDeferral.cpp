// The take profit of an option-hold position waits while the option, valued now, would not
// return more than was paid for it after fees.
#include <algorithm>
#include <cmath>

#include "engine/OptionPricing.h"
#include "engine/TradeFees.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "settings/Formatters.h"
#include "signals/OptionHoldModel.h"

namespace quillex::engine {
namespace {
// Holdings at or below this are treated as empty, and their take profit is not held back.
constexpr double kQuantityEpsilon = 1e-9;
constexpr double kSecondsPerDay = 86400;
constexpr double kDaysPerYear = 365;
}  // namespace

// True lets the take profit close the position. That is also the answer when there is nothing to
// value: no option hold, no record, no positive entry price or no quantity. Otherwise it updates
// optionTakeProfitDeferred, which simulateExit reads on later candles to choose the exit price.
bool TradeManager::optionTakeProfitAllowed(std::string_view id, bool isLong, double price,
                                           double now) {
    if (!optionHoldActive_) return true;
    const PositionBook& book = isLong ? openPositions : openPositionsShort;
    const PositionBook::Record* r = book.find(id);
    if (!r) return true;
    const auto entry = r->positiveEntryPrice();
    if (!entry) return true;
    const double e = *entry;
    const double q = heldQuantity(book, id, e);
    if (!(q > kQuantityEpsilon)) return true;
    const std::optional<double> entryTime =
        r->entryTimestamp ? *r->entryTimestamp : std::optional<double>();

    // The position's notional divided by the sizing factor is what the option cost: 50 shares at
    // 100 with a factor of 5 give 1000.
    const double premium = q * e / optionSizingFactor_;
    const double tenorYears = tenorDays_ / kDaysPerYear;
    const auto fixed = entryVolatilitySmart.value(id);
    const double sigma =
        fixed ? *fixed : signals::effectiveOptionVolatility(volatilitySigma(), assetSymbol);
    const double elapsed = entryTime ? std::max(0.0, (now - *entryTime) / kSecondsPerDay) : 0;
    // Held at zero once the tenor has run out. The years test below then selects intrinsic value,
    // and the log shows 0 days, not a negative number.
    const double daysLeft = std::max(0.0, tenorDays_ - elapsed);
    const OptionKind kind = isLong ? OptionKind::call : OptionKind::put;

    const double p0 =
        tenorYears > 0 && sigma > 0 ? zeroRateOptionPrice(kind, e, e, sigma, tenorYears) : 0;
    double pn = 0;
    if (price > 0) {
        const double years = daysLeft / kDaysPerYear;
        if (years > 0 && sigma > 0)
            pn = zeroRateOptionPrice(kind, price, e, sigma, years);
        else
            pn = std::max(0.0, isLong ? price - e : e - price);
    }
    // Without an entry price for the option there are no contracts and no value, so the premium
    // counts as not earned back.
    const double contracts = p0 > 0 ? premium / p0 : 0;
    const double value = contracts * pn;
    const double net = value - premium - optionSpreadOf(premium, value);
    // Breaking even is not enough. A premium of 1000 at 4 buys 250 contracts; at 4.1 they are
    // worth 1025, and a spread cost of 30 leaves -5, so the exit waits. On success the mark is
    // removed so that it does not outlive the deferral.
    if (net > 0) {
        optionTakeProfitDeferred.erase(id);
        return true;
    }
    // The insert stands first so that the mark is set during replays too, where simulateExit needs
    // it. It yields true just for a new key, which limits the message to one per deferral.
    if (optionTakeProfitDeferred.insert(id) &&
        !platform::cardReplayActive.load(std::memory_order_relaxed)) {
        std::string line = "⏳ TP hit but option underwater (";
        line += settings::formatSignedDollars(net);
        line += ", ";
        platform::appendFixed(line, daysLeft, 0);
        line += "d left) — holding ";
        line += id;
        platform::consoleLog(line);
    }
    return false;
}

}  // namespace quillex::engine
