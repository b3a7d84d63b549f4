// The start of a Run All and its card jobs. Up to W jobs replay at once; their completions
// reach the main thread in any order and are held until every earlier job is booked, so the
// totals, the status texts and the activity log come out as one thread running the jobs one
// after another would leave them.
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/CardEngineRegistry.h"
#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/HistoryDownloadRun.h"
#include "marketdata/SplitWatch.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/ExceptionText.h"
#include "platform/MainThread.h"
#include "platform/UsableCpus.h"
#include "runall/BacktestPhoneMessages.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/MissingHistoryText.h"
#include "runall/RunAllJobCount.h"
#include "runall/RunAllRunState.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/TestModeStore.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::runall {
namespace {

std::shared_ptr<RunAllRunLogSink>& installedSink() {
    static std::shared_ptr<RunAllRunLogSink> sink = std::make_shared<InertRunAllRunLogSink>();
    return sink;
}

std::string jobStatusPrefix(bool twoPasses, bool capOn) {
    if (!twoPasses) return "Running ";
    return capOn ? "Pass 1/2 · " : "Mapping ";
}

}  // namespace

void installRunAllRunLogSink(std::shared_ptr<RunAllRunLogSink> sink) {
    installedSink() = sink ? std::move(sink) : std::make_shared<InertRunAllRunLogSink>();
}

std::shared_ptr<RunAllRunLogSink> installedRunAllRunLogSink() {
    return installedSink();
}

void BacktestRunAllCoordinator::setRunServices(RunAllRunServices services) {
    assertMainThread();
    *runServices_ = std::move(services);
}

void BacktestRunAllCoordinator::setMaxParallelJobs(int jobs) {
    assertMainThread();
    runServices_->maxParallelJobs = jobs;
}

RunAllRunServices BacktestRunAllCoordinator::runServices() const {
    RunAllRunServices s = *runServices_;
    if (!s.engines) s.engines = &engine::CardEngineRegistry::shared();
    if (!s.activity) s.activity = &session::SessionActivityStore::shared();
    if (!s.timeline) s.timeline = &session::CapitalTimelineStore::shared();
    if (!s.deployedCapital) s.deployedCapital = &session::DeployedCapitalStore::shared();
    if (!s.testMode) s.testMode = &session::TestModeStore::shared();
    if (!s.collector) s.collector = &capital::BacktestCapitalEventCollector::shared();
    if (!s.archive) s.archive = &capital::BacktestCapitalPass1Archive::shared();
    if (!s.compounding) s.compounding = &capital::BacktestCompoundingState::shared();
    if (!s.positions) s.positions = &capital::BacktestPositionRegistry::shared();
    if (!s.clock) s.clock = &platform::Clock::shared();
    if (!s.runLog) s.runLog = installedRunAllRunLogSink();
    if (!s.phone) s.phone = &phoneAlertsSink();
    if (!s.refreshSplits) {
        s.refreshSplits = [](const std::vector<std::string>& symbols, std::function<void()> done) {
            marketdata::SplitWatch::shared().refreshSplits(symbols, std::move(done));
        };
        if (!s.splitCheckProblem)
            s.splitCheckProblem = [] { return marketdata::SplitWatch::shared().lastError(); };
    }
    if (s.maxParallelJobs <= 0) s.maxParallelJobs = runAllJobCount(platform::usableCpuCount());
    return s;
}

void BacktestRunAllCoordinator::requestCancel() {
    assertMainThread();
    if (!isRunning() || cancelRequested) return;
    cancelRequested = true;
    // Downloads and retry waits of the cards in flight end now; their cards complete with the
    // cancel and are booked, which ends the run.
    if (run_ && run_->downloads) run_->downloads->cancel();
    setStatusMessage(kCancellingText);
    if (run_ && run_->awaitingSplits) {
        // No card has started: the run ends without waiting for the split check's answer.
        run_->awaitingSplits = false;
        dispatchJobs();
    }
}

void BacktestRunAllCoordinator::releaseHistoryDownloads() {
    setDownloadProgressText({});
    if (!run_ || !run_->downloads) return;
    run_->downloadTick.cancel();
    if (marketdata::currentHistoryDownloadRun() == run_->downloads)
        marketdata::setCurrentHistoryDownloadRun(nullptr);
}

