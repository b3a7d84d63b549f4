#pragma once
// Starting points the settings sheet's "Presets…" menu loads into the draft: three best runs of
// the research and two snapshots the sheet defines itself. Loading one changes only the draft;
// it is kept only when the user saves.
#include <string>
#include <vector>

#include "settings/TradingSettingsSnapshot.h"

namespace quillex::editors {

// Option hold, longs only, six-month expiry, $1600 per trade, $50k cap, no compounding.
settings::TradingSettingsSnapshot holdBestRunPreset();
// Bracket exits 13 / 32, $600 per trade, $30k cap, monthly compounding, the coarser timeframes.
settings::TradingSettingsSnapshot bracketRunPreset();

struct SettingsSheetPreset {
    std::string title;
    settings::TradingSettingsSnapshot snapshot;
    bool dividerAfter = false;  // the menu draws a divider below this item
};

// The menu's items, in order.
const std::vector<SettingsSheetPreset>& settingsSheetPresets();

}  // namespace quillex::editors
