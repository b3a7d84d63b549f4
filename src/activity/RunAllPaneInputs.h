#pragma once
// What the activity pane reads of Run All, copied into a plain record on every coordinator or
// capital-timeline notification, so the coordinator's two unpublished pass flags are re-read
// each time. Main thread.
#include <string>
#include <vector>

namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::session {
class CapitalTimelineStore;
}

namespace quillex::activity {

// The finished run the pane shows, its log written or on its way: a card's own run or a Run
// All; none before the first run and from a card run's start until its log is asked for.
enum class ShownRun { none, card, runAll };

struct RunAllPaneInputs {
    bool isRunning = false;
    bool usingCapitalCapPass = false;
    bool capitalEnforcementPass = false;
    bool cancelRequested = false;  // the user cancelled the run that is still running
    int completedCount = 0;
    int totalCount = 0;
    int runningCardCount = 0;
    std::string statusMessage;
    std::string pass2DetailLine;
    bool batchInProgress = false;  // the capital timeline still merges a Run All batch
    int cancelledCardCount = 0;    // booked cards a cancel stopped before they ran
    int noHistoryCount = 0;        // cards of the run that had no history to replay
    bool noHistoryForWantOfKey = false;
    std::vector<std::string> failedCards;  // cards that failed otherwise, as the log names them
    bool madeOffline = false;              // the run found the market-data service unreachable
    std::string marketDataProblem;         // "Alpaca failing (HTTP 500)", "Alpaca key refused"
    std::string downloadProgressText;      // while windows download (see the coordinator)
    ShownRun shownRun = ShownRun::none;

    bool operator==(const RunAllPaneInputs&) const = default;
};

RunAllPaneInputs readRunAllPaneInputs(const runall::BacktestRunAllCoordinator& coordinator,
                                      const session::CapitalTimelineStore& timeline);

enum class RunAllPhase { idle, cancelling, pass2, pass1, singlePass, settling };

// Run All runs, or its capital batch is still settling.
inline bool isRunAllBusy(const RunAllPaneInputs& in) {
    return in.isRunning || in.batchInProgress;
}

inline RunAllPhase runAllPhase(const RunAllPaneInputs& in) {
    if (!in.isRunning) return in.batchInProgress ? RunAllPhase::settling : RunAllPhase::idle;
    // Bookings go on while the cards in flight stop: no pass's progress is shown meanwhile.
    if (in.cancelRequested) return RunAllPhase::cancelling;
    if (!in.usingCapitalCapPass) return RunAllPhase::singlePass;
    return in.capitalEnforcementPass ? RunAllPhase::pass2 : RunAllPhase::pass1;
}

}  // namespace quillex::activity
