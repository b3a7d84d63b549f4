/*
 * Passes the card engine's calls on to the coordinator, which holds the state they touch. A
 * single-card log takes the longest path: the coordinator first notes the run, then issues a
 * ticket, and the writer's outcome comes back with that ticket. Alerts go to the given sink, or
 * without one through the process-wide functions.
 */
#include "runall/EngineRunAllServices.h"

#include <QPointer>
#include <memory>
#include <utility>

#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunLogWriter.h"

namespace quillex::runall {

// The coordinator is held by reference and the sink by plain pointer, so both must outlive this
// object.
EngineRunAllServices::EngineRunAllServices(BacktestRunAllCoordinator& coordinator,
                                           SingleCardRunLogWriter runLogWriter,
                                           PhoneMessageSink* sink)
    : coordinator_(coordinator), runLogWriter_(std::move(runLogWriter)), sink_(sink) {}

bool EngineRunAllServices::isRunning() const {
    return coordinator_.isRunning();
}

// Besides the reset, this tells the coordinator that a single-card run has started, so it is no
// plain reset.
void EngineRunAllServices::clearPass1Stats() {
    coordinator_.resetPass1Stats();
    coordinator_.noteSingleCardRunStarted();
}

void EngineRunAllServices::cardBacktestDidStart() {
    coordinator_.cardBacktestDidStart();
}

void EngineRunAllServices::cardBacktestDidFinish() {
    coordinator_.cardBacktestDidFinish();
}

void EngineRunAllServices::publishCompoundingSnapshot(
    const capital::BacktestCompoundingSnapshot& snapshot) {
    coordinator_.publishCompoundingSnapshot(snapshot);
}

EngineRunAllServices::SingleCardRunLogWriter EngineRunAllServices::sharedRunLogWriter() {
    return [](const capital::BacktestSummary& summary,
              const std::optional<capital::BacktestCompoundingSnapshot>& compounding,
              double savedAt, RunLogWriteCompletion completion) {
        // The summary is copied into shared ownership because the log is built on a queue after
        // this call returns, when the caller's object may be gone.
        BacktestRunLogWriter::shared().writeSingleCardRunLog(
            std::make_shared<const capital::BacktestSummary>(summary), compounding, savedAt,
            std::move(completion));
    };
}

void EngineRunAllServices::writeSingleCardRunLog(
    const capital::BacktestSummary& summary,
    const std::optional<capital::BacktestCompoundingSnapshot>& compounding, double savedAt) {
    // Noted before the writer is looked at, so the coordinator learns of the run even when no log
    // is written.
    coordinator_.noteSingleCardRun(std::make_shared<const capital::BacktestSummary>(summary),
                                   savedAt);
    if (!runLogWriter_) {
        coordinator_.clearShownRunLog();
        return;
    }
    // The activity pane shows why a card's log was not saved, not only the console.
    coordinator_.setSingleCardRunLogError({});
    const std::uint64_t ticket = coordinator_.shownRunLogRequested();
    // The completion can arrive after the coordinator is destroyed; the QPointer is then null and
    // the outcome is dropped. It captures no pointer to this object.
    runLogWriter_(summary, compounding, savedAt,
                  [coordinator = QPointer<BacktestRunAllCoordinator>(&coordinator_),
                   ticket](const RunLogWriteOutcome& outcome) {
                      if (coordinator) coordinator->shownRunLogWritten(ticket, outcome);
                  });
}

// A given sink is paired with the coordinator's own rule inputs. The runall:: prefix is needed
// because this member hides the free function of the same name.
void EngineRunAllServices::sendBacktestDoneAlert(const capital::BacktestSummary& summary) {
    if (sink_)
        runall::sendBacktestDoneAlert(*sink_, coordinator_.returnRuleInputs(), summary);
    else
        runall::sendBacktestDoneAlert(summary);
}

void EngineRunAllServices::sendBacktestFailedAlert(const std::string& symbol,
                                                   const std::string& granularity,
                                                   const std::string& error) {
    if (sink_)
        runall::sendBacktestFailedAlert(*sink_, symbol, granularity, error);
    else
        runall::sendBacktestFailedAlert(symbol, granularity, error);
}

}  // namespace quillex::runall