void BacktestRunAllCoordinator::start(const std::vector<std::string>& symbolList,
                                      std::int64_t runMonths) {
    assertMainThread();
    if (isRunning()) return;
    if (symbolList.empty()) return;
    // A single-card replay would mix its events into the run: the run waits for the card,
    // whose download (the long part, retry waits included) stops now.
    if (runningCardCount() > 0) {
        pendingStart_ = PendingStart{symbolList, runMonths};
        cancelCardDownloads();
        return;
    }
    pendingStart_.reset();
    // A second job on a running engine fails at once, so a repeat would make the result
    // depend on timing.
    std::vector<std::string> symbols;
    {
        std::unordered_set<std::string> seen;
        for (const auto& s : symbolList)
            if (seen.insert(s).second) symbols.push_back(s);
    }
    std::vector<Job> jobs;
    for (const auto& granularity : collaborators_.settings->orderedEnabledGranularities())
        for (const auto& symbol : symbols) jobs.push_back(Job{symbol, granularity});
    if (jobs.empty()) return;

    const RunAllRunServices s = runServices();
    const int jobCount = static_cast<int>(jobs.size());
    s.activity->flushBacktestIngestBuffer();

    PriorRunAllSnapshot prior;
    prior.cardSummaries =
        std::make_shared<const std::vector<engine::BotStarter::CardBacktestSnapshot>>(
            s.engines->allCardBacktestSnapshots());
    prior.activity = {s.activity->backtestEvents(), s.activity->backtestSessionStartedAt()};
    prior.timeline = s.timeline->backtestSnapshot();
    // The activity reset below would empty the registry: the entries go with the saved run.
    prior.positions = s.positions->takeAll();
    prior.compoundingSnapshot = lastCompoundingSnapshot();
    prior.totalNetPnL = totalNetPnL();
    prior.discoveryPassPnL = discoveryPassPnL();
    prior.portfolioPeakDeployed = portfolioPeakDeployed();
    prior.completedCount = completedCount();
    prior.cancelledCardCount = cancelledCardCount_;
    prior.totalCount = totalCount();
    prior.failedCount = failedCount();
    prior.lastApprovedOpenCount = lastApprovedOpenCount;
    prior.lastForgoneOpenCount = lastForgoneOpenCount;
    prior.lastCappedBatchResult = lastCappedBatchResult;
    prior.pass1Stats = pass1Stats();
    prior.statusMessage = statusMessage();
    prior.hasStarted = hasStarted();
    prior.singleCardRun = std::exchange(shownSingleCardRun_, nullptr);
    prior.shownRunIdentity = std::exchange(shownRunIdentity_, std::nullopt);
    restoredPriorRun_ = false;
    prior.noHistoryCount = noHistoryCount_;
    prior.noHistoryForWantOfKey = noHistoryForWantOfKey_;
    prior.failedCards = std::exchange(failedCards_, {});
    prior.madeOffline = madeOffline_;
    prior.marketDataProblem = std::exchange(marketDataProblem_, {});
    prior.splitCheckProblem = std::exchange(splitCheckProblem_, {});
    priorRunSnapshot = std::move(prior);
    noHistoryCount_ = 0;
    noHistoryForWantOfKey_ = false;
    madeOffline_ = false;
    cancelledCardCount_ = 0;

    months = runMonths;
    pendingJobs = jobs;
    cancelRequested = false;

    auto run = std::make_unique<Run>();
    run->serial = ++runSerial_;
    run->settings = std::make_shared<const settings::TradingSettingsSnapshot>(
        collaborators_.settings->makeSettingsSnapshot());
    run->symbolCount = static_cast<std::int64_t>(symbols.size());
    run->parallelJobs = s.maxParallelJobs;
    run->held.resize(jobs.size());
    run->lanes.resize(jobs.size());
    run->replayScope.emplace();
    run->candleBuffers.emplace();
    run->downloads = std::make_shared<marketdata::HistoryDownloadRun>();
    for (const auto& job : jobs) run->downloads->expectWindow(job.granularity, runMonths);
    run->downloadProgress.emplace(*s.clock);
    marketdata::setCurrentHistoryDownloadRun(run->downloads);
    run_ = std::move(run);
    setDownloadProgressText({});
    scheduleDownloadProgressTick();

    setHasStarted(true);
    setTotalNetPnL(0);
    setDiscoveryPassPnL(0);
    setCompletedCount(0);
    setFailedCount(0);
    setTotalCount(jobCount);
    setIsRunning(true);
    setCurrentLabel({});
    setCurrentCardID({});
    setLastCardError({});
    setSingleCardRunLogError({});
    clearShownRunLog();
    setPortfolioPeakDeployed(0);

    const settings::TradingSettingsSnapshot& settings = *run_->settings;
    run_->compoundingOn =
        settings.backtestCompoundingPeriod != settings::BacktestCompoundingPeriod::off;
    run_->capOn = settings.capitalLimitEnabled;
    usingCapitalCapPass = run_->compoundingOn || run_->capOn;
    capitalEnforcementPass = false;
    lastApprovedOpenCount = 0;
    lastForgoneOpenCount = 0;
    lastCappedBatchResult = nullptr;
    setPass1Stats(std::nullopt);
    setPass2ProgressFraction(0);
    setPass2DetailLine({});

    s.activity->resetBacktest();
    s.deployedCapital->reset();
    s.engines->clearAllCardBacktestsOnMain();

    if (run_->compoundingOn)
        s.compounding->beginRun(settings);
    else
        s.compounding->endRun();

    s.timeline->resetBacktest();
    s.timeline->setDeferBacktestMerge(true);
    s.timeline->setBacktestBatchInProgress(true);
    s.timeline->setBacktestExpectedCardCount(jobCount);

    const std::string n = std::to_string(jobCount);
    if (usingCapitalCapPass) {
        std::vector<std::string> jobOrder;
        jobOrder.reserve(jobs.size());
        for (const auto& job : jobs) jobOrder.push_back(job.symbol + "_" + job.granularity);
        s.collector->clear(jobOrder);
        s.archive->clear(std::move(jobOrder));
        platform::pass1CaptureActive.store(true);
        if (run_->capOn && run_->compoundingOn)
            setStatusMessage("Mapping trades for cap + compounding (" + n + " cards)…");
        else if (run_->capOn)
            setStatusMessage("Mapping trades for capital cap (" + n + " cards)…");
        else
            setStatusMessage("Mapping trades for compounding (" + n + " cards)…");
    } else {
        platform::pass1CaptureActive.store(false);
        setStatusMessage("Starting run-all (" + n + " backtests)…");
    }

    refreshKeepAwake();

    const std::string remembered = statusMessage();
    // Set first: the progress line says what the run waits for while this holds.
    run_->awaitingSplits = true;
    setStatusMessage("Checking splits for " + std::to_string(symbols.size()) + " symbols…");
    QPointer<BacktestRunAllCoordinator> self(this);
    const std::uint64_t serial = run_->serial;
    s.refreshSplits(symbols, [self, serial, remembered, problem = s.splitCheckProblem] {
        if (!self || !self->isRunning() || !self->run_ || self->run_->serial != serial) return;
        if (!std::exchange(self->run_->awaitingSplits, false)) return;  // cancelled meanwhile
        // The run goes on without the splits the check would have found: its log says so.
        if (problem) self->splitCheckProblem_ = problem().value_or(std::string());
        self->setStatusMessage(remembered);
        self->dispatchJobs();
    });
}

