/*
 * Rebuilds a settings snapshot from a past run's log and pushes it into the live store. Loading
 * goes in stages, reading the head, parsing it as JSON and decoding the settings, and a failure at
 * any stage ends with no snapshot. Applying runs that load first and touches the store only once a
 * complete snapshot exists.
 */
#include "runall/RunSettingsReuse.h"

#include <nlohmann/json.hpp>

#include "runall/RunLogHeadReader.h"
#include "runall/RunLogSettingsDecoder.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::runall {

std::optional<settings::TradingSettingsSnapshot> loadRunSettingsSnapshot(
    const BacktestRunHistoryEntry& entry, const settings::TradingSettingsStore& store) {
    auto head = readRunLogHead(entry.jsonURL);
    if (!head) return std::nullopt;
    // With exceptions switched off, malformed text comes back as a discarded value instead of
    // throwing, so a damaged log ends in the same empty result as an unreadable one. Valid JSON
    // that is not an object, such as a bare array, is turned away too.
    auto document = nlohmann::json::parse(*head, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto logged = decodeRunLogSettings(document);
    if (!logged) return std::nullopt;
    const auto& l = *logged;

    // Fields are copied by hand, so a setting added to the snapshot but not here would leave with
    // its default instead of the run's value.
    settings::TradingSettingsSnapshot s;
    s.holdUntilProfit = l.holdUntilProfit;
    s.allowShorts = l.allowShorts;
    s.widenStopLoss = l.widenStopLoss;
    s.timeBasedExitEnabled = l.timeBasedExitEnabled;
    s.timeExitCandles = l.timeExitCandles;
    s.holdExpiryMonths = l.holdExpiryMonths;
    s.longStopLossBase = l.longStopLossBase;
    s.longTakeProfitBase = l.longTakeProfitBase;
    s.shortStopLossBase = l.shortStopLossBase;
    s.shortTakeProfitBase = l.shortTakeProfitBase;
    s.maxOpenPositionsPerCard = l.maxOpenPositionsPerCard;
    s.tradeNotionalUSD = l.tradeNotionalUSD;
    s.scaleInStepPercent = l.scaleInStepPercent;
    s.entrySpacing = l.entrySpacing;
    s.minimumHold = l.minimumHold;
    s.minimumHoldAllowsTakeProfit = l.minimumHoldAllowsTakeProfit;
    s.capitalLimitEnabled = l.capitalLimitEnabled;
    s.capitalLimitUSD = l.capitalLimitUSD;
    s.perCardBankrollEnabled = l.perCardBankrollEnabled;
    s.perCardBankrollUSD = l.perCardBankrollUSD;
    s.restrictToBrokerCashEnabled = store.restrictToBrokerCashEnabled();
    s.backtestCompoundingPeriod = l.backtestCompoundingPeriod;
    s.backtestCompoundingAllocation = l.backtestCompoundingAllocation;
    s.backtestCompoundTaxMode = l.backtestCompoundTaxMode;
    s.backtestCompoundingAggressionPercent = l.backtestCompoundingAggressionPercent;
    s.rsiUpOffset = l.rsiUpOffset;
    s.rsiDownOffset = l.rsiDownOffset;
    s.stoUpOffset = l.stoUpOffset;
    s.stoDownOffset = l.stoDownOffset;
    s.volumeFilterEnabled = l.volumeFilterEnabled;
    s.volumeMultiplier = l.volumeMultiplier;
    s.tradingHoursEnabled = l.tradingHoursEnabled;
    s.tradingHoursStartMinutes = l.tradingHoursStartMinutes;
    s.tradingHoursEndMinutes = l.tradingHoursEndMinutes;
    // Built from iterator pairs, so the snapshot's containers need not have the same type as the
    // decoded ones.
    s.enabledGranularities = {l.enabledGranularities.begin(), l.enabledGranularities.end()};
    s.enabledPatterns = {l.enabledPatterns.begin(), l.enabledPatterns.end()};
    // A run of 6 months gives 6; an entry with 0 takes the store's current window.
    s.backtestMonths = entry.months >= 1 ? entry.months : store.backtestMonths();
    return s;
}

RunSettingsApplyOutcome applyRunSettings(const BacktestRunHistoryEntry& entry, bool locked,
                                         settings::TradingSettingsStore& store) {
    using Result = RunSettingsApplyOutcome::Result;
    // Tested before the load, so a locked call neither reads the log nor changes the store.
    if (locked) return {Result::locked, {}};
    auto snapshot = loadRunSettingsSnapshot(entry, store);
    if (!snapshot)
        return {Result::unreadable,
                "The settings in " + entry.jsonURL.filename().string() + " couldn't be read."};
    // The snapshot has to be applied before saving, since saveAll takes no argument and works from
    // what the store holds.
    store.applySnapshot(*snapshot);
    store.saveAll();
    return {Result::applied, {}};
}

}  // namespace quillex::runall
