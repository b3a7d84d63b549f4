// The end of a Run All: the final status line, the restore of the previous run after a
// cancel, the run log and the phone messages.
#include <QPointer>
#include <chrono>

#include "capital/BacktestCompoundingState.h"
#include "engine/CardEngineRegistry.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/FreedMemory.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"
#include "platform/SerialQueue.h"
#include "runall/BacktestPhoneMessages.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/RunAllRunState.h"
#include "session/CapitalTimelineStore.h"
#include "session/SessionActivitySummary.h"
#include "session/TestModeStore.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::runall {
namespace {

// Once the log is written the run's candle lists, per-run lists and log text are gone: the
// allocator's free pages go back to the system, so an idle session does not hold a run's
// worth of memory.
void releaseRunMemory() {
    platform::GlobalQueue::utility().async([] { platform::releaseFreedMemory(); });
}

}  // namespace

void BacktestRunAllCoordinator::finish(bool cancelled) {
    assertMainThread();
    const RunAllRunServices s = runServices();
    // A run that never started a job (tests, a restore) has no run state of its own.
    const bool compoundingOn =
        run_ ? run_->compoundingOn
             : collaborators_.settings->makeSettingsSnapshot().backtestCompoundingPeriod !=
                   settings::BacktestCompoundingPeriod::off;
    const std::int64_t capSetting =
        run_ ? run_->settings->capitalLimitUSD
             : collaborators_.settings->makeSettingsSnapshot().capitalLimitUSD;
    const bool capOn =
        run_ ? run_->capOn : collaborators_.settings->makeSettingsSnapshot().capitalLimitEnabled;
    const bool twoPasses = run_ && (run_->capOn || run_->compoundingOn);
    if (run_) {
        releaseHistoryDownloads();
        run_->jobsEnded = true;
        run_->replayScope.reset();
        run_->candleBuffers.reset();
    }

    platform::pass1CaptureActive.store(false);
    usingCapitalCapPass = false;
    capitalEnforcementPass = false;
    s.timeline->endBacktestBatch();
    setIsRunning(false);
    refreshKeepAwake();
    pendingJobs.clear();
    setCurrentLabel({});
    setCurrentCardID({});

    if (cancelled && priorRunSnapshot && priorRunSnapshot->hasResults()) {
        const int completed = completedCount() - cancelledCardCount_;
        const int total = totalCount();
        const PriorRunAllSnapshot prior = std::move(*priorRunSnapshot);
        priorRunSnapshot.reset();
        restorePriorRun(prior);
        s.compounding->endRun();
        setStatusMessage("Cancelled · previous run restored");
        sendRunAllCancelledAlert(*s.phone, completed, total);
        s.activity->flushBacktestIngestBuffer();
        s.activity->flushPendingBacktestPublish();
        if (s.testMode->isEnabled()) s.engines->syncDeployedCapitalFromBots();
        writeRunLog(true, std::nullopt, true, true);
        return;
    }
    priorRunSnapshot.reset();
    // A cancel before pass 2 leaves the uncapped results of the cards that ran on show (cards,
    // activity log): the run's net is theirs, not the capped total pass 2 never made.
    if (cancelled && twoPasses) setTotalNetPnL(discoveryPassPnL());
    setPortfolioPeakDeployed(s.timeline->backtestPortfolioPeak());

    const int c = completedCount();
    const int t = totalCount();
    const std::string counts = std::to_string(c) + "/" + std::to_string(t);
    std::string status;
    statusServiceCause_ = {};
    if (cancelled) {
        // Cards the cancel stopped while they waited for their history did not run.
        const int ran = c - cancelledCardCount_;
        status = "Cancelled · " + std::to_string(ran) + " complete";
        if (t > ran) status += " · " + std::to_string(t - ran) + " cancelled";
        sendRunAllCancelledAlert(*s.phone, ran, t);
    } else {
        const double capInForce = compoundingOn
                                      ? static_cast<double>(s.compounding->capitalLimitUSD())
                                      : static_cast<double>(capSetting);
        if (failedCount() >= 1) {
            // The failures' cause when the run met one the service made.
            const std::string cause =
                madeOffline_ ? std::string("market data unreachable") : marketDataProblem_;
            status = "Done · " + counts + " cards · " + std::to_string(failedCount()) + " failed";
            std::string named;
            if (!cause.empty()) named += " \u2014 " + cause;
            if (!lastCardError().empty()) named += " · last: " + lastCardError();
            status += named;
            if (!cause.empty()) statusServiceCause_ = {cause, std::move(named), madeOffline_};
        } else if (capOn && lastApprovedOpenCount > 0) {
            status = "Done · " + counts + " · cap ~$" + platform::fixedText(capInForce, 0) + " · " +
                     std::to_string(lastApprovedOpenCount) + " opens · " +
                     std::to_string(lastForgoneOpenCount) + " forgone";
        } else if (capOn) {
            status =
                "Done · " + counts + " · cap ~$" + platform::fixedText(capInForce, 0) + " enforced";
        } else {
            status = "Done · " + counts + " backtests";
        }
        if (const auto text = returnSummaryText()) status += " · " + *text;
    }
    if (compoundingOn && s.compounding->compoundStepCount() > 0)
        status +=
            " · compounded " + std::to_string(s.compounding->compoundStepCount()) + "× · $" +
            std::to_string(s.compounding->tradeNotionalUSD()) + "/trade · cap ~$" +
            platform::fixedText(static_cast<double>(s.compounding->capitalLimitUSD()) / 1000, 0) +
            "k";
    setStatusMessage(status);

    std::optional<CompoundingSnapshot> forLog;
    if (compoundingOn) {
        std::optional<CompoundingSnapshot> taken = lastCompoundingSnapshot();
        if (!taken && s.compounding->compoundStepCount() > 0 && run_)
            taken = s.compounding->snapshot(*run_->settings);
        if (taken && taken->compoundStepCount > 0) {
            setLastCompoundingSnapshot(taken);
            forLog = std::move(taken);
        }
    }
    s.activity->flushBacktestIngestBuffer();
    s.activity->flushPendingBacktestPublish();
    if (s.testMode->isEnabled()) s.engines->syncDeployedCapitalFromBots();
    writeRunLog(cancelled, std::move(forLog), hasStarted(), false);
    s.compounding->endRun();
    if (!cancelled) sendRunAllSummary();
}

