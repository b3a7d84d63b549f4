#pragma once
// The running compounding of a backtest: the cap and per-trade notional in force, the steps
// taken at period ends and year ends, and the run's totals. One process-wide instance; tests
// make their own over their own figures.
//
// The cap, the notional and the run flag are the atomics of settings::BacktestCompoundingState
// (the capital figures read them from replay threads); the step count and starting cap are
// atomics here (the coordinator reads them while a walk may run). Everything else is read only
// after its writer is done. There is one writer at a time and no lock: Run All's start, the
// pass-2 walk, or one single-card replay (card backtests queue one after another); debug
// builds assert that writers never overlap.
//
// Operations that read a setting take the run's settings value, taken when the backtest
// started; the state reads no store.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "capital/CompoundCapStep.h"
#include "capital/CompoundingPeriodKey.h"
#include "settings/BacktestCompoundingState.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::capital {

// Whole dollars, halves away from zero; a non-finite amount counts as 0 and a huge one is held
// to what an integer takes.
std::int64_t roundedDollars(double amount);

class BacktestCompoundingState {
public:
    using Settings = settings::TradingSettingsSnapshot;

    // A card's amount for a period, the card given by its number (see cardNumber).
    struct CardAmount {
        std::uint32_t card = 0;
        double amount = 0;
    };

    explicit BacktestCompoundingState(
        settings::BacktestCompoundingState& figures = settings::BacktestCompoundingState::shared());
    BacktestCompoundingState(const BacktestCompoundingState&) = delete;
    BacktestCompoundingState& operator=(const BacktestCompoundingState&) = delete;

    // The process-wide instance, created on first use over the shared figures.
    static BacktestCompoundingState& shared();

    // Resets everything for a new run from the settings and sets the run flag.
    void beginRun(const Settings& settings);
    // Clears the run flag; the figures keep their last values for the snapshot.
    void endRun();
    // What a card replay does before it replays: a new run when a period is set and Run All
    // is not running. While Run All runs it leaves everything alone: the card period markers
    // it would reset are read by nobody before the next beginRun.
    void prepareCardReplay(const Settings& settings, bool runAllRunning);

    // Card ids of the perCard allocation are numbered once per run (beginRun forgets them).
    std::uint32_t cardNumber(std::string_view cardId);

    std::int64_t tradeNotionalForCard(const Settings& settings, std::string_view cardId) const;
    // The same for a numbered card; kNoCard stands for an empty card id.
    static constexpr std::uint32_t kNoCard = UINT32_MAX;
    std::int64_t tradeNotionalForCardNumber(const Settings& settings, std::uint32_t card) const {
        if (settings.backtestCompoundingAllocation ==
                settings::BacktestCompoundingAllocation::perCard &&
            card < hasCardNotional_.size() && hasCardNotional_[card])
            return cardNotional_[card];
        return figures_.tradeNotionalUSD.load(std::memory_order_relaxed);
    }
    // The cap in force at a time: the last step at or before it (steps are in time order).
    double capitalLimitAt(const Settings& settings, double time) const;

    // Closes one period of a multi-card run. An empty perCard means no per-card amounts.
    void reinvestPeriodResult(const Settings& settings, std::span<const CardAmount> perCard,
                              std::int64_t symbolCount, double time, std::optional<int> year,
                              double periodProfit);
    // Takes the year-end tax on a pretax net profit as a step; the tax taken.
    double chargeYearEndTax(const Settings& settings, double time, std::int64_t symbolCount,
                            double pretaxNet);
    // Charges the tax of the year booked so far and starts a new tax year; the tax taken.
    double closeTaxYear(const Settings& settings, double time, std::int64_t symbolCount);
    // Applies and records one step. An empty perCard means no per-card amounts.
    void applyCapStep(const Settings& settings, std::span<const CardAmount> perCard,
                      std::int64_t symbolCount, double time, double capChange,
                      double amountReinvested, double tax, double cashWithdrawn);
    // Single-card compounding, once per replayed candle. Whether Run All runs is asked of the
    // coordinator by the caller.
    void advanceCardPeriod(const Settings& settings, double candleTime, std::int64_t symbolCount,
                           double realizedSoFar, bool runAllRunning) {
        // Inside the running period nothing changes: one comparison per candle.
        if (cardPeriodSpan_ && cardPeriodSpan_->contains(candleTime) &&
            cardPeriodKind_ == settings.backtestCompoundingPeriod)
            return;
        advanceCardPeriodSlow(settings, candleTime, symbolCount, realizedSoFar, runAllRunning);
    }

