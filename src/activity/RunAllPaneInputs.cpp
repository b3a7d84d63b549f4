/*
 * Takes one reading of the coordinator and the capital timeline and returns it as a record that
 * owns its texts, so later changes to either source do not reach it. Neither source is changed.
 */
#include "activity/RunAllPaneInputs.h"

#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"

namespace quillex::activity {

RunAllPaneInputs readRunAllPaneInputs(const runall::BacktestRunAllCoordinator& coordinator,
                                      const session::CapitalTimelineStore& timeline) {
    RunAllPaneInputs in;
    in.isRunning = coordinator.isRunning();
    in.usingCapitalCapPass = coordinator.usingCapitalCapPass;
    in.capitalEnforcementPass = coordinator.capitalEnforcementPass;
    in.cancelRequested = coordinator.cancelRequested;
    in.completedCount = coordinator.completedCount();
    in.totalCount = coordinator.totalCount();
    in.runningCardCount = coordinator.runningCardCount();
    in.statusMessage = coordinator.statusMessage();
    in.downloadProgressText = coordinator.downloadProgressText();
    in.pass2DetailLine = coordinator.pass2DetailLine();
    // Read from the timeline, not the coordinator: when this is true while isRunning is false,
    // runAllPhase reports settling instead of idle.
    in.batchInProgress = timeline.backtestBatchInProgress();
    in.cancelledCardCount = coordinator.cancelledCardCount();
    in.noHistoryCount = coordinator.noHistoryCount();
    in.noHistoryForWantOfKey = coordinator.noHistoryForWantOfKey();
    in.failedCards = coordinator.failedCards();
    in.madeOffline = coordinator.madeOffline();
    in.marketDataProblem = coordinator.marketDataProblem();
    // The single-card question only tells a card's run from a Run All, so it is asked once a log
    // state exists; before that shownRun keeps its default, none.
    if (coordinator.shownRunLog().state !=
        runall::BacktestRunAllCoordinator::ShownRunLog::State::none)
        in.shownRun = coordinator.shownSingleCardRun() ? ShownRun::card : ShownRun::runAll;
    return in;
}

}  // namespace quillex::activity
