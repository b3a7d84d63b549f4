#pragma once
// The one-line text summary of the trading settings that run logs and card reports print,
// its pieces, and the names of pattern sets. Every number is written locale-independently,
// so the texts are the same bytes under any process locale.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/TradingSettingsSnapshot.h"

namespace quillex::settings {

std::string settingsSummaryLine(const TradingSettingsSnapshot& settings);

// "scale-in +25%" when scaling in is possible and has a step.
std::optional<std::string> scaleInSummaryText(const TradingSettingsSnapshot& settings);
// "entries ≥2 weeks apart" when entries may repeat and the spacing is longer than a week.
std::optional<std::string> entrySpacingSummaryText(const TradingSettingsSnapshot& settings);
// "Ω≈3.5×" while hold-mode trades are valued as options.
std::optional<std::string> optionSizingSummaryText(const TradingSettingsSnapshot& settings);
// " · no SL for 2 weeks", or empty when there is no minimum hold.
std::string minimumHoldSummarySuffix(const TradingSettingsSnapshot& settings);

// Pieces that the settings sheet's header line writes as well; each appends to `out`.
// "cap ~$50k": the capital limit in thousands.
void appendCapitalLimitSummary(std::string& out, std::int64_t capitalLimitUSD);
// "vol > 1.5×SMA20".
void appendVolumeFilterSummary(std::string& out, double multiplier);
// "L SL 1.00 / TP 2.00": one side's bracket bases.
void appendBracketBasesSummary(std::string& out, const char* side, double stopLoss,
                               double takeProfit);
// "Monthly compound · shared · reinvest 80% · CG ~23%"; no tax part with the tax off.
void appendCompoundingSummary(std::string& out, const TradingSettingsSnapshot& settings);
// "3 months", "6 months", "1 year" for the option simulation's expiry tenors; null otherwise.
const char* optionTenorText(std::int64_t holdExpiryMonths);
// Position-size factor of the option-hold mode for an expiry tenor; 1 without one.
double optionSizingFactor(std::int64_t holdExpiryMonths);

// A name for a set of pattern raw values: "all pro 5–21", "pro 5–7 · hammer+morningStar", …
std::string patternPresetName(const std::set<std::int64_t>& enabledPatterns);
// Ascending values as runs: [5, 6, 7, 9, 12, 13] gives "5–7, 9, 12–13".
std::string patternRangesText(const std::vector<std::int64_t>& values);

}  // namespace quillex::settings