void BacktestRunAllCoordinator::scheduleDownloadProgressTick() {
    QPointer<BacktestRunAllCoordinator> self(this);
    const std::uint64_t serial = run_->serial;
    run_->downloadTick =
        runServices().clock->scheduleOnMain(std::chrono::seconds(1), [self, serial] {
            if (!self || !self->run_ || self->run_->serial != serial || self->run_->jobsEnded)
                return;
            Run& run = *self->run_;
            // The cancel text stays what the line says until the run ends.
            if (!self->cancelRequested)
                self->setDownloadProgressText(
                    run.downloadProgress->text(run.downloads->counts()).value_or(std::string()));
            self->scheduleDownloadProgressTick();
        });
}

void BacktestRunAllCoordinator::dispatchJobs() {
    assertMainThread();
    Run& run = *run_;
    const std::size_t total = pendingJobs.size();
    auto roomForAJob = [&] {
        return !cancelRequested && run.inFlight < run.parallelJobs && run.nextToDispatch < total;
    };
    if (roomForAJob()) {
        const std::size_t index = run.nextToDispatch++;
        ++run.inFlight;
        if (index == run.nextToBook) describeOldestJob();
        dispatchJob(index);
        if (run.jobsEnded) return;  // a refused start was booked and ended the jobs
        // One start per turn of the event loop: what a start costs the main thread (a
        // provider may answer inside the call) never adds up over the W slots.
        if (roomForAJob()) postDispatch();
        return;
    }
    if (run.inFlight == 0 && (cancelRequested || run.nextToBook >= total)) endJobs();
}

