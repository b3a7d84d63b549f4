#pragma once
// The settings sheet's bindings whose read or write does more than copy one field: the
// enumeration pickers, the two switches that seed a companion amount, the compounding controls
// and the timeframe chips. Each set ends in one TradingSettingsDraft::writeDraft, except a
// refused timeframe chip, which changes and applies nothing.
#include <string>

#include "editors/DraftBinding.h"
#include "settings/CompoundingOptions.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"

namespace quillex::editors {

DraftBinding<settings::MinimumHold> minimumHoldBinding(TradingSettingsDraft& sheet);
DraftBinding<settings::EntrySpacing> entrySpacingBinding(TradingSettingsDraft& sheet);

// Switching on from off first sets the limit to formulaCapitalLimitUSD for the watchlist's
// current size; switching off keeps the amount.
DraftBinding<bool> capitalLimitEnabledBinding(TradingSettingsDraft& sheet);
// Switching on from off first sets the bankroll to matchedStartingBankrollUSD; switching off
// keeps the amount.
DraftBinding<bool> perCardBankrollEnabledBinding(TradingSettingsDraft& sheet);
DraftBinding<bool> brokerCashFloorBinding(TradingSettingsDraft& sheet);

// On for any period; writes "monthly" or "off", so off and on again comes back monthly.
DraftBinding<bool> compoundingEnabledBinding(TradingSettingsDraft& sheet);
// Reads "monthly" while compounding is off.
DraftBinding<settings::BacktestCompoundingPeriod> compoundingPeriodBinding(
    TradingSettingsDraft& sheet);
DraftBinding<settings::BacktestCompoundingAllocation> compoundingAllocationBinding(
    TradingSettingsDraft& sheet);
DraftBinding<settings::BacktestCompoundTaxMode> compoundTaxModeBinding(TradingSettingsDraft& sheet);
// The slider's value rounded (halves away from zero), then normalised to 50…100 in steps of 5.
DraftBinding<double> compoundingAggressionBinding(TradingSettingsDraft& sheet);

// Whether the timeframe is enabled; switching off the last enabled one is refused.
DraftBinding<bool> timeframeChipBinding(TradingSettingsDraft& sheet, std::string granularity);

}  // namespace quillex::editors
