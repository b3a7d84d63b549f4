#pragma once
// The one-line summary in the settings sheet's header, rebuilt from the draft after each edit.
// It differs from settings::settingsSummaryLine (run logs and card reports, whose bytes stay
// as they are): the hold form names the option factor once and carries the compounding text,
// and the compounding text ends in " (backtest)" when no tax is withdrawn.
#include <string>

#include "settings/TradingSettingsSnapshot.h"

namespace quillex::editors {

std::string summaryLine(const settings::TradingSettingsSnapshot& draft);

}  // namespace quillex::editors
