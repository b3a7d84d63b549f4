#pragma once
// The pattern guide's texts and its three preset buttons. Pure.
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "signals/Pattern.h"
#include "widgets/Palette.h"

namespace quillex::editors {

// ".five", ".twentyOne"; the traditional patterns have their own ("Hammer / Shooting Star").
std::string patternCardTitle(signals::Pattern pattern);
// How many candles the pattern spans: its raw value for a pro pattern, 1–3 for a traditional
// one.
std::int64_t patternCandleCount(signals::Pattern pattern);
// "· 1 candle", "· 21 candles".
std::string candleCountText(signals::Pattern pattern);

struct PatternPresetButton {
    std::string label;
    const std::set<std::int64_t>* set;  // the settings' shared constant set
    widgets::PaletteColor tint;
};
// "Pro live (5–21)", "Traditional", "Pro + Traditional", in that order.
const std::array<PatternPresetButton, 3>& patternPresetButtons();

// "Active: all pro 5–21 · 17/23": every member of the set counts, also one without a card.
std::string activePatternsLine(const std::set<std::int64_t>& enabledPatterns);

}  // namespace quillex::editors
