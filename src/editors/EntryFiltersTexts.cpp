/*
 * Turns draft numbers into the card's words and figures. The threshold table pairs each label with
 * the field it edits and its base, and the text functions work from their arguments alone, with
 * clockText shared by both stepper labels.
 */
#include "editors/EntryFiltersTexts.h"

#include <cstdio>

#include "platform/NumberText.h"
#include "settings/MarketHours.h"

namespace quillex::editors {

using settings::TradingSettingsSnapshot;

const std::array<ThresholdRowSpec, 4>& thresholdRows() {
    // Built once on first use and kept for the program's life, so the returned reference stays
    // valid.
    static const std::array<ThresholdRowSpec, 4> rows{{
        {"RSI overbought", &TradingSettingsSnapshot::rsiUpOffset, 75},
        {"RSI oversold", &TradingSettingsSnapshot::rsiDownOffset, 25},
        {"Stoch overbought", &TradingSettingsSnapshot::stoUpOffset, 85},
        {"Stoch oversold", &TradingSettingsSnapshot::stoDownOffset, 15},
    }};
    return rows;
}

std::string effectiveThresholdText(double base, double offset) {
    return platform::fixedText(base + offset, 0);
}

std::string thresholdHelpText(double base, double offset) {
    std::string signedOffset = platform::fixedText(offset, 0);
    // A negative number brings its own sign; others get a plus, so 5 becomes "+5" and 0 becomes
    // "+0".
    if (signedOffset.empty() || signedOffset.front() != '-') signedOffset.insert(0, 1, '+');
    return "Base " + platform::fixedText(base, 0) + " \u00b7 offset " + signedOffset;
}

std::string volumeMultiplierText(double multiplier) {
    return platform::fixedText(multiplier, 1) + "\u00d7";
}

std::string clockText(std::int64_t minutes) {
    std::int64_t m = minutes % 1440;
    // The remainder keeps the dividend's sign in C++: -30 % 1440 is -30, and adding 1440 gives
    // 1410, which prints as 23:30.
    if (m < 0) m += 1440;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(m / 60), static_cast<int>(m % 60));
    return buf;
}

std::string tradingHoursFromText(std::int64_t startMinutes) {
    return "From " + clockText(startMinutes);
}

std::string tradingHoursToText(std::int64_t endMinutes) {
    return "To " + clockText(endMinutes) + " (exclusive)";
}

std::string tradingHoursWindowNote(std::int64_t startMinutes, std::int64_t endMinutes) {
    // Only the range follows the arguments; the example after it is fixed text.
    return "Window: " + settings::tradingHoursRangeLabel(startMinutes, endMinutes) +
           ". Example 9:30\u201315:00 blocks entries from 3:00 PM onward.";
}

}  // namespace quillex::editors
