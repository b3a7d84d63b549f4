#pragma once
// The strategy settings every backtest, card and most views read: exit mode and distances,
// sizing, entry spacing and minimum hold, the capital cap, compounding, indicator offsets,
// the volume and trading-hours gates, the enabled timeframes and patterns, and the months of
// history a backtest covers.
//
// Each setting is a notifying property under the defaults key "trading_" + its name. Values
// are read from the standard defaults; every write goes through the injected DefaultsWriter,
// which stamps "trading_" keys for mirroring to the cloud store. Assigning a setting
// normalises it into range (observers then see a second change) and writes the final value
// once. Bulk operations (reload, applying a snapshot) notify but write nothing.
//
// Thread rule: the store is read and written on the main thread only. A backtest takes a
// TradingSettingsSnapshot when it starts and its workers read that immutable value, so a
// reload after a cloud merge never changes settings under a running replay.
#include <QObject>
#include <map>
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

    bool holdUntilProfit() const { return holdUntilProfit_; }
    bool allowShorts() const { return allowShorts_; }
    bool widenStopLoss() const { return widenStopLoss_; }
    bool timeBasedExitEnabled() const { return timeBasedExitEnabled_; }
    std::int64_t timeExitCandles() const { return timeExitCandles_; }
    std::int64_t holdExpiryMonths() const { return holdExpiryMonths_; }
    double longStopLossBase() const { return longStopLossBase_; }
    double longTakeProfitBase() const { return longTakeProfitBase_; }
    double shortStopLossBase() const { return shortStopLossBase_; }
    double shortTakeProfitBase() const { return shortTakeProfitBase_; }
    std::int64_t maxOpenPositionsPerCard() const { return maxOpenPositionsPerCard_; }
    std::int64_t tradeNotionalUSD() const { return tradeNotionalUSD_; }
    std::int64_t scaleInStepPercent() const { return scaleInStepPercent_; }
    EntrySpacing entrySpacing() const { return entrySpacing_; }
    MinimumHold minimumHold() const { return minimumHold_; }
    bool minimumHoldAllowsTakeProfit() const { return minimumHoldAllowsTakeProfit_; }
    bool capitalLimitEnabled() const { return capitalLimitEnabled_; }
    std::int64_t capitalLimitUSD() const { return capitalLimitUSD_; }
    bool perCardBankrollEnabled() const { return perCardBankrollEnabled_; }
    std::int64_t perCardBankrollUSD() const { return perCardBankrollUSD_; }
    bool restrictToBrokerCashEnabled() const { return restrictToBrokerCashEnabled_; }
    BacktestCompoundingPeriod backtestCompoundingPeriod() const {
        return backtestCompoundingPeriod_;
    }
    BacktestCompoundingAllocation backtestCompoundingAllocation() const {
        return backtestCompoundingAllocation_;
    }
    BacktestCompoundTaxMode backtestCompoundTaxMode() const { return backtestCompoundTaxMode_; }
    std::int64_t backtestCompoundingAggressionPercent() const {
        return backtestCompoundingAggressionPercent_;
    }
    std::int64_t backtestMonths() const { return backtestMonths_; }
    double rsiUpOffset() const { return rsiUpOffset_; }
    double rsiDownOffset() const { return rsiDownOffset_; }
    double stoUpOffset() const { return stoUpOffset_; }
    double stoDownOffset() const { return stoDownOffset_; }
    bool volumeFilterEnabled() const { return volumeFilterEnabled_; }
    double volumeMultiplier() const { return volumeMultiplier_; }
    bool tradingHoursEnabled() const { return tradingHoursEnabled_; }
    std::int64_t tradingHoursStartMinutes() const { return tradingHoursStartMinutes_; }
    std::int64_t tradingHoursEndMinutes() const { return tradingHoursEndMinutes_; }
    const std::set<std::string>& enabledGranularities() const { return enabledGranularities_; }
    const std::set<std::int64_t>& enabledPatterns() const { return enabledPatterns_; }

    void setHoldUntilProfit(bool value);
    void setAllowShorts(bool value);
    void setWidenStopLoss(bool value);
    void setTimeBasedExitEnabled(bool value);
    void setTimeExitCandles(std::int64_t value);
    void setHoldExpiryMonths(std::int64_t value);
    void setLongStopLossBase(double value);
    void setLongTakeProfitBase(double value);
    void setShortStopLossBase(double value);
    void setShortTakeProfitBase(double value);
    void setMaxOpenPositionsPerCard(std::int64_t value);
    void setTradeNotionalUSD(std::int64_t value);
    void setScaleInStepPercent(std::int64_t value);
    void setEntrySpacing(EntrySpacing value);
    void setMinimumHold(MinimumHold value);
    void setMinimumHoldAllowsTakeProfit(bool value);
    void setCapitalLimitEnabled(bool value);
    void setCapitalLimitUSD(std::int64_t value);
    void setPerCardBankrollEnabled(bool value);
    void setPerCardBankrollUSD(std::int64_t value);
    void setRestrictToBrokerCashEnabled(bool value);
    void setBacktestCompoundingPeriod(BacktestCompoundingPeriod value);
    void setBacktestCompoundingAllocation(BacktestCompoundingAllocation value);
    void setBacktestCompoundTaxMode(BacktestCompoundTaxMode value);
    void setBacktestCompoundingAggressionPercent(std::int64_t value);
    void setBacktestMonths(std::int64_t value);
    void setRsiUpOffset(double value);
    void setRsiDownOffset(double value);
    void setStoUpOffset(double value);
    void setStoDownOffset(double value);
    void setVolumeFilterEnabled(bool value);
    void setVolumeMultiplier(double value);
    void setTradingHoursEnabled(bool value);
    void setTradingHoursStartMinutes(std::int64_t value);
    void setTradingHoursEndMinutes(std::int64_t value);
    void setEnabledGranularities(const std::set<std::string>& value);
    void setEnabledPatterns(const std::set<std::int64_t>& value);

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
    template <typename T, typename Normalize>
    void assign(T& field, T value, void (TradingSettingsStore::*changed)(), const char* key,
                Normalize normalize);
    void assertMainThread() const;
    void loadFromDefaults();

    explicit TradingSettingsStore(QObject* parent);  // the shared instance
    void initialise();

    DefaultsWriter* writer_ = nullptr;                   // null: the installed shared writer
    const platform::DefaultsStore* defaults_ = nullptr;  // null: the standard defaults
    bool isBulkApplying_ = false;

    bool holdUntilProfit_{};
    bool allowShorts_{};
    bool widenStopLoss_{};
    bool timeBasedExitEnabled_{};
    std::int64_t timeExitCandles_{};
    std::int64_t holdExpiryMonths_{};
    double longStopLossBase_{};
    double longTakeProfitBase_{};
    double shortStopLossBase_{};
    double shortTakeProfitBase_{};
    std::int64_t maxOpenPositionsPerCard_{};
    std::int64_t tradeNotionalUSD_{};
    std::int64_t scaleInStepPercent_{};
    EntrySpacing entrySpacing_{};
    MinimumHold minimumHold_{};
    bool minimumHoldAllowsTakeProfit_{};
    bool capitalLimitEnabled_{};
    std::int64_t capitalLimitUSD_{};
    bool perCardBankrollEnabled_{};
    std::int64_t perCardBankrollUSD_{};
    bool restrictToBrokerCashEnabled_{};
    BacktestCompoundingPeriod backtestCompoundingPeriod_{};
    BacktestCompoundingAllocation backtestCompoundingAllocation_{};
    BacktestCompoundTaxMode backtestCompoundTaxMode_{};
    std::int64_t backtestCompoundingAggressionPercent_{};
    std::int64_t backtestMonths_{};
    double rsiUpOffset_{};
    double rsiDownOffset_{};
    double stoUpOffset_{};
    double stoDownOffset_{};
    bool volumeFilterEnabled_{};
    double volumeMultiplier_{};
    bool tradingHoursEnabled_{};
    std::int64_t tradingHoursStartMinutes_{};
    std::int64_t tradingHoursEndMinutes_{};
    std::set<std::string> enabledGranularities_{};
    std::set<std::int64_t> enabledPatterns_{};
};

}  // namespace quillex::settings
