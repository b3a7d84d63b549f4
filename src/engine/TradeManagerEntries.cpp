// The backtest entries of a pattern engine: sizing in whole shares, the bracket levels, the
// position's id, its records for the portfolio passes and the entry's fee.
#include <cassert>
#include <chrono>
#include <cmath>

#include "capital/BacktestPositionRegistry.h"
#include "engine/BotStarter.h"
#include "engine/EngineServices.h"
#include "engine/TradeManager.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "signals/OptionHoldModel.h"

namespace quillex::engine {
namespace {
constexpr double kQuantityEpsilon = 1e-9;
// A split factor this close to 1 is treated as no split, so floating-point noise does not alter
// the share rounding.
constexpr double kSplitEpsilon = 1e-9;

bool consoleSilent() {
    return platform::cardReplayActive.load(std::memory_order_relaxed);
}

// Whole seconds toward zero; a time an int64 cannot hold keeps its decimal text.
void appendWholeSeconds(std::string& out, double time) {
    // The bounds lie just inside the int64 range, since converting a double beyond it is undefined
    // behaviour. A NaN fails both comparisons and takes the decimal path as well.
    const double whole = std::trunc(time);
    if (whole >= -9.2e18 && whole <= 9.2e18)
        platform::appendInteger(out, static_cast<std::int64_t>(whole));
    else
        platform::appendFixed(out, whole, 0);
}

// The amount as a whole number (toward zero); "nan" or "inf" when it is not finite.
std::string wholeAmountText(double amount) {
    if (!std::isfinite(amount) || std::fabs(amount) >= 9.2e18)
        return platform::fixedText(amount, 0);
    return platform::integerText(static_cast<std::int64_t>(std::trunc(amount)));
}
}  // namespace

double TradeManager::replaySplitFactor(double time) const {
    return services().splitFactor(assetSymbol, time);
}

bool TradeManager::enterLong(double price) {
    const double delta = tradingLogicBull.averageDeltaOfPatternBull;
    const double t = settings().longTakeProfitBase * delta;
    const double s = settings().longStopLossBase * delta;
    platform::consoleLogWith({"", "\n"}, "🧾 BUY ORDER: Entry at ", price, ", TP delta: ", t,
                             ", SL delta: ", s, " AvgDelta: ", delta);
    if (!isBacktestMode) {
        // Outside a replay a bracket order would go to a broker, and none is configured.
        platform::consoleLog("❌ No order executor configured — cannot place bracket");
        return false;
    }
    return openSimulatedLong(price, t, s);
}

bool TradeManager::enterShort(double price) {
    const double delta = tradingLogicBear.averageDeltaOfPatternBear;
    const double t = settings().shortTakeProfitBase * delta;
    const double s = settings().shortStopLossBase * delta;
    platform::consoleLogWith({"", "\n"}, "🧾 SHORT ORDER: Entry at ", price, ", TP delta: ", t,
                             ", SL delta: ", s, " AvgDelta: ", delta);
    if (!isBacktestMode) {
        platform::consoleLog("❌ No order executor configured — cannot place bracket");
        return false;
    }
    return openSimulatedShort(price, t, s);
}

bool TradeManager::openSimulatedLong(double price, double takeProfitFraction,
                                     double stopLossFraction) {
    return openSimulated(true, price, takeProfitFraction, stopLossFraction);
}

bool TradeManager::openSimulatedShort(double price, double takeProfitFraction,
                                      double stopLossFraction) {
    return openSimulated(false, price, takeProfitFraction, stopLossFraction);
}

// Sizes the position, stores it, records it for the portfolio passes and then books cost and fee.
// It returns false when no whole share fits, with no position opened and the card's premium
// credited back.
bool TradeManager::openSimulated(bool isLong, double price, double t, double s) {
    const std::string_view side = isLong ? kLongSide : kShortSide;
    const double amount = entryNotionalUSD();
    double entryTime = 0;
    // The last traded time is preferred to the clock, so a replay gives the same entry times, and
    // with them the same position ids, on each run.
    if (lastTradedTime) {
        entryTime = *lastTradedTime;
    } else {
        const auto now = services().clockNow().now().time_since_epoch();
        entryTime = std::chrono::duration<double>(now).count();
    }
    assert(std::isfinite(entryTime) && "entry times are candle times");

    double q = 0;
    if (price > 0 && amount > 0) {
        // Rounds in the shares that existed at the time. With an adjusted price of 25, a factor of
        // 4 and a sized amount of 1050, the real price was 100: 10 shares fit, which are 40
        // adjusted ones. Rounding at 25 would give 42, a size nobody could have bought.
        const double f = replaySplitFactor(entryTime);
        const double sized = optionSizedAmount(amount);
        // Whole shares at the price the stock had before later splits, in adjusted shares.
        if (f > 0 && std::fabs(f - 1) > kSplitEpsilon)
            q = std::floor(sized / (price * f)) * f;
        else
            q = std::floor(sized / price);
    }
    // Reached when the price or amount is not positive, or one share costs more than the sized
    // amount. The refund returns the entry notional, since no position will exist to settle it
    // later.
    if (!(q > kQuantityEpsilon)) {
        refundCardPremium();
        logEntrySkip(side, entryTime, price, amount);
        return false;
    }

    logScaleIn(amount);
    positionSize = q;
    const double cost = price * q;
    // The actual cost replaces the requested amount: a sized amount of 1000 at 300 buys 3 shares
    // for 900. It has to be set before the booking below, which takes capitalPerTrade from capital
    // and charges the fee on it.
    capitalPerTrade = cost;
    // For an entry at 200 with fractions 0.03 and 0.02, a long gets target 206 and stop 196, a
    // short 194 and 204. With holdUntilProfit the stop is stored as 0 on both sides.
    const double stop = settings().holdUntilProfit ? 0 : (isLong ? 1 - s : 1 + s) * price;
    const double target = (isLong ? 1 + t : 1 - t) * price;
    PositionBook& book = isLong ? openPositions : openPositionsShort;
    PositionBook::Record& r = book.listOwned(simulatedPositionId(entryTime));
    // The id is the record's own key: nothing below adds to or removes from the book.
    const std::string_view id = r.key;
    // The price must be in the record before the booking step, because bookEnteredShortTrade()
    // looks it up and books nothing without it.
    r.entryPrice = std::optional<double>(price);
    r.quantity = q;
    r.tpTargetPrice = target;
    r.slTargetPrice = stop;
    r.entryTimestamp = std::optional<double>(entryTime);
    positionsChanged();
    recordEntryVolatility(id);
    // The portfolio passes get the cost without the option sizing factor, the same measure
    // deployedCapitalOfPosition() reports; the registry entry below keeps both figures.
    recordBacktestOpenCapital(id, entryTime, side, cost / optionSizingFactor_);
    if (cost > 0)
        replayStores().positionRegistry->put(
            capital::positionRegistryKey(assetSymbol, granularity, pattern, isLong, entryTime),
            {price, cost, cost / optionSizingFactor_});
    if (isLong)
        bookEnteredLongTrade(entryTime, true);
    else
        bookEnteredShortTrade(entryTime, true, id);
    recordCardEntry(entryTime);
    return true;
}

// Explains a skipped entry by comparing the price of one share with the amount. When a later split
// changed the price, the real one is added: 25 with a factor of 4 also shows 100.
void TradeManager::logEntrySkip(std::string_view side, double entryTime, double price,
                                double amount) const {
    if (consoleSilent()) return;
    const double f = replaySplitFactor(entryTime);
    std::string line = "⚠️ Skip ";
    line += side;
    line += ' ';
    line += assetSymbol;
    line += ": 1 share at $";
    platform::appendFixed(line, price, 2);
    if (std::fabs(f - 1) > kSplitEpsilon) {
        line += " (real $";
        platform::appendFixed(line, f * price, 2);
        line += " before later splits)";
    }
    line += " exceeds $";
    line += wholeAmountText(amount);
    line += " notional";
    platform::consoleLog(line);
}

// Joins card, pattern number and entry second, as in "sim_XYZ_1h_3_1700000000". The fraction of a
// second is dropped, so two entries of one card and pattern within the same second get the same
// id.
std::string TradeManager::simulatedPositionId(double entryTime) const {
    assert(std::isfinite(entryTime) && "entry times are candle times");
    std::string id;
    const std::size_t cardLength =
        backtestCardId ? backtestCardId->size() : assetSymbol.size() + 1 + granularity.size();
    id.reserve(4 + cardLength + 1 + 3 + 1 + 12);
    id += "sim_";
    if (backtestCardId) {
        id += *backtestCardId;
    } else {
        id += assetSymbol;
        id += '_';
        id += granularity;
    }
    id += '_';
    platform::appendInteger(id, signals::rawValue(pattern));
    id += '_';
    appendWholeSeconds(id, entryTime);
    return id;
}

// Pins the volatility at entry for completeClose(), which uses it for both the entry and the exit
// price of the option. Share positions need none.
void TradeManager::recordEntryVolatility(std::string_view id) {
    if (!optionHoldActive_) return;
    entryVolatilitySmart.set(id,
                             signals::effectiveOptionVolatility(volatilitySigma(), assetSymbol));
}

void TradeManager::bookEnteredLongTrade(double entryTime, bool maker) {
    bookEnteredTrade(true, entryTime, maker);
}

// Requires the short to be stored already: without its entry price, neither capital, fee nor
// counters change.
void TradeManager::bookEnteredShortTrade(double entryTime, bool maker, std::string_view id) {
    // The short entry has just stored the price.
    const PositionBook::Record* r = openPositionsShort.find(id);
    if (!r || !r->entryPrice || !*r->entryPrice) return;
    bookEnteredTrade(false, entryTime, maker);
}

// Takes cost and entry fee from capital and charges the fee to the total profit at once. That is
// why completeClose() adds its net result without the entry fee, which would otherwise be counted
// twice.
void TradeManager::bookEnteredTrade(bool isLong, double entryTime, bool maker) {
    capital -= capitalPerTrade;
    const double fee = fillFeeOf(capitalPerTrade, maker);
    capital -= fee;
    totalFees += fee;
    totalProfit -= fee;
    if (!consoleSilent()) {
        // The fee is added back for display, so the line shows the balance after the cost but
        // before the fee, which has its own line.
        platform::consoleLog("💰 Remaining Capital:", capital + fee);
        platform::consoleLogWith({"", "\n"},
                                 isLong ? "🔹 Entered Trade with: " : "🔹 Entered Short Trade with: ",
                                 capitalPerTrade, ", Remaining: ", capital + fee);
        platform::consoleLogWith({"", "\n"}, "💸 Fees Applied: ", fee, " (",
                                 maker ? "Maker" : "Taker", ")");
    }
    tradeTimestamps.push_back(entryTime);
    if (isLong)
        ++bullishTrades;
    else
        ++bearishTrades;
}

}  // namespace quillex::engine
