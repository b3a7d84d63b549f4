#pragma once
// The strategy settings every backtest, card and most views read: exit mode and distances,
// sizing, entry spacing and minimum hold, the capital cap, compounding, indicator offsets,
// the volume and trading-hours gates, the enabled timeframes and patterns, and the months of
// history a backtest covers.
//
// Each setting is a notifying property under the defaults key "trading_" + its name; its
// factory value, range and load and assignment rules are its row in TradingSettingsStoreTable.h.
// Values are read from the standard defaults; every write goes through the injected
// DefaultsWriter, which stamps "trading_" keys for mirroring to the cloud store. Assigning a
// setting normalises it into range (observers then see a second change) and writes the final
// value once. Bulk operations (reload, applying a snapshot) notify but write nothing.
//
// Thread rule: the store is read and written on the main thread only. A backtest takes a
// TradingSettingsSnapshot when it starts and its workers read that immutable value, so a
// reload after a cloud merge never changes settings under a running replay.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DefaultsStore.h"
#include "settings/CompoundingOptions.h"
#include "settings/DefaultsWriter.h"
#include "settings/EntrySpacing.h"
#include "settings/MinimumHold.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStoreTable.h"

// One setting's getter and setter: the value is the snapshot field of the same name, assigned
// through that field's row.
#define QUILLEX_TRADING_SETTING(Type, name, setter)    \
    Type name() const {                                \
        return values_.name;                           \
    }                                                  \
    void setter(Type value) {                          \
        assign<&TradingSettingsSnapshot::name>(value); \
    }