    BacktestCompoundingSnapshot snapshot(const Settings& settings) const;

    // Fields.
    std::int64_t tradeNotionalUSD() const { return figures_.tradeNotionalUSD.load(); }
    std::int64_t capitalLimitUSD() const { return figures_.capitalLimitUSD.load(); }
    bool runActive() const { return figures_.runActive.load(); }
    std::int64_t compoundStepCount() const { return compoundStepCount_.load(); }
    std::int64_t initialCapitalLimitUSD() const { return initialCapitalLimitUSD_.load(); }
    std::int64_t initialTradeNotionalUSD() const { return initialTradeNotionalUSD_; }
    double totalProfitReinvested() const { return totalProfitReinvested_; }
    double totalAfterTaxReinvested() const { return totalAfterTaxReinvested_; }
    const std::vector<CompoundCapStep>& capSteps() const { return capSteps_; }
    std::map<std::string, std::int64_t> cardNotionals() const;
    double cardRealizedAtLastPeriodEnd() const { return cardRealizedAtLastPeriodEnd_; }
    std::optional<std::string> cardActivePeriodKey() const;
    double calendarYearNetPretax() const { return calendarYearNetPretax_; }
    std::optional<int> activeCalendarYear() const { return activeCalendarYear_; }
    double totalTaxPaid() const { return totalTaxPaid_; }
    double totalCashWithdrawn() const { return totalCashWithdrawn_; }

    // Debug builds: one writer at a time (nested calls on the writer's thread are fine).
    class WriterScope {
    public:
#ifndef NDEBUG
        explicit WriterScope(const BacktestCompoundingState& state);
        ~WriterScope();
        WriterScope(const WriterScope&) = delete;
        WriterScope& operator=(const WriterScope&) = delete;

    private:
        const BacktestCompoundingState& state_;
        std::thread::id previous_;
#else
        explicit WriterScope(const BacktestCompoundingState&) {}
#endif
    };

private:
    void advanceCardPeriodSlow(const Settings& settings, double candleTime,
                               std::int64_t symbolCount, double realizedSoFar, bool runAllRunning);
    void setCapitalLimit(std::int64_t value);
    void setTradeNotional(std::int64_t value);
    void appendStep(const CompoundCapStep& step);
    // Year boundary: the tax of the active year when the given year differs.
    void crossYear(const Settings& settings, double time, std::int64_t symbolCount, int year);

    settings::BacktestCompoundingState& figures_;
    std::atomic<std::int64_t> compoundStepCount_{0};
    std::atomic<std::int64_t> initialCapitalLimitUSD_{50000};
    std::int64_t initialTradeNotionalUSD_ = 1600;
    double totalProfitReinvested_ = 0;
    double totalAfterTaxReinvested_ = 0;
    std::vector<CompoundCapStep> capSteps_;
    std::vector<double> stepTimes_;  // capSteps_' timestamps, for the search
    bool stepsInOrder_ = true;       // else the search walks the list
    // Per-card notionals by card number.
    std::vector<std::string> cardIds_;
    std::unordered_map<std::string, std::uint32_t> cardNumbers_;
    std::vector<std::int64_t> cardNotional_;
    std::vector<std::uint8_t> hasCardNotional_;
    double cardRealizedAtLastPeriodEnd_ = 0;
    std::optional<CompoundingPeriodSpan> cardPeriodSpan_;  // the card's active period
    settings::BacktestCompoundingPeriod cardPeriodKind_ = settings::BacktestCompoundingPeriod::off;
    double calendarYearNetPretax_ = 0;
    std::optional<int> activeCalendarYear_;
    double totalTaxPaid_ = 0;
    double totalCashWithdrawn_ = 0;
#ifndef NDEBUG
    mutable std::atomic<std::thread::id> writer_{};
#endif
};

}  // namespace quillex::capital
