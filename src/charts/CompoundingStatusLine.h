#pragma once
// The line of guidance the compounding and year-end tax charts show when they have nothing to
// draw: wait for pass 2, turn compounding or a tax mode on, or finish a Run All.
#include <QString>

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

QString compoundingStatusLine(CompoundTaxChartMode mode, const CompoundingStatusInputs& inputs);

// Main thread: reads the run state and the two compounding settings once each.
QString compoundingStatusLine(CompoundTaxChartMode mode, const RunAllProgressSource& runAll,
                              const settings::TradingSettingsStore& settings);

}  // namespace quillex::charts