void BacktestRunAllCoordinator::postDispatch() {
    Run& run = *run_;
    if (run.dispatchPosted) return;
    run.dispatchPosted = true;
    QPointer<BacktestRunAllCoordinator> self(this);
    const std::uint64_t serial = run.serial;
    platform::postToMain([self, serial] {
        if (!self || !self->run_ || self->run_->serial != serial) return;
        self->run_->dispatchPosted = false;
        if (!self->run_->jobsEnded) self->dispatchJobs();
    });
}

void BacktestRunAllCoordinator::describeOldestJob() {
    const Run& run = *run_;
    if (run.nextToBook >= pendingJobs.size()) return;
    const Job& job = pendingJobs[run.nextToBook];
    setCurrentLabel(job.symbol + " · " + job.granularity);
    setCurrentCardID(job.symbol + "_" + job.granularity);
    if (cancelRequested) return;  // the cancel text stays until the run ends
    setStatusMessage(jobStatusPrefix(usingCapitalCapPass, run.capOn) +
                     std::to_string(run.nextToBook + 1) + "/" + std::to_string(totalCount()) +
                     ": " + job.symbol + " " + job.granularity);
}

void BacktestRunAllCoordinator::dispatchJob(std::size_t index) {
    const RunAllRunServices s = runServices();
    Run& run = *run_;
    const Job job = pendingJobs[index];
    run.lanes[index] = s.activity->openIngestLane(index);
    engine::BotStarter& card = s.engines->botStarterFor(job.symbol, job.granularity);
    QPointer<BacktestRunAllCoordinator> self(this);
    const std::uint64_t serial = run.serial;
    card.runCardBacktest(
        months,
        [self, serial, index](std::optional<capital::BacktestSummary> summary) {
            if (self) self->jobCompleted(serial, index, std::move(summary));
        },
        engine::BotStarter::RunAllJobContext{run.settings, run.lanes[index]});
}

void BacktestRunAllCoordinator::jobCompleted(std::uint64_t serial, std::size_t index,
                                             std::optional<capital::BacktestSummary> summary) {
    assertMainThread();
    if (!run_ || run_->serial != serial || index >= run_->held.size()) return;
    Run& run = *run_;
    run.held[index].emplace(std::move(summary));
    // A completion frees its slot at once, so no worker idles while a slower earlier job
    // holds up the booking.
    --run.inFlight;
    // Booked strictly in job order: a completion that overtook an earlier job waits.
    bool booked = false;
    while (run.nextToBook < run.held.size() && run.held[run.nextToBook]) {
        const std::size_t i = run.nextToBook;
        const std::optional<capital::BacktestSummary> result = std::move(*run.held[i]);
        run.held[i].reset();
        ++run.nextToBook;
        const BookedFigures before{failedCount(), totalNetPnL(), discoveryPassPnL(),
                                   portfolioPeakDeployed(), failedCards_.size()};
        try {
            bookJob(i, result);
        } catch (...) {
            bookFaultedJob(i, before, std::current_exception());
        }
        booked = true;
    }
    if (run.jobsEnded) return;
    if (booked && run.nextToBook < run.nextToDispatch) describeOldestJob();
    // A completion inside runCardBacktest (a refused start) arrives while dispatching.
    dispatchJobs();
}

void BacktestRunAllCoordinator::bookJob(std::size_t index,
                                        const std::optional<capital::BacktestSummary>& summary) {
    const RunAllRunServices s = runServices();
    const Job& job = pendingJobs[index];
    if (!summary) {
        std::string text;
        bool forWantOfHistory = false;
        const engine::BotStarter* card = s.engines->find(job.symbol, job.granularity);
        // A download the cancel stopped is no failure of the card: it is not counted.
        const bool stoppedByCancel = card && card->lastHistoryError() &&
                                     marketdata::isCancelledRequest(*card->lastHistoryError());
        if (card && !stoppedByCancel) {
            text =
                card->backtestLastError() ? *card->backtestLastError() : card->backtestProgress();
            if (const auto& error = card->lastHistoryError()) {
                const bool wantOfKey = isMissingMarketDataKey(*error);
                noHistoryForWantOfKey_ =
                    wantOfKey && (noHistoryCount_ == 0 || noHistoryForWantOfKey_);
                ++noHistoryCount_;
                forWantOfHistory = true;
            }
        }
        if (stoppedByCancel)
            ++cancelledCardCount_;
        else
            noteFailedCard(job, text, forWantOfHistory);
    }
    if (run_->downloads) {
        using Problem = marketdata::HistoryDownloadRun::Problem;
        if (run_->downloads->problem() == Problem::unreachable) madeOffline_ = true;
        // Failing or a refused key; an unreachable service says so as madeOffline.
        const auto problem = run_->downloads->problemText();
        if (problem && !madeOffline_) marketDataProblem_ = *problem;
    }
    if (!summary) discardJobCapture(index);
    const double net = summary ? summary->netPnL : 0.0;
    if (!usingCapitalCapPass) {
        setTotalNetPnL(totalNetPnL() + net);
        setPortfolioPeakDeployed(s.timeline->backtestPortfolioPeak());
    } else {
        setDiscoveryPassPnL(discoveryPassPnL() + net);
        if (summary) s.archive->setPass1Summary(job.symbol + "_" + job.granularity, *summary);
    }
    setCompletedCount(static_cast<int>(index) + 1);
    if (!lastCardError().empty() && !cancelRequested)
        setStatusMessage(statusMessage() + " · ❌ " + lastCardError());
    // The card's events join the run last: a booking that throws before this still holds them
    // in the lane, which the fault's handling drops with the rest of the card.
    if (const auto& lane = run_->lanes[index]; summary && lane) {
        s.activity->flushIngestLane(*lane);
        run_->lanes[index].reset();
    }
}

