#pragma once
// The line of guidance the compounding and year-end tax charts show when they have nothing to
// draw: wait for pass 2, turn compounding or a tax mode on, or finish a Run All.
#include <QString>

#include "runall/BacktestRunAllCoordinator.h"
#include "settings/CompoundingOptions.h"

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::charts {

// Which of the two compounding charts asks.
enum class CompoundTaxChartMode { compound, tax };

// What the line is chosen from, read once at the call.
struct CompoundingStatusInputs {
    bool isRunning = false;
    double pass2ProgressFraction = 0;
    settings::BacktestCompoundingPeriod period = settings::BacktestCompoundingPeriod::off;
    settings::BacktestCompoundTaxMode taxMode = settings::BacktestCompoundTaxMode::off;
};

// The Run All progress the line reads; the coordinator (or an adapter over it) implements it.
class RunAllProgressSource {
public:
    virtual ~RunAllProgressSource() = default;
    virtual bool isRunning() const = 0;
    virtual double pass2ProgressFraction() const = 0;
};

// The Run All coordinator read as a progress source (main thread).
class RunAllCoordinatorProgress final : public RunAllProgressSource {
public:
    explicit RunAllCoordinatorProgress(const runall::BacktestRunAllCoordinator& coordinator)
        : coordinator_(coordinator) {}
    bool isRunning() const override { return coordinator_.isRunning(); }
    double pass2ProgressFraction() const override { return coordinator_.pass2ProgressFraction(); }

private:
    const runall::BacktestRunAllCoordinator& coordinator_;
};

QString compoundingStatusLine(CompoundTaxChartMode mode, const CompoundingStatusInputs& inputs);

// Main thread: reads the run state and the two compounding settings once each.
QString compoundingStatusLine(CompoundTaxChartMode mode, const RunAllProgressSource& runAll,
                              const settings::TradingSettingsStore& settings);

}  // namespace quillex::charts
