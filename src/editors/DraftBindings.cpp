/*
 * Connects the sheet's controls to the draft, with extra rules where a control is more than one
 * plain field. Simple fields go through draftFieldBinding; the others read through a projection
 * and write through a change function, which may seed an amount, map a switch onto an enum or
 * limit a number. Each write edits a copy of the whole snapshot and passes it to writeDraft,
 * except that switching off the last timeframe is dropped.
 */
#include "editors/DraftBindings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "editors/CapitalSectionFigures.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::editors {

using settings::BacktestCompoundingPeriod;
using settings::TradingSettingsSnapshot;

namespace {

// A binding whose set changes a copy of the draft through `change`, then writes it.
template <typename T, typename Get, typename Change>
DraftBinding<T> makeBinding(TradingSettingsDraft& sheet, Get get, Change change) {
    // The sheet is captured by reference and must outlive the binding, while the two functions are
    // copied into it.
    return {[&sheet, get] { return get(sheet.draft()); },
            [&sheet, change](T value) {
                TradingSettingsSnapshot next = sheet.draft();
                // The copy still holds the old values here, so the change function can compare
                // them with the new one.
                change(next, value);
                sheet.writeDraft(std::move(next));
            }};
}

}  // namespace

DraftBinding<settings::MinimumHold> minimumHoldBinding(TradingSettingsDraft& sheet) {
    return draftFieldBinding(sheet, &TradingSettingsSnapshot::minimumHold);
}

DraftBinding<settings::EntrySpacing> entrySpacingBinding(TradingSettingsDraft& sheet) {
    return draftFieldBinding(sheet, &TradingSettingsSnapshot::entrySpacing);
}

DraftBinding<bool> capitalLimitEnabledBinding(TradingSettingsDraft& sheet) {
    return makeBinding<bool>(
        sheet, [](const TradingSettingsSnapshot& d) { return d.capitalLimitEnabled; },
        [&sheet](TradingSettingsSnapshot& next, bool on) {
            // Seeds the limit only on the step from off to on, so writing on again keeps an edited
            // amount. The test must come before the flag is assigned. With 5 symbols, 2 open
            // trades, no scale-in step and 1,000 per trade, the seed is 2 × 1,000 × 3 = 6,000.
            if (on && !next.capitalLimitEnabled)
                next.capitalLimitUSD = formulaCapitalLimitUSD(sheet.symbolCount(), next);
            next.capitalLimitEnabled = on;
        });
}

DraftBinding<bool> perCardBankrollEnabledBinding(TradingSettingsDraft& sheet) {
    return makeBinding<bool>(
        sheet, [](const TradingSettingsSnapshot& d) { return d.perCardBankrollEnabled; },
        [](TradingSettingsSnapshot& next, bool on) {
            // Same rule as the capital limit: 3 open trades of 500 seed 1,500. Switching off
            // leaves the amount in place, but the next switch-on replaces it.
            if (on && !next.perCardBankrollEnabled)
                next.perCardBankrollUSD = matchedStartingBankrollUSD(next);
            next.perCardBankrollEnabled = on;
        });
}

DraftBinding<bool> brokerCashFloorBinding(TradingSettingsDraft& sheet) {
    return draftFieldBinding(sheet, &TradingSettingsSnapshot::restrictToBrokerCashEnabled);
}

DraftBinding<bool> compoundingEnabledBinding(TradingSettingsDraft& sheet) {
    return makeBinding<bool>(
        sheet,
        [](const TradingSettingsSnapshot& d) {
            return d.backtestCompoundingPeriod != BacktestCompoundingPeriod::off;
        },
        [](TradingSettingsSnapshot& next, bool on) {
            // Off is itself a period, so switching off overwrites the chosen one and switching on
            // again starts at monthly.
            next.backtestCompoundingPeriod =
                on ? BacktestCompoundingPeriod::monthly : BacktestCompoundingPeriod::off;
        });
}

DraftBinding<BacktestCompoundingPeriod> compoundingPeriodBinding(TradingSettingsDraft& sheet) {
    return makeBinding<BacktestCompoundingPeriod>(
        sheet,
        [](const TradingSettingsSnapshot& d) {
            // While compounding is off the picker reads monthly, the period that the switch would
            // select; the two must agree.
            return d.backtestCompoundingPeriod == BacktestCompoundingPeriod::off
                       ? BacktestCompoundingPeriod::monthly
                       : d.backtestCompoundingPeriod;
        },
        [](TradingSettingsSnapshot& next, BacktestCompoundingPeriod period) {
            // Writing any period but off also turns compounding on, since no separate flag exists.
            next.backtestCompoundingPeriod = period;
        });
}

DraftBinding<settings::BacktestCompoundingAllocation> compoundingAllocationBinding(
    TradingSettingsDraft& sheet) {
    return draftFieldBinding(sheet, &TradingSettingsSnapshot::backtestCompoundingAllocation);
}

DraftBinding<settings::BacktestCompoundTaxMode> compoundTaxModeBinding(
    TradingSettingsDraft& sheet) {
    return draftFieldBinding(sheet, &TradingSettingsSnapshot::backtestCompoundTaxMode);
}

DraftBinding<double> compoundingAggressionBinding(TradingSettingsDraft& sheet) {
    return makeBinding<double>(
        sheet,
        [](const TradingSettingsSnapshot& d) {
            return static_cast<double>(d.backtestCompoundingAggressionPercent);
        },
        [](TradingSettingsSnapshot& next, double value) {
            // A slider gives 50…100; anything far outside normalises to a limit anyway, so the
            // value is bounded before it becomes an integer. NaN keeps the current percent.
            if (std::isnan(value))
                value = static_cast<double>(next.backtestCompoundingAggressionPercent);
            // Clamping comes before the cast because converting an out-of-range double to an
            // integer is undefined. So 72.5 becomes 73, and 1e300 becomes 1000 before it is
            // normalised. NaN has to be replaced earlier, as it would pass through the clamp.
            const double rounded = std::round(std::clamp(value, -1000.0, 1000.0));
            next.backtestCompoundingAggressionPercent =
                settings::TradingSettingsStore::normalizedAggressionPercent(
                    static_cast<std::int64_t>(rounded));
        });
}

// The granularity is copied into both functions, so the binding does not depend on the caller's
// string.
DraftBinding<bool> timeframeChipBinding(TradingSettingsDraft& sheet, std::string granularity) {
    return {
        [&sheet, granularity] { return sheet.draft().enabledGranularities.count(granularity) > 0; },
        [&sheet, granularity](bool on) {
            TradingSettingsSnapshot next = sheet.draft();
            if (on) {
                next.enabledGranularities.insert(granularity);
            } else {
                // The last enabled timeframe stays on: no draft change, no apply.
                if (next.enabledGranularities.size() < 2) return;
                // Reached with at least two timeframes enabled, so one remains. After a refused
                // switch-off get still returns true, and a chip that has already flipped must read
                // it again to show that.
                next.enabledGranularities.erase(granularity);
            }
            sheet.writeDraft(std::move(next));
        }};
}

}  // namespace quillex::editors