namespace quillex::settings {

class TradingSettingsStore final : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool holdUntilProfit READ holdUntilProfit WRITE setHoldUntilProfit NOTIFY holdUntilProfitChanged)
    Q_PROPERTY(bool allowShorts READ allowShorts WRITE setAllowShorts NOTIFY allowShortsChanged)
    Q_PROPERTY(bool widenStopLoss READ widenStopLoss WRITE setWidenStopLoss NOTIFY widenStopLossChanged)
    Q_PROPERTY(bool timeBasedExitEnabled READ timeBasedExitEnabled WRITE setTimeBasedExitEnabled NOTIFY timeBasedExitEnabledChanged)
    Q_PROPERTY(std::int64_t timeExitCandles READ timeExitCandles WRITE setTimeExitCandles NOTIFY timeExitCandlesChanged)
    Q_PROPERTY(std::int64_t holdExpiryMonths READ holdExpiryMonths WRITE setHoldExpiryMonths NOTIFY holdExpiryMonthsChanged)
    Q_PROPERTY(double longStopLossBase READ longStopLossBase WRITE setLongStopLossBase NOTIFY longStopLossBaseChanged)
    Q_PROPERTY(double longTakeProfitBase READ longTakeProfitBase WRITE setLongTakeProfitBase NOTIFY longTakeProfitBaseChanged)
    Q_PROPERTY(double shortStopLossBase READ shortStopLossBase WRITE setShortStopLossBase NOTIFY shortStopLossBaseChanged)
    Q_PROPERTY(double shortTakeProfitBase READ shortTakeProfitBase WRITE setShortTakeProfitBase NOTIFY shortTakeProfitBaseChanged)
    Q_PROPERTY(std::int64_t maxOpenPositionsPerCard READ maxOpenPositionsPerCard WRITE setMaxOpenPositionsPerCard NOTIFY maxOpenPositionsPerCardChanged)
    Q_PROPERTY(std::int64_t tradeNotionalUSD READ tradeNotionalUSD WRITE setTradeNotionalUSD NOTIFY tradeNotionalUSDChanged)
    Q_PROPERTY(std::int64_t scaleInStepPercent READ scaleInStepPercent WRITE setScaleInStepPercent NOTIFY scaleInStepPercentChanged)
    Q_PROPERTY(EntrySpacing entrySpacing READ entrySpacing WRITE setEntrySpacing NOTIFY entrySpacingChanged)
    Q_PROPERTY(MinimumHold minimumHold READ minimumHold WRITE setMinimumHold NOTIFY minimumHoldChanged)
    Q_PROPERTY(bool minimumHoldAllowsTakeProfit READ minimumHoldAllowsTakeProfit WRITE setMinimumHoldAllowsTakeProfit NOTIFY minimumHoldAllowsTakeProfitChanged)
    Q_PROPERTY(bool capitalLimitEnabled READ capitalLimitEnabled WRITE setCapitalLimitEnabled NOTIFY capitalLimitEnabledChanged)
    Q_PROPERTY(std::int64_t capitalLimitUSD READ capitalLimitUSD WRITE setCapitalLimitUSD NOTIFY capitalLimitUSDChanged)
    Q_PROPERTY(bool perCardBankrollEnabled READ perCardBankrollEnabled WRITE setPerCardBankrollEnabled NOTIFY perCardBankrollEnabledChanged)
    Q_PROPERTY(std::int64_t perCardBankrollUSD READ perCardBankrollUSD WRITE setPerCardBankrollUSD NOTIFY perCardBankrollUSDChanged)
    Q_PROPERTY(bool restrictToBrokerCashEnabled READ restrictToBrokerCashEnabled WRITE setRestrictToBrokerCashEnabled NOTIFY restrictToBrokerCashEnabledChanged)
    Q_PROPERTY(BacktestCompoundingPeriod backtestCompoundingPeriod READ backtestCompoundingPeriod WRITE setBacktestCompoundingPeriod NOTIFY backtestCompoundingPeriodChanged)
    Q_PROPERTY(BacktestCompoundingAllocation backtestCompoundingAllocation READ backtestCompoundingAllocation WRITE setBacktestCompoundingAllocation NOTIFY backtestCompoundingAllocationChanged)
    Q_PROPERTY(BacktestCompoundTaxMode backtestCompoundTaxMode READ backtestCompoundTaxMode WRITE setBacktestCompoundTaxMode NOTIFY backtestCompoundTaxModeChanged)
    Q_PROPERTY(std::int64_t backtestCompoundingAggressionPercent READ backtestCompoundingAggressionPercent WRITE setBacktestCompoundingAggressionPercent NOTIFY backtestCompoundingAggressionPercentChanged)
    Q_PROPERTY(std::int64_t backtestMonths READ backtestMonths WRITE setBacktestMonths NOTIFY backtestMonthsChanged)
    Q_PROPERTY(double rsiUpOffset READ rsiUpOffset WRITE setRsiUpOffset NOTIFY rsiUpOffsetChanged)
    Q_PROPERTY(double rsiDownOffset READ rsiDownOffset WRITE setRsiDownOffset NOTIFY rsiDownOffsetChanged)
    Q_PROPERTY(double stoUpOffset READ stoUpOffset WRITE setStoUpOffset NOTIFY stoUpOffsetChanged)
    Q_PROPERTY(double stoDownOffset READ stoDownOffset WRITE setStoDownOffset NOTIFY stoDownOffsetChanged)
    Q_PROPERTY(bool volumeFilterEnabled READ volumeFilterEnabled WRITE setVolumeFilterEnabled NOTIFY volumeFilterEnabledChanged)
    Q_PROPERTY(double volumeMultiplier READ volumeMultiplier WRITE setVolumeMultiplier NOTIFY volumeMultiplierChanged)
    Q_PROPERTY(bool tradingHoursEnabled READ tradingHoursEnabled WRITE setTradingHoursEnabled NOTIFY tradingHoursEnabledChanged)
    Q_PROPERTY(std::int64_t tradingHoursStartMinutes READ tradingHoursStartMinutes WRITE setTradingHoursStartMinutes NOTIFY tradingHoursStartMinutesChanged)
    Q_PROPERTY(std::int64_t tradingHoursEndMinutes READ tradingHoursEndMinutes WRITE setTradingHoursEndMinutes NOTIFY tradingHoursEndMinutesChanged)
    Q_PROPERTY(std::set<std::string> enabledGranularities READ enabledGranularities WRITE setEnabledGranularities NOTIFY enabledGranularitiesChanged)
    Q_PROPERTY(std::set<std::int64_t> enabledPatterns READ enabledPatterns WRITE setEnabledPatterns NOTIFY enabledPatternsChanged)
    // clang-format on