void BacktestRunAllCoordinator::noteFailedCard(const Job& job, const std::string& text,
                                               bool forWantOfHistory) {
    const std::string card = job.symbol + " " + job.granularity;
    if (!text.empty()) setLastCardError(card + ": " + text);
    // The cards without history are counted in the log; any other failure is named there.
    if (!forWantOfHistory) failedCards_.push_back(card + ": " + (text.empty() ? "failed" : text));
    setFailedCount(failedCount() + 1);
}

void BacktestRunAllCoordinator::discardJobCapture(std::size_t index) {
    // A card that failed counts for nothing, also when its replay had recorded openings and
    // closings before a fault, or its results were recorded before a later step threw: its
    // lane and its pass-1 records are dropped, not merged, and its result and capital timeline
    // leave the card and the portfolio, so the log's cards add up to its total.
    const RunAllRunServices s = runServices();
    const Job& job = pendingJobs[index];
    const std::string cardId = job.symbol + "_" + job.granularity;
    if (const auto& lane = run_->lanes[index]) {
        s.activity->discardIngestLane(*lane);
        run_->lanes[index].reset();
    }
    if (usingCapitalCapPass) {
        s.collector->discardCard(cardId);
        s.archive->discardCard(cardId);
    }
    if (engine::BotStarter* card = s.engines->find(job.symbol, job.granularity)) {
        card->setBacktestSummary(nullptr);
        card->setOpenPositionSide(engine::BotStarter::OpenPositionSide::none);
    }
    s.timeline->removeCardTimeline(cardId);
}

void BacktestRunAllCoordinator::bookFaultedJob(std::size_t index, const BookedFigures& before,
                                               const std::exception_ptr& fault) {
    const Job& job = pendingJobs[index];
    const std::string text = "Recording the results failed: " + platform::exceptionText(fault);
    platform::writeConsoleLine("❌ " + job.symbol + " " + job.granularity + ": " + text + "\n");
    // Counted and named once, whether or not the booking had done so already.
    if (failedCount() != before.failed) setFailedCount(before.failed);
    failedCards_.resize(std::min(failedCards_.size(), before.failedCards));
    noteFailedCard(job, text, false);
    // None of what the booking had added stays.
    setTotalNetPnL(before.totalNetPnL);
    setDiscoveryPassPnL(before.discoveryPassPnL);
    setPortfolioPeakDeployed(before.portfolioPeak);
    discardJobCapture(index);
    // The card's replay ended well: its face would read as never run without the failure.
    if (engine::BotStarter* card = runServices().engines->find(job.symbol, job.granularity)) {
        card->setBacktestProgressFraction(0);
        card->setBacktestLastError(text);
        card->setBacktestProgress(text);
    }
    setCompletedCount(static_cast<int>(index) + 1);
    if (!cancelRequested) setStatusMessage(statusMessage() + " · ❌ " + lastCardError());
}

void BacktestRunAllCoordinator::endJobs() {
    Run& run = *run_;
    if (run.jobsEnded) return;
    run.jobsEnded = true;
    releaseHistoryDownloads();
    if (cancelRequested || !usingCapitalCapPass)
        finish(cancelRequested);
    else
        beginPass2();
}

}  // namespace quillex::runall
