#pragma once
// A comparable copy of all 37 trading settings. Taken when a backtest starts and handed to
// its workers as an immutable value (the store itself changes only on the main thread),
// recorded in run logs, edited as a working copy by the settings sheet and applied back in
// bulk. A default-constructed snapshot holds the factory values.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/CompoundingOptions.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"

namespace quillex::settings {

struct TradingSettingsSnapshot {
    bool holdUntilProfit = true;
    bool allowShorts = false;
    bool widenStopLoss = false;
    bool timeBasedExitEnabled = false;
    std::int64_t timeExitCandles = 30;
    std::int64_t holdExpiryMonths = 6;
    double longStopLossBase = 13.0;
    double longTakeProfitBase = 13.0;
    double shortStopLossBase = 8.0;
    double shortTakeProfitBase = 16.0;
    std::int64_t maxOpenPositionsPerCard = 2;
    std::int64_t tradeNotionalUSD = 1600;
    std::int64_t scaleInStepPercent = 0;
    EntrySpacing entrySpacing = EntrySpacing::week;
    MinimumHold minimumHold = MinimumHold::off;
    bool minimumHoldAllowsTakeProfit = false;
    bool capitalLimitEnabled = true;
    std::int64_t capitalLimitUSD = 50000;
    bool perCardBankrollEnabled = false;
    std::int64_t perCardBankrollUSD = 3200;
    bool restrictToBrokerCashEnabled = false;
    BacktestCompoundingPeriod backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    BacktestCompoundingAllocation backtestCompoundingAllocation =
        BacktestCompoundingAllocation::sharedEqual;
    BacktestCompoundTaxMode backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
    std::int64_t backtestCompoundingAggressionPercent = 100;
    double rsiUpOffset = 0;
    double rsiDownOffset = 0;
    double stoUpOffset = 0;
    double stoDownOffset = 0;
    bool volumeFilterEnabled = true;
    double volumeMultiplier = 1.2;
    bool tradingHoursEnabled = false;
    std::int64_t tradingHoursStartMinutes = 570;
    std::int64_t tradingHoursEndMinutes = 945;
    std::set<std::string> enabledGranularities{"15m", "10m", "5m", "3m"};
    std::set<std::int64_t> enabledPatterns{5,  6,  7,  8,  9,  10, 11, 12, 13,
                                           14, 15, 16, 17, 18, 19, 20, 21};
    std::int64_t backtestMonths = 120;

    // Field by field in declaration order; floats by numeric value, sets by membership.
    bool operator==(const TradingSettingsSnapshot&) const = default;
};

// The factory values: what a first launch and the defaults revision install.
TradingSettingsSnapshot factoryPreset();
// The preset of the best research run, with the given minimum hold and capital cap in dollars.
TradingSettingsSnapshot bestRunPreset(MinimumHold minimumHold, std::int64_t capitalLimitUSD);

// The enabled timeframes, coarsest first; texts that no setting may hold are left out.
std::vector<std::string> orderedGranularities(const std::set<std::string>& enabled);
// The win rate in percent at which bracket trades break even; absent in hold mode or when
// a stop-loss base is not positive.
std::optional<double> breakEvenWinRate(const TradingSettingsSnapshot& settings);

}  // namespace quillex::settings