public:
    // A store over `defaults`, writing through `writer` (both must outlive it). Loads the
    // stored settings, or at a first launch installs and saves the factory values, then
    // runs the defaults revision migration.
    TradingSettingsStore(DefaultsWriter& writer, const platform::DefaultsStore& defaults,
                         QObject* parent = nullptr);

    // The process-wide store over the standard defaults, created on first use on the main
    // thread. The writer must be installed first (start-up installs the defaults manager).
    static TradingSettingsStore& shared();
    static void setSharedWriter(DefaultsWriter* writer);

    // clang-format off
    QUILLEX_TRADING_SETTING(bool, holdUntilProfit, setHoldUntilProfit)
    QUILLEX_TRADING_SETTING(bool, allowShorts, setAllowShorts)
    QUILLEX_TRADING_SETTING(bool, widenStopLoss, setWidenStopLoss)
    QUILLEX_TRADING_SETTING(bool, timeBasedExitEnabled, setTimeBasedExitEnabled)
    QUILLEX_TRADING_SETTING(std::int64_t, timeExitCandles, setTimeExitCandles)
    QUILLEX_TRADING_SETTING(std::int64_t, holdExpiryMonths, setHoldExpiryMonths)
    QUILLEX_TRADING_SETTING(double, longStopLossBase, setLongStopLossBase)
    QUILLEX_TRADING_SETTING(double, longTakeProfitBase, setLongTakeProfitBase)
    QUILLEX_TRADING_SETTING(double, shortStopLossBase, setShortStopLossBase)
    QUILLEX_TRADING_SETTING(double, shortTakeProfitBase, setShortTakeProfitBase)
    QUILLEX_TRADING_SETTING(std::int64_t, maxOpenPositionsPerCard, setMaxOpenPositionsPerCard)
    QUILLEX_TRADING_SETTING(std::int64_t, tradeNotionalUSD, setTradeNotionalUSD)
    QUILLEX_TRADING_SETTING(std::int64_t, scaleInStepPercent, setScaleInStepPercent)
    QUILLEX_TRADING_SETTING(EntrySpacing, entrySpacing, setEntrySpacing)
    QUILLEX_TRADING_SETTING(MinimumHold, minimumHold, setMinimumHold)
    QUILLEX_TRADING_SETTING(bool, minimumHoldAllowsTakeProfit, setMinimumHoldAllowsTakeProfit)
    QUILLEX_TRADING_SETTING(bool, capitalLimitEnabled, setCapitalLimitEnabled)
    QUILLEX_TRADING_SETTING(std::int64_t, capitalLimitUSD, setCapitalLimitUSD)
    QUILLEX_TRADING_SETTING(bool, perCardBankrollEnabled, setPerCardBankrollEnabled)
    QUILLEX_TRADING_SETTING(std::int64_t, perCardBankrollUSD, setPerCardBankrollUSD)
    QUILLEX_TRADING_SETTING(bool, restrictToBrokerCashEnabled, setRestrictToBrokerCashEnabled)
    QUILLEX_TRADING_SETTING(BacktestCompoundingPeriod, backtestCompoundingPeriod,
                            setBacktestCompoundingPeriod)
    QUILLEX_TRADING_SETTING(BacktestCompoundingAllocation, backtestCompoundingAllocation,
                            setBacktestCompoundingAllocation)
    QUILLEX_TRADING_SETTING(BacktestCompoundTaxMode, backtestCompoundTaxMode,
                            setBacktestCompoundTaxMode)
    QUILLEX_TRADING_SETTING(std::int64_t, backtestCompoundingAggressionPercent,
                            setBacktestCompoundingAggressionPercent)
    QUILLEX_TRADING_SETTING(std::int64_t, backtestMonths, setBacktestMonths)
    QUILLEX_TRADING_SETTING(double, rsiUpOffset, setRsiUpOffset)
    QUILLEX_TRADING_SETTING(double, rsiDownOffset, setRsiDownOffset)
    QUILLEX_TRADING_SETTING(double, stoUpOffset, setStoUpOffset)
    QUILLEX_TRADING_SETTING(double, stoDownOffset, setStoDownOffset)
    QUILLEX_TRADING_SETTING(bool, volumeFilterEnabled, setVolumeFilterEnabled)
    QUILLEX_TRADING_SETTING(double, volumeMultiplier, setVolumeMultiplier)
    QUILLEX_TRADING_SETTING(bool, tradingHoursEnabled, setTradingHoursEnabled)
    QUILLEX_TRADING_SETTING(std::int64_t, tradingHoursStartMinutes, setTradingHoursStartMinutes)
    QUILLEX_TRADING_SETTING(std::int64_t, tradingHoursEndMinutes, setTradingHoursEndMinutes)
    QUILLEX_TRADING_SETTING(const std::set<std::string>&, enabledGranularities,
                            setEnabledGranularities)
    QUILLEX_TRADING_SETTING(const std::set<std::int64_t>&, enabledPatterns, setEnabledPatterns)
    // clang-format on

    // True only inside reloadFromDefaults and applySnapshot: the writers then do nothing.
    bool isBulkApplying() const { return isBulkApplying_; }
    void setIsBulkApplying(bool value) { isBulkApplying_ = value; }

    // Re-reads every setting from the defaults; notifies, writes nothing. The defaults
    // manager calls it on the main thread after a cloud merge changed a "trading_" key.
    void reloadFromDefaults();
    // Writes all 37 settings and the two legacy base keys in one bulk write.
    void saveAll();

    TradingSettingsSnapshot makeSettingsSnapshot() const;
    // Assigns a snapshot in bulk: notifies, writes nothing (follow with saveAll to keep it).
    void applySnapshot(const TradingSettingsSnapshot& snapshot);

    // The enabled timeframes, coarsest first.
    std::vector<std::string> orderedEnabledGranularities() const;
    std::optional<double> breakEvenWinRate() const;
    std::string settingsSummaryLine() const;

    // The shared store follows the standard defaults and the installed writer at each use.
    const platform::DefaultsStore& defaults() const;
    DefaultsWriter& writer() const;

    // 50…100 in steps of 5, halves rounded away from zero.
    static std::int64_t normalizedAggressionPercent(std::int64_t value);
    // Quarter hours within 4:00…20:00 (240…1200), rounded before clamping.
    static std::int64_t normalizedTradingHoursMinute(std::int64_t value);
    // 3, 6 and 12 stay; every other tenor is 0 (no expiry).
    static std::int64_t normalizedHoldExpiryMonths(std::int64_t value);
    // The enabled pattern raw values stored in `defaults`; never the test pattern.
    static std::set<std::int64_t> loadEnabledPatterns(const platform::DefaultsStore& defaults);

