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
    // The factory values. Each field's factory value, range and load and assignment rules are
    // its row in TradingSettingsStoreTable.h.
    TradingSettingsSnapshot();

    bool holdUntilProfit{};
    bool allowShorts{};
    bool widenStopLoss{};
    bool timeBasedExitEnabled{};
    std::int64_t timeExitCandles{};
    std::int64_t holdExpiryMonths{};
    double longStopLossBase{};
    double longTakeProfitBase{};
    double shortStopLossBase{};
    double shortTakeProfitBase{};
    std::int64_t maxOpenPositionsPerCard{};
    std::int64_t tradeNotionalUSD{};
    std::int64_t scaleInStepPercent{};
    EntrySpacing entrySpacing{};
    MinimumHold minimumHold{};
    bool minimumHoldAllowsTakeProfit{};
    bool capitalLimitEnabled{};
    std::int64_t capitalLimitUSD{};
    bool perCardBankrollEnabled{};
    std::int64_t perCardBankrollUSD{};
    bool restrictToBrokerCashEnabled{};
    BacktestCompoundingPeriod backtestCompoundingPeriod{};
    BacktestCompoundingAllocation backtestCompoundingAllocation{};
    BacktestCompoundTaxMode backtestCompoundTaxMode{};
    std::int64_t backtestCompoundingAggressionPercent{};
    double rsiUpOffset{};
    double rsiDownOffset{};
    double stoUpOffset{};
    double stoDownOffset{};
    bool volumeFilterEnabled{};
    double volumeMultiplier{};
    bool tradingHoursEnabled{};
    std::int64_t tradingHoursStartMinutes{};
    std::int64_t tradingHoursEndMinutes{};
    std::set<std::string> enabledGranularities;
    std::set<std::int64_t> enabledPatterns;
    std::int64_t backtestMonths{};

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
