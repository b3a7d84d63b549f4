#pragma once
// The texts of the settings sheet's sections that follow the draft: the capital section's
// scale-in, formula and bankroll texts, the backtest section's history depth, allocation and
// worked example, and the universe section's timeframe line and chip labels. Pure; numbers are
// plain digits without grouping.
#include <cstdint>
#include <string>

#include "settings/TradingSettingsSnapshot.h"

namespace quillex::editors {

// The sizes of successive scale-in trades ("$1600 → $1680 → $1764"), or the same-size text
// when there is no step.
std::string scaleInExplanationText(const settings::TradingSettingsSnapshot& draft);
// "Formula: …" behind the suggested capital limit for a watchlist of `symbolCount`.
std::string capitalLimitFormulaText(const settings::TradingSettingsSnapshot& draft,
                                    std::int64_t symbolCount);
// The starting bankroll's help, one text without compounding and one with it.
std::string startingBankrollHelpText(const settings::TradingSettingsSnapshot& draft);

// "1 year", "N years" for other multiples of 12, otherwise "N months".
std::string historyDepthText(std::int64_t backtestMonths);
// How compounded profit moves the cap and the trade sizes under the chosen allocation.
std::string compoundingAllocationText(const settings::TradingSettingsSnapshot& draft);
// A year or period netting $5000 under the draft's compounding, for a watchlist of
// `symbolCount` (an empty one counts as one symbol).
std::string compoundingExampleText(const settings::TradingSettingsSnapshot& draft,
                                   std::int64_t symbolCount);

// The selectable timeframes the draft enables, coarsest first, "1h" written "1h / 60m",
// joined with ", "; timeframes outside the selectable eight are left out.
std::string enabledTimeframesText(const settings::TradingSettingsSnapshot& draft);
std::string timeframeChipLabel(const std::string& granularity);

}  // namespace quillex::editors
