/*
 * Supplies the presets offered by the settings sheet. Two builders fill complete snapshots here,
 * and settingsSheetPresets combines them with three snapshots obtained from bestRunPreset. The
 * list is assembled once, on first use, and later calls return a reference to the same items. Code
 * that wants to edit a preset must therefore copy its snapshot.
 */
#include "editors/SettingsSheetPresets.h"

#include "settings/TradingSettingsConstants.h"

namespace quillex::editors {

using settings::BacktestCompoundingAllocation;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using settings::EntrySpacing;
using settings::MinimumHold;
using settings::TradingSettingsSnapshot;

// Every field is set here, so a change of the factory values never changes a preset.
TradingSettingsSnapshot holdBestRunPreset() {
    // The snapshot starts with its own defaults, and the assignments below replace them. A field
    // newly added to the snapshot type needs a line here and in bracketRunPreset, or it keeps its
    // default in both.
    TradingSettingsSnapshot s;
    s.holdUntilProfit = true;
    s.allowShorts = false;
    s.widenStopLoss = false;
    s.timeBasedExitEnabled = false;
    // Values behind a switched-off option are still set, so turning the option on after loading
    // starts from a known number. The same holds for the short bases, bankroll and trading hours.
    s.timeExitCandles = 30;
    s.holdExpiryMonths = 6;
    s.longStopLossBase = 13.0;
    s.longTakeProfitBase = 13.0;
    s.shortStopLossBase = 8.0;
    s.shortTakeProfitBase = 16.0;
    s.maxOpenPositionsPerCard = 2;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 0;
    s.entrySpacing = EntrySpacing::week;
    s.minimumHold = MinimumHold::off;
    s.minimumHoldAllowsTakeProfit = false;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 50000;
    s.perCardBankrollEnabled = false;
    // Equals two open trades of $1600, the "max open × $/trade" suggestion in the bankroll help
    // text. Keep it in step when either factor changes.
    s.perCardBankrollUSD = 3200;
    s.restrictToBrokerCashEnabled = false;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
    s.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
    s.backtestCompoundingAggressionPercent = 100;
    s.rsiUpOffset = 0.0;
    s.rsiDownOffset = 0.0;
    s.stoUpOffset = 0.0;
    s.stoDownOffset = 0.0;
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1.2;
    s.tradingHoursEnabled = false;
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    // The timeframes and patterns come from settings functions, so this preset follows whatever
    // those lists contain.
    s.enabledGranularities = settings::defaultEnabledGranularities();
    s.enabledPatterns = settings::proPatternRawValues();
    s.backtestMonths = 120;
    return s;
}

TradingSettingsSnapshot bracketRunPreset() {
    TradingSettingsSnapshot s;
    // False selects the bracket form in summaryLine, which shows the stop and target bases below
    // instead of an option expiry.
    s.holdUntilProfit = false;
    s.allowShorts = false;
    s.widenStopLoss = false;
    s.timeBasedExitEnabled = false;
    s.timeExitCandles = 30;
    s.holdExpiryMonths = 0;
    s.longStopLossBase = 13.0;
    s.longTakeProfitBase = 32.0;
    s.shortStopLossBase = 8.0;
    s.shortTakeProfitBase = 16.0;
    s.maxOpenPositionsPerCard = 2;
    s.tradeNotionalUSD = 600;
    s.scaleInStepPercent = 0;
    s.entrySpacing = EntrySpacing::week;
    s.minimumHold = MinimumHold::off;
    s.minimumHoldAllowsTakeProfit = false;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 30000;
    s.perCardBankrollEnabled = false;
    // Again two open trades at the trade size: 2 × 600 = 1200.
    s.perCardBankrollUSD = 1200;
    s.restrictToBrokerCashEnabled = false;
    // Compounding is on here, unlike in the hold preset, so the aggression of 100 below takes
    // effect: all of a period's profit is reinvested.
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
    s.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
    s.backtestCompoundingAggressionPercent = 100;
    s.rsiUpOffset = -6.0;
    s.rsiDownOffset = 6.0;
    s.stoUpOffset = -6.0;
    s.stoDownOffset = 6.0;
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1.0;
    s.tradingHoursEnabled = false;
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    // Spelled out rather than taken from the default list, so a change of the defaults leaves this
    // set alone.
    s.enabledGranularities = {"1h", "30m", "20m", "15m", "10m", "5m"};
    s.enabledPatterns = settings::proPatternRawValues();
    s.backtestMonths = 120;
    return s;
}

const std::vector<SettingsSheetPreset>& settingsSheetPresets() {
    // The lambda runs once, when the static is initialised; C++ makes other threads wait until the
    // list is complete.
    static const std::vector<SettingsSheetPreset> presets = [] {
        using settings::bestRunPreset;
        // The titles are fixed text, and their figures are not derived from the snapshots.
        // Changing a preset's arguments or values means checking its title as well.
        std::vector<SettingsSheetPreset> items;
        items.push_back(
            {"Best run \u00b7 2-week hold, $25k cap (Oct 12 \u2014 1005%, DD "
             "\u221228.3%)",
             bestRunPreset(MinimumHold::twoWeeks, 25050)});
        items.push_back({"Best run \u00b7 1-week hold (Oct 8 \u2014 923%, DD \u221226.6%)",
                         bestRunPreset(MinimumHold::oneWeek, 28050)});
        // Shares its hold with the first item and its second argument with the second item. The
        // trailing true puts the divider here, between the best runs and the two presets built
        // above.
        items.push_back({"Best return \u00b7 2-week hold (Oct 8 \u2014 948%, DD \u221228.1%)",
                         bestRunPreset(MinimumHold::twoWeeks, 28050), true});
        items.push_back({"Hold (best run)", holdBestRunPreset()});
        items.push_back({"Bracket (2026-09-13)", bracketRunPreset()});
        return items;
    }();
    return presets;
}

}  // namespace quillex::editors
