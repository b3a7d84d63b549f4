// Pass 2 of a two-pass Run All: the capital cap or the compounding walk over what pass 1
// recorded, on a user-initiated pool thread, its throttled progress posted to the main
// thread, and the results applied there.
#include <QPointer>
#include <algorithm>

#include "capital/BacktestActivityEvents.h"
#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/CapitalCapPass2.h"
#include "capital/ChronologicalCompounding.h"
#include "engine/CardEngineRegistry.h"
#include "platform/ConsoleLog.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "runall/BacktestPass2Progress.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/RunAllRunState.h"
#include "session/CapitalTimelineStore.h"

namespace quillex::runall {

// Pass 2 runs in three stages joined by one Pass2Outcome that is moved from each to the next.
// beginPass2() fills in the run's figures on the main thread, the pool job adds the result, the
// activity events and the card timelines, and applyPass2Results() spends them back on the main
// thread. The job takes the walk's input from the collector and archive that pass 1 filled. It
// reaches the coordinator solely through posts that test a QPointer, so a coordinator gone by then
// is skipped. Applying ends with finish(), which needs every figure in place.
struct BacktestRunAllCoordinator::Pass2Outcome {
    std::shared_ptr<const CappedResult> result;
    std::vector<session::TradeActivityEvent> events;
    std::vector<session::CardCapitalTimeline> timelines;
    int total = 0;
    std::int64_t months = 0;
    bool compoundingOn = false;
    bool compoundingOnly = false;
    std::string periodLabel;
};

namespace {

std::string periodLabelOf(settings::BacktestCompoundingPeriod period) {
    switch (period) {
        case settings::BacktestCompoundingPeriod::monthly:
            return "monthly";
        case settings::BacktestCompoundingPeriod::quarterly:
            return "quarterly";
        case settings::BacktestCompoundingPeriod::off:
            break;
    }
    return "off";
}

}  // namespace

// Reached from endJobs() once no job is in flight and the run was neither cancelled nor free of
// cap and compounding. run_ must be set, because it is dereferenced without a check.
void BacktestRunAllCoordinator::beginPass2() {
    assertMainThread();
    const RunAllRunServices s = runServices();
    const Run& run = *run_;
    capitalEnforcementPass = true;
    setPass2ProgressFraction(0.02);
    // False when the cap is on as well: the texts then read "Pass 2/2", although the compounding
    // walk is the one that runs.
    const bool compoundingOnly = run.compoundingOn && !run.capOn;
    const std::string detail =
        compoundingOnly ? "Compounding trade sizes in time order…" : "Pass 2/2 · preparing…";
    setPass2DetailLine(detail);
    setStatusMessage(detail);
    setCurrentLabel(compoundingOnly ? "Compounding" : "Pass 2/2");
    setCurrentCardID({});
    // Ends the capture that start() switched on, before the worker reads what was recorded.
    platform::pass1CaptureActive.store(false);
    setPass1Stats(s.archive->pass1Stats());

    Pass2Outcome outcome;
    // Copied here because these figures belong to the main thread and the worker must not read
    // them from the coordinator.
    outcome.total = totalCount();
    outcome.months = months;
    outcome.compoundingOn = run.compoundingOn;
    outcome.compoundingOnly = compoundingOnly;
    outcome.periodLabel = periodLabelOf(run.settings->backtestCompoundingPeriod);
    const double cap = static_cast<double>(run.settings->capitalLimitUSD);
    const std::int64_t symbolCount = run.symbolCount;
    // A shared pointer of its own, so the settings snapshot outlives run_ if the run is released
    // while the worker is busy.
    auto settings = run.settings;
    auto alive = alive_;
    QPointer<BacktestRunAllCoordinator> self(this);

    platform::GlobalQueue::userInitiated().async([self, alive, s, settings, cap, symbolCount,
                                                  outcome = std::move(outcome)]() mutable {
        // Tested once, before any work. A coordinator destroyed later does not stop the walk; its
        // posts then find a null pointer and do nothing.
        if (!alive->load()) return;
        BacktestPass2Progress progress(
            [self](const std::string& text, double fraction) {
                platform::postToMain([self, text, fraction] {
                    if (self) self->publishPass2Progress(text, fraction);
                });
            },
            *s.clock);
        const bool only = outcome.compoundingOnly;
        progress.report(
            only ? "Compounding · loading mapped trades…" : "Pass 2/2 · loading pass 1 events…",
            0.05);
        auto reporter = progress.reporter();
        // Holds the local reporter by reference, so it must not be kept beyond this job. The text
        // is copied into a string because a view could dangle once handed on.
        const capital::Pass2Reporter pass2Reporter = [&reporter](std::string_view text,
                                                                 double fraction, bool force) {
            reporter(std::string(text), fraction, force);
        };
        // Compounding decides the walk, also when the cap is on; the bare cap amount goes to the
        // cap-only walk, while the compounding walk takes its settings from the snapshot.
        CappedResult result =
            outcome.compoundingOn
                ? capital::runCompoundingPass2(
                      *s.collector, *s.archive,
                      capital::BacktestChronologicalCompounding::walkSettingsOf(*settings),
                      symbolCount, outcome.months, pass2Reporter, *s.compounding)
                : capital::runCapitalCapPass2(*s.collector, *s.archive, outcome.months,
                                              pass2Reporter, cap);
        progress.report(
            only ? "Compounding · building activity log…" : "Pass 2/2 · building activity log…",
            0.92);
        // Events and timelines are built on the worker, which leaves the main thread only the
        // handing over. Both read the result, so they come before it is moved away below.
        outcome.events = capital::makeBacktestEvents(result.approvedTrades, result.forgoneEvents);
        outcome.timelines.reserve(result.cardResults.size());
        for (const auto& [id, summary] : result.cardResults)
            outcome.timelines.push_back(session::CardCapitalTimeline{
                summary.symbol, summary.granularity, summary.maxDeployedPeak,
                summary.peakDeployedAt, summary.deploymentEvents});
        const std::string total = std::to_string(outcome.total);
        const std::string opens = std::to_string(result.approvedOpenCount);
        // With 12 cards, 340 opens and 25 refusals, a capped run reads "Pass 2/2 · applying 12
        // cards · 340 opens · 25 forgone".
        progress.report(only ? "Compounding · applying " + total + " cards · " + opens + " opens"
                             : "Pass 2/2 · applying " + total + " cards · " + opens + " opens · " +
                                   std::to_string(result.forgoneCapitalLimit) + " forgone",
                        0.96);
        outcome.result = std::make_shared<const CappedResult>(std::move(result));
        // Posted after the last progress report, so it is applied after it.
        platform::postToMain([self, outcome = std::move(outcome)]() mutable {
            if (self) self->applyPass2Results(std::move(outcome));
        });
    });
}

void BacktestRunAllCoordinator::publishPass2Progress(const std::string& text, double fraction) {
    assertMainThread();
    // A fraction outside the range is pulled to the nearer end: 1.02 is published as 1.0.
    setPass2ProgressFraction(std::clamp(fraction, 0.0, 1.0));
    setPass2DetailLine(text);
    setStatusMessage(text);
}

void BacktestRunAllCoordinator::applyPass2Results(Pass2Outcome outcome) {
    assertMainThread();
    const RunAllRunServices s = runServices();
    // Refers into outcome.result, so it must not be read once that pointer is moved out near the
    // end.
    const CappedResult& result = *outcome.result;
    // The reset has to precede the ingest, or it would wipe the timelines just handed in.
    s.timeline->resetBacktest();
    s.timeline->setDeferBacktestMerge(true);
    s.timeline->setBacktestBatchInProgress(true);
    s.timeline->setBacktestExpectedCardCount(outcome.total);
    s.timeline->ingestCardTimelines(std::move(outcome.timelines), static_cast<int>(outcome.months));
    s.activity->replaceBacktestEvents(std::move(outcome.events));
    for (const auto& [id, summary] : result.cardResults) {
        engine::BotStarter& card = s.engines->botStarterFor(summary.symbol, summary.granularity);
        // Each card gets its own copy of its summary, so no card keeps the whole result alive.
        card.setBacktestSummary(std::make_shared<const capital::BacktestSummary>(summary));
        // The card's managers keep the uncapped pass-1 replay; pass 2 replays nothing.
        card.setDetailFiguresRun(engine::DetailFiguresRun::uncappedFirstPass);
    }

    // In a two-pass run the bookings add to the discovery figure, and the total stays at the 0 set
    // by start() until here.
    setTotalNetPnL(result.totalNetPnL);
    setCompletedCount(outcome.total);
    // Read after the ingest above, so that the peak reflects this pass's timelines.
    setPortfolioPeakDeployed(s.timeline->backtestPortfolioPeak());
    lastApprovedOpenCount = result.approvedOpenCount;
    lastForgoneOpenCount = result.forgoneCapitalLimit;
    // Only the counts the run's log reads are kept: the whole result (every admitted trade,
    // every refusal, every card's rebuilt summary; 25 MB at 30,000 trades) stayed alive through
    // the next run, which saves this one to restore on a cancel.
    auto counts = std::make_shared<CappedResult>();
    counts->totalNetPnL = result.totalNetPnL;
    counts->forgoneCapitalLimit = result.forgoneCapitalLimit;
    counts->approvedOpenCount = result.approvedOpenCount;
    // The trades, refusals and card summaries in this object are left empty; readers may rely on
    // the three counts alone.
    lastCappedBatchResult = std::move(counts);
    setPass2ProgressFraction(1.0);

    if (outcome.compoundingOn) {
        // Needs run_, so it comes before finish().
        CompoundingSnapshot snapshot = s.compounding->snapshot(*run_->settings);
        // A walk that compounded nothing clears the earlier snapshot instead of leaving an old
        // run's steps on show.
        if (snapshot.compoundStepCount > 0 && !snapshot.steps.empty())
            setLastCompoundingSnapshot(std::move(snapshot));
        else
            setLastCompoundingSnapshot(std::nullopt);
    }
    const std::string opens = std::to_string(result.approvedOpenCount);
    if (outcome.compoundingOnly)
        setPass2DetailLine("Compounding done · " + opens + " opens · " + outcome.periodLabel +
                           " compound");
    else
        setPass2DetailLine(
            "Pass 2/2 · done · " + opens + " opens · " +
            std::to_string(result.forgoneCapitalLimit) + " forgone" +
            (outcome.compoundingOn ? " · " + outcome.periodLabel + " compound" : std::string()));
    // A completed pass 2 can no longer be undone by a cancel.
    priorRunSnapshot.reset();
    // The whole result (every admitted trade and refusal, every card's rebuilt summary) was
    // allocated by the pass's worker: freed here, it would hold the window on that thread's
    // allocator lock for milliseconds.
    platform::GlobalQueue::utility().async([spent = std::move(outcome.result)] {});
    finish(false);
}

}  // namespace quillex::runall
