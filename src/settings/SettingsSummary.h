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

// A name for a set of pattern raw values: "all pro 5–21", "pro 5–7 · hammer+morningStar", …
std::string patternPresetName(const std::set<std::int64_t>& enabledPatterns);
// Ascending values as runs: [5, 6, 7, 9, 12, 13] gives "5–7, 9, 12–13".
std::string patternRangesText(const std::vector<std::int64_t>& values);

}  // namespace quillex::settings