Q_SIGNALS:
    void holdUntilProfitChanged();
    void allowShortsChanged();
    void widenStopLossChanged();
    void timeBasedExitEnabledChanged();
    void timeExitCandlesChanged();
    void holdExpiryMonthsChanged();
    void longStopLossBaseChanged();
    void longTakeProfitBaseChanged();
    void shortStopLossBaseChanged();
    void shortTakeProfitBaseChanged();
    void maxOpenPositionsPerCardChanged();
    void tradeNotionalUSDChanged();
    void scaleInStepPercentChanged();
    void entrySpacingChanged();
    void minimumHoldChanged();
    void minimumHoldAllowsTakeProfitChanged();
    void capitalLimitEnabledChanged();
    void capitalLimitUSDChanged();
    void perCardBankrollEnabledChanged();
    void perCardBankrollUSDChanged();
    void restrictToBrokerCashEnabledChanged();
    void backtestCompoundingPeriodChanged();
    void backtestCompoundingAllocationChanged();
    void backtestCompoundTaxModeChanged();
    void backtestCompoundingAggressionPercentChanged();
    void backtestMonthsChanged();
    void rsiUpOffsetChanged();
    void rsiDownOffsetChanged();
    void stoUpOffsetChanged();
    void stoDownOffsetChanged();
    void volumeFilterEnabledChanged();
    void volumeMultiplierChanged();
    void tradingHoursEnabledChanged();
    void tradingHoursStartMinutesChanged();
    void tradingHoursEndMinutesChanged();
    void enabledGranularitiesChanged();
    void enabledPatternsChanged();

private:
    // Sets the field and notifies. Outside a bulk operation the row then normalises the value
    // (observers see a second change when that alters it) and the final value is written once;
    // the two sets are only published.
    template <auto Field, typename T>
    void assign(const T& value);
    void notify(std::size_t row);
    void assertMainThread() const;
    void loadFromDefaults();

    explicit TradingSettingsStore(QObject* parent);  // the shared instance
    void initialise();

    DefaultsWriter* writer_ = nullptr;                   // null: the installed shared writer
    const platform::DefaultsStore* defaults_ = nullptr;  // null: the standard defaults
    bool isBulkApplying_ = false;
    TradingSettingsSnapshot values_;
};

template <auto Field, typename T>
void TradingSettingsStore::assign(const T& value) {
    constexpr std::size_t index = tradingSettingIndex<Field>();
    const auto& row = std::get<index>(kTradingSettings);
    auto& field = values_.*Field;
    assertMainThread();
    field = value;
    notify(index);
    if constexpr (std::remove_cvref_t<decltype(row)>::kWrittenOnAssignment) {
        if (isBulkApplying_) return;
        const auto normalized = row.assigned(field);
        if (!(normalized == field)) {
            // Out of range: observers see the corrected value too; only it is stored.
            field = normalized;
            notify(index);
        }
        writer().set(tradingSettingsKey(row.name), row.stored(field));
    }
}

}  // namespace quillex::settings

#undef QUILLEX_TRADING_SETTING
