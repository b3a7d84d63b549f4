#pragma once
// The Entry filters card's figures and texts: the four threshold rows with their bases, the
// volume multiplier figure and the entry-hours labels. Pure.
#include <array>
#include <cstdint>
#include <string>

#include "settings/TradingSettingsSnapshot.h"

namespace quillex::editors {

// One threshold row: the offset it edits and the fixed threshold the offset is added to (the
// signal engine uses the same bases).
struct ThresholdRowSpec {
    const char* label;
    double settings::TradingSettingsSnapshot::*offset;
    double base;
};
// RSI overbought 75, RSI oversold 25, Stoch overbought 85, Stoch oversold 15, in that order.
const std::array<ThresholdRowSpec, 4>& thresholdRows();

// The effective threshold, base + offset, printed "%.0f".
std::string effectiveThresholdText(double base, double offset);
// "Base 75 · offset +0": the sign is always printed.
std::string thresholdHelpText(double base, double offset);
// "1.2×".
std::string volumeMultiplierText(double multiplier);

// A minute count as "H:MM" after bringing it into one day (570 → "9:30", -30 → "23:30").
std::string clockText(std::int64_t minutes);
std::string tradingHoursFromText(std::int64_t startMinutes);  // "From 9:30"
std::string tradingHoursToText(std::int64_t endMinutes);      // "To 15:45 (exclusive)"
// "Window: 9:30–15:45 ET. Example 9:30–15:00 blocks entries from 3:00 PM onward."
std::string tradingHoursWindowNote(std::int64_t startMinutes, std::int64_t endMinutes);

}  // namespace quillex::editors
