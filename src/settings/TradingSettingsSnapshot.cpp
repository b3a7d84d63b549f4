/*
 * Fills snapshots from the settings table or from a fixed preset, and derives values from them.
 * The constructor gives every table row's field its factory value, so both presets start from a
 * complete snapshot.
 */
#include "settings/TradingSettingsSnapshot.h"

#include <algorithm>

#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStoreTable.h"

namespace quillex::settings {

TradingSettingsSnapshot::TradingSettingsSnapshot() {
    // Each row holds a pointer to its member, so a field without a row would keep its zero or
    // empty initial value.
    forEachTradingSetting(
        [this](std::size_t, const auto& row) { this->*row.field = row.factoryValue(); });
}

TradingSettingsSnapshot factoryPreset() {
    return TradingSettingsSnapshot();
}

TradingSettingsSnapshot bestRunPreset(MinimumHold minimumHold, std::int64_t capitalLimitUSD) {
    // Every field is assigned below, so later changes to the factory values do not alter this
    // preset. A newly added field would take its factory value until it is set here.
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.allowShorts = false;
    s.widenStopLoss = false;
    s.timeBasedExitEnabled = false;
    s.timeExitCandles = 30;
    s.holdExpiryMonths = 0;
    s.longStopLossBase = 13.0;
    s.longTakeProfitBase = 32.0;
    s.shortStopLossBase = 8.0;
    s.shortTakeProfitBase = 16.0;
    s.maxOpenPositionsPerCard = 2;
    s.tradeNotionalUSD = 1000;
    s.scaleInStepPercent = 25;
    s.entrySpacing = EntrySpacing::twoWeeks;
    s.minimumHold = minimumHold;
    s.minimumHoldAllowsTakeProfit = true;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = capitalLimitUSD;
    s.perCardBankrollEnabled = false;
    s.perCardBankrollUSD = 1200;
    s.restrictToBrokerCashEnabled = false;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
    s.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    s.backtestCompoundingAggressionPercent = 100;
    s.rsiUpOffset = -6.0;
    s.rsiDownOffset = 6.0;
    s.stoUpOffset = -6.0;
    s.stoDownOffset = 6.0;
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1.2;
    s.tradingHoursEnabled = true;
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    s.enabledGranularities = {"1h", "30m", "20m", "15m"};
    s.enabledPatterns = proPatternRawValues();
    s.backtestMonths = 120;
    return s;
}

std::vector<std::string> orderedGranularities(const std::set<std::string>& enabled) {
    std::vector<std::string> out;
    // Iterating the supported list gives the order: {"5m", "1h"} comes out as "1h", "5m".
    for (const auto& g : supportedGranularities())
        if (enabled.count(g)) out.push_back(g);
    return out;
}

std::optional<double> breakEvenWinRate(const TradingSettingsSnapshot& s) {
    if (s.holdUntilProfit) return std::nullopt;
    auto ratio = [](double stopLoss, double takeProfit) {
        return stopLoss > 0 ? takeProfit / stopLoss : 0.0;
    };
    double r = ratio(s.longStopLossBase, s.longTakeProfitBase);
    // The less favourable side decides, as the lower reward-to-risk ratio needs more wins.
    if (s.allowShorts) r = std::min(r, ratio(s.shortStopLossBase, s.shortTakeProfitBase));
    // Bases 13 and 32 give a ratio of about 2.46 and a rate of about 28.9 percent. A zero ratio
    // has no answer.
    if (r > 0) return 100.0 / (r + 1.0);
    return std::nullopt;
}

}  // namespace quillex::settings
