/*
 * Chooses which compounding result the summary shows, if any. The coordinator's last snapshot wins
 * when it holds real steps; otherwise the shared state is used, but only while nothing is running.
 * The second overload gathers the inputs from the live objects and hands them to the first, which
 * holds all the rules.
 */
#include "activity/SummaryCompoundingSnapshot.h"

#include "capital/BacktestCompoundingState.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::activity {

std::optional<capital::BacktestCompoundingSnapshot> summaryCompoundingSnapshot(
    const CompoundingSnapshotInputs& in) {
    if (in.mode != session::ActivityMode::backtest) return std::nullopt;
    if (in.coordinatorSnapshot != nullptr && in.coordinatorSnapshot->has_value()) {
        const capital::BacktestCompoundingSnapshot& last = **in.coordinatorSnapshot;
        // A snapshot with no steps does not end the search: the shared state may still supply one.
        if (last.compoundStepCount > 0 && !last.steps.empty()) return last;
    }
    // The cheap tests come first, so the shared snapshot is built only when it can be shown.
    if (in.period == settings::BacktestCompoundingPeriod::off || in.sharedStepCount <= 0)
        return std::nullopt;
    if (!in.writerIdle || !in.sharedSnapshot) return std::nullopt;
    capital::BacktestCompoundingSnapshot shared = in.sharedSnapshot();
    if (shared.steps.empty()) return std::nullopt;
    return shared;
}

std::optional<capital::BacktestCompoundingSnapshot> summaryCompoundingSnapshot(
    session::ActivityMode mode, const runall::BacktestRunAllCoordinator& coordinator,
    const settings::TradingSettingsStore& settings,
    const capital::BacktestCompoundingState& compounding) {
    CompoundingSnapshotInputs in;
    in.mode = mode;
    in.coordinatorSnapshot = &coordinator.lastCompoundingSnapshot();
    in.period = settings.backtestCompoundingPeriod();
    // A single card still running blocks the shared state just as a Run All does.
    in.writerIdle = !coordinator.isRunning() && coordinator.runningCardCount() == 0;
    in.sharedStepCount = compounding.compoundStepCount();
    // Captures by reference, which holds because the function is called only before this one
    // returns.
    in.sharedSnapshot = [&] { return compounding.snapshot(settings.makeSettingsSnapshot()); };
    return summaryCompoundingSnapshot(in);
}

}  // namespace quillex::activity