void BacktestRunAllCoordinator::writeRunLog(bool cancelled,
                                            std::optional<CompoundingSnapshot> compounding,
                                            bool reportInStatus, bool restored) {
    const RunAllRunServices s = runServices();
    RunAllRunLogRequest request;
    request.cancelled = cancelled;
    request.cappedResult = lastCappedBatchResult;
    request.compounding = std::move(compounding);
    request.savedAt = std::chrono::duration<double>(s.clock->now().time_since_epoch()).count();
    restoredPriorRun_ = restored;
    if (!restored) shownRunIdentity_ = RunLogIdentity{request.kind(), request.savedAt};
    QPointer<BacktestRunAllCoordinator> self(this);
    const std::uint64_t serial = runSerial_;
    // The log describes the run on show (after a cancel that restored one, that run).
    const std::uint64_t ticket = shownRunLogRequested();
    // Only the writer's word that the JSON exists earns " · log saved"; an outcome that
    // arrives after a newer run started leaves that run's status alone. The activity pane
    // says why the log was not saved (the folder and the cause) while this log is on show.
    RunAllRunLogSink::Done done = [self, serial, ticket,
                                   reportInStatus](RunLogWriteOutcome outcome) {
        releaseRunMemory();
        auto apply = [self, serial, ticket, reportInStatus, outcome = std::move(outcome)] {
            if (!self) return;
            self->shownRunLogWritten(ticket, outcome);
            if (self->runSerial_ != serial) return;
            if (reportInStatus)
                self->setStatusMessage(self->statusMessage() +
                                       (outcome.jsonWritten ? " · log saved" : " · log not saved"));
        };
        if (platform::isMainThread())
            apply();
        else
            platform::postToMain(std::move(apply));
    };
    s.runLog->writeRunAllRunLog(*this, request, std::move(done));
}

