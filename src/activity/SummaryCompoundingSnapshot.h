#pragma once
// The compounding summary the activity pane's Summary, Compound and Tax tabs show: the Run All
// coordinator's last snapshot when it holds steps, else the shared compounding state's while
// compounding is on and it has taken steps.
//
// The shared state is written on a worker by pass 2 and card replays, so it is read only while
// no writer can run (Run All idle and no card backtest running); otherwise it counts as absent
// until the run ends.
#include <cstdint>
#include <functional>
#include <optional>

#include "capital/CompoundCapStep.h"
#include "session/ActivityMode.h"
#include "settings/CompoundingOptions.h"

namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::capital {
class BacktestCompoundingState;
}

namespace quillex::activity {

struct CompoundingSnapshotInputs {
    session::ActivityMode mode = session::ActivityMode::backtest;
    const std::optional<capital::BacktestCompoundingSnapshot>* coordinatorSnapshot = nullptr;
    settings::BacktestCompoundingPeriod period = settings::BacktestCompoundingPeriod::off;
    bool writerIdle = true;  // Run All idle and no card backtest running
    std::int64_t sharedStepCount = 0;
    // Reads the shared state's snapshot; called at most once, only when it is needed.
    std::function<capital::BacktestCompoundingSnapshot()> sharedSnapshot;
};

std::optional<capital::BacktestCompoundingSnapshot> summaryCompoundingSnapshot(
    const CompoundingSnapshotInputs& in);

// The same over the application's objects (main thread).
std::optional<capital::BacktestCompoundingSnapshot> summaryCompoundingSnapshot(
    session::ActivityMode mode, const runall::BacktestRunAllCoordinator& coordinator,
    const settings::TradingSettingsStore& settings,
    const capital::BacktestCompoundingState& compounding);

}  // namespace quillex::activity
