// Settling a closed simulated position: its result as shares or as an at-the-money option,
// the running totals, the pass-1 record, the snapshot figures, and the ledger row with its
// activity event.
#include <algorithm>
#include <cmath>

#include "engine/BotStarter.h"
#include "engine/OptionPricing.h"
#include "engine/TradeFees.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "settings/Formatters.h"
#include "signals/OptionHoldModel.h"

namespace quillex::engine {
namespace {
constexpr double kQuantityEpsilon = 1e-9;
constexpr double kSecondsPerDay = 86400;
constexpr double kDaysPerYear = 365;

void appendWholeDollars(std::string& out, double v) {
    out += '~';
    out += settings::formatWholeDollars(v);
}
}  // namespace

void TradeManager::completeCloseTrade(std::string_view id, bool maker, double closeTime,
                                      bool brokerFill, bool expired, double exitPrice,
                                      bool notify) {
    (void)notify;  // announcements belong to live trading
    completeClose(true, id, maker, closeTime, brokerFill, expired, exitPrice);
}

void TradeManager::completeCloseShortTrade(std::string_view id, bool maker, double closeTime,
                                           bool brokerFill, bool expired, double exitPrice,
                                           bool notify) {
    (void)notify;
    completeClose(false, id, maker, closeTime, brokerFill, expired, exitPrice);
}

// Closes one position in a fixed order: read the record, compute the result, settle the bankroll,
// update totals, take the snapshot, then clear the record and write the ledger row. Everything
// needed after the clearing is copied into locals first.
void TradeManager::completeClose(bool isLong, std::string_view id, bool maker, double closeTime,
                                 bool brokerFill, bool expired, double exitPrice) {
    // A card replay mutes the result lines; the figures are computed the same way either way.
    const bool console = !platform::cardReplayActive.load(std::memory_order_relaxed);
    PositionBook& book = isLong ? openPositions : openPositionsShort;
    const PositionBook::Record* r = book.find(id);
    // entryPrice is a nested optional: the outer level says whether the field is set, the inner
    // whether it holds a price. A finished close erases the field, so a second close of the same
    // id stops here before it can touch the totals.
    if (!r || !r->entryPrice || !*r->entryPrice) {
        platform::consoleLog(isLong ? "❌ completeCloseTrade skipped — no entry for"
                                    : "❌ completeCloseShortTrade skipped — no entry for",
                             id,
                             "(Account Refresh / detached settle needs parent avg from IBKR "
                             "check)");
        return;
    }
    const double entry = **r->entryPrice;
    const double q = heldQuantity(book, id, entry);
    if (!(q > kQuantityEpsilon)) return;
    const std::optional<double> entryTime =
        r->entryTimestamp ? *r->entryTimestamp : std::optional<double>();

    // Notional is the stock value at entry, and premium is that value without the option sizing
    // factor: 100 × 50 shares with a factor of 10 gives 5000 and 500.
    const double notional = entry * q;
    const double entryFee = entryFeeOf(notional);
    const double premium = notional / optionSizingFactor_;
    const double move = isLong ? exitPrice - entry : entry - exitPrice;
    const bool expiry = expired && optionHoldActive_;
    double fee = 0;
    double net = 0;
    bool win = false;
    // Share result: a long from 100 to 103 with 10 shares and a fee of 1 nets 29. The entry fee,
    // say 1 more, is taken off just for the win test, so 28 is a win, and a trade that exactly
    // breaks even is one too.
    if (!optionHoldActive_) {
        fee = fillFeeOf(notional, maker);
        net = move * q - fee;
        win = net - entryFee >= 0;
        if (console)
            platform::consoleLogWith({"", "\n"}, "💰 Profit: ", net, " | Fees: ", fee, " | entry ",
                                     entry, " exit ", exitPrice, " qty ", q,
                                     " ibkrFill=", brokerFill);
    } else {
        optionTakeProfitDeferred.erase(id);
        double sigma = 0;
        // Prefers the volatility pinned by recordEntryVolatility, so that the entry price of the
        // option does not shift with later market data. The pin is dropped once read; without one,
        // the current estimate is used.
        if (const auto fixed = entryVolatilitySmart.value(id)) {
            sigma = *fixed;
            entryVolatilitySmart.erase(id);
        } else {
            sigma = signals::effectiveOptionVolatility(volatilitySigma(), assetSymbol);
        }
        // An expiry leaves zero days. Otherwise a 30-day tenor held for 12 days leaves 18; a close
        // stamped before the entry counts as zero days held, and a hold beyond the tenor is
        // clamped to 0. With no entry time the full tenor is assumed.
        double daysLeft = 0;
        if (!expiry) {
            daysLeft = entryTime
                           ? std::max(tenorDays_ -
                                          std::max((closeTime - *entryTime) / kSecondsPerDay, 0.0),
                                      0.0)
                           : tenorDays_;
        }
        const OptionKind kind = isLong ? OptionKind::call : OptionKind::put;
        const double tenorYears = tenorDays_ / kDaysPerYear;
        double entryOption = 0;
        double exitOption = 0;
        // The strike is the stock's entry price, so the entry option is at the money and the exit
        // is priced against that same strike. With no time or volatility left, the exit is worth
        // its intrinsic value: a call from 100 to 104 gives 4. A nonpositive exit price leaves the
        // option at 0.
        if (entry > 0) {
            if (tenorYears > 0 && sigma > 0)
                entryOption = zeroRateOptionPrice(kind, entry, entry, sigma, tenorYears);
            if (exitPrice > 0) {
                const double years = daysLeft / kDaysPerYear;
                exitOption = years > 0 && sigma > 0
                                 ? zeroRateOptionPrice(kind, exitPrice, entry, sigma, years)
                                 : std::max(move, 0.0);
            }
        }
        // The premium fixes the size: 500 at 5 per option share buys 100, and at an exit price of
        // 7 they are worth 700, a net of 200 before the spread. If the entry could not be priced,
        // the size is 0 and the whole premium is lost.
        const double contracts = entryOption > 0 ? premium / entryOption : 0;
        const double value = exitOption * contracts;
        fee = optionSpreadOf(premium, value);
        net = value - premium - fee;
        // An expiry is a loss; any other close of a held option counts as a win.
        win = !expiry;
        if (console) {
            std::string line = expiry ? "📆 EXPIRED " : "💰 Profit ";
            line += settings::formatSignedDollars(net);
            line += " — BS σ ";
            platform::appendFixed(line, sigma * 100, 0);
            line += "% · option $";
            platform::appendFixed(line, entryOption, 2);
            line += " → $";
            platform::appendFixed(line, exitOption, 2);
            line += "/sh × ";
            platform::appendFixed(line, contracts, 1);
            line += " sh (";
            platform::appendFixed(line, daysLeft, 0);
            line += "d left) · value ";
            appendWholeDollars(line, value);
            line += " − premium ";
            appendWholeDollars(line, premium);
            line += " − spread ";
            appendWholeDollars(line, fee);
            line += " | entry ";
            platform::appendFixed(line, entry, 4);
            line += " exit ";
            platform::appendFixed(line, exitPrice, 4);
            line += " ibkrFill=";
            line += brokerFill ? "true" : "false";
            platform::consoleLog(line);
        }
    }

    // The bankroll receives the premium and the net result without the entry fee; the call does
    // nothing for an inactive bankroll or while premiums are paused.
    settleCardBankrollOnClose(premium, net);

    // Undoes the booking made at entry. With capital 10000, a cost of 1000 and an entry fee of 1,
    // the entry left 8999; a net of 29 brings it to 10028, and totalProfit goes from -1 to 28.
    totalFees += fee;
    totalProfit += net;
    capital += notional + net;
    totalVolumeTraded += notional;
    // These are the low and high points of the running total profit, not the worst and best single
    // trade.
    maxLoss = std::min(maxLoss, totalProfit);
    maxProfit = std::max(maxProfit, totalProfit);
    // Unlisting has to come before writeSnapshotReport(), which takes its open count from the
    // listed positions.
    book.unlist(id);
    ++totalTrades;
    if (win)
        ++wins;
    else
        ++losses;

    // The trade's result after both fees; the running totals took the entry fee at the entry.
    const double tradeProfit = net - entryFee;
    // For a held option the win flag is passed along, because it follows the kind of close and not
    // the sign of the profit. For shares the sign of tradeProfit already tells it.
    if (platform::pass1CaptureActive.load(std::memory_order_relaxed))
        archiveSegment()->recordClose(id, closeTime, tradeProfit,
                                      optionHoldActive_ ? std::optional<bool>(win) : std::nullopt);

    writeSnapshotReport();

    positionSize = 0;
    if (isLong)
        tradingLogicBull.hasHitHalfOfTargetProfitLong = false;
    else
        tradingLogicBear.hasHitHalfOfTargetProfitShort = false;
    // Clearing the entry price is what makes a repeated close harmless. It comes after the last
    // read through r; the ledger row below uses the copied entry time.
    book.erase<&PositionBook::Record::entryPrice>(id);
    book.erase<&PositionBook::Record::tpTargetPrice>(id);
    book.erase<&PositionBook::Record::quantity>(id);
    positionsChanged();

    if (tradeDateLedger) {
        session::TradeDates row;
        row.id = platform::makeUuid();
        row.isOpeningTrade = false;
        row.time = closeTime;
        row.pattern = pattern;
        row.asset = assetSymbol;
        row.isWin = win;
        row.entryTime = entryTime;
        row.side = std::string(isLong ? kLongSide : kShortSide);
        // The row is copied into the ledger because the activity store is given the same row, with
        // the same id, just below.
        tradeDateLedger->dates.push_back(row);
        const ReplayStores& stores = replayStores();
        stores.activity->recordBacktestTrade(row, granularity, tradeProfit, stores.activityLane);
    }
}

// Freezes the current figures, replacing the previous ones, and leaves the text to
// renderSnapshotReport(), so a replay with many closes does not format a report for each.
void TradeManager::writeSnapshotReport() {
    SnapshotReportFigures& f = snapshotFigures_.emplace();
    f.pattern = pattern;
    f.totalTrades = totalTrades;
    f.wins = wins;
    f.losses = losses;
    f.totalProfit = totalProfit;
    f.capital = capital;
    f.capitalPerTrade = capitalPerTrade;
    f.openCount =
        static_cast<std::int64_t>(openPositions.listedCount() + openPositionsShort.listedCount());
    f.totalFees = totalFees;
    f.withdrawalCount = static_cast<std::int64_t>(allWithdrawals.size());
    f.withdrawalTotal = 0;
    for (const auto& [when, amount] : allWithdrawals) f.withdrawalTotal += amount;
    f.averageDelta = averageDelta;
    f.lastTradedTime = lastTradedTime;
    f.maxLoss = maxLoss;
    f.maxProfit = maxProfit;
    f.bullishTrades = bullishTrades;
    f.bearishTrades = bearishTrades;
}

// Returns false and leaves lastSnapshot as it was when no figures have been captured. The outcomes
// in actualSLTPs are read at rendering time, unlike the frozen figures.
bool TradeManager::renderSnapshotReport(const QTimeZone& zone) {
    if (!snapshotFigures_) return false;
    lastSnapshot = snapshotReportText(*snapshotFigures_, actualSLTPs, zone);
    return true;
}

}  // namespace quillex::engine