void BacktestRunAllCoordinator::restorePriorRun(const PriorRunAllSnapshot& snapshot) {
    assertMainThread();
    const RunAllRunServices s = runServices();
    s.engines->restoreCardBacktestSnapshotsOnMain(
        snapshot.cardSummaries ? *snapshot.cardSummaries
                               : std::vector<engine::BotStarter::CardBacktestSnapshot>{});
    s.activity->restoreBacktestSnapshot(snapshot.activity);
    s.timeline->restoreBacktestSnapshot(snapshot.timeline);
    // The restored run's log values its open positions day by day from these entries.
    s.positions->restoreAll(snapshot.positions);
    // Before the counts, whose notifications announce them.
    shownSingleCardRun_ = snapshot.singleCardRun;
    shownRunIdentity_ = snapshot.shownRunIdentity;
    noHistoryCount_ = snapshot.noHistoryCount;
    cancelledCardCount_ = snapshot.cancelledCardCount;
    noHistoryForWantOfKey_ = snapshot.noHistoryForWantOfKey;
    failedCards_ = snapshot.failedCards;
    madeOffline_ = snapshot.madeOffline;
    marketDataProblem_ = snapshot.marketDataProblem;
    splitCheckProblem_ = snapshot.splitCheckProblem;
    setLastCompoundingSnapshot(snapshot.compoundingSnapshot);
    setTotalNetPnL(snapshot.totalNetPnL);
    setDiscoveryPassPnL(snapshot.discoveryPassPnL);
    setPortfolioPeakDeployed(snapshot.portfolioPeakDeployed);
    setCompletedCount(snapshot.completedCount);
    setTotalCount(snapshot.totalCount);
    setFailedCount(snapshot.failedCount);
    lastApprovedOpenCount = snapshot.lastApprovedOpenCount;
    lastForgoneOpenCount = snapshot.lastForgoneOpenCount;
    lastCappedBatchResult = snapshot.lastCappedBatchResult;
    setPass1Stats(snapshot.pass1Stats);
    setHasStarted(snapshot.hasStarted);
    setPass2ProgressFraction(0);
    setPass2DetailLine({});
    if (s.testMode->isEnabled()) s.engines->syncDeployedCapitalFromBots();
}

void BacktestRunAllCoordinator::sendRunAllSummary() {
    const RunAllRunServices s = runServices();
    if (s.testMode->isEnabled()) s.engines->syncDeployedCapitalFromBots();
    // The list is taken here; the worker reads no store.
    session::ActivityEventList events = s.activity->pendingBacktestEvents();
    if (!events) events = s.activity->backtestEvents();
    QPointer<BacktestRunAllCoordinator> self(this);
    PhoneMessageSink* phone = s.phone;
    platform::GlobalQueue::utility().async([self, phone, events = std::move(events)] {
        session::SessionActivitySummary summary = events
                                                      ? session::SessionActivitySummary(*events, 0)
                                                      : session::SessionActivitySummary{};
        platform::postToMain([self, phone, summary = std::move(summary)] {
            if (!self) return;
            RunAllDoneFigures figures;
            figures.backtestMonths = self->collaborators_.settings->backtestMonths();
            figures.completed = self->completedCount();
            figures.total = self->totalCount();
            figures.failed = self->failedCount();
            figures.lastCardError = self->lastCardError();
            figures.netPnL = self->totalNetPnL();
            figures.portfolioPeak = self->portfolioPeakDeployed();
            sendRunAllDoneAlert(*phone, self->returnRuleInputs(), figures, summary);
        });
    });
}

}  // namespace quillex::runall
