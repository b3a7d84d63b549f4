// A card's backtest from the request to the completion: the turn in the single-card queue,
// the start texts, the history request and its progress, the failure ends, the rebuild and
// the replay on a pool thread, its published progress and the completion on the main thread.
//
// Threads: the request, the start, the progress, the failure and the completion run on the
// main thread; the history arrives on a thread of the provider's choosing, which only posts
// (it never waits for the main thread); the replay runs on a user-initiated pool thread and
// is the only code that touches the managers until its completion is queued. Every hop to the
// main thread is a post from one thread, so observers see the start, the progress, the
// end-of-data status and the final state in that order. A step that throws (the load, the
// rebuild, the replay, the recording of the results) ends the run as a failure that names
// the error, once.
#include <atomic>
#include <chrono>
#include <utility>

#include "capital/BacktestCompoundingState.h"
#include "engine/BotStarter.h"
#include "engine/CardReplay.h"
#include "engine/RunAllServices.h"
#include "engine/SingleCardBacktestQueue.h"
#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/CandleBuffers.h"
#include "marketdata/CardFetchStatusHandler.h"
#include "marketdata/HistoryDownloadRun.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/ExceptionText.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"
#include "platform/SerialQueue.h"
#include "session/CapitalTimelineStore.h"
#include "session/TestModeStore.h"
#include "settings/Formatters.h"

namespace quillex::engine {
namespace {
constexpr std::int64_t kMinimumCandles = kReplayWarmUpCandles + 1;
constexpr int kIndicatorRsiPeriod = kCardIndicatorRsiPeriod;

double secondsSinceEpoch(platform::WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The card's text for a fault that escaped a step of its run: the step and the error.
std::string faultText(const char* step, const std::exception_ptr& fault) {
    return std::string(step) + " failed: " + platform::exceptionText(fault);
}
}  // namespace

// One run, shared by the steps that hand it between threads.
struct BotStarter::BacktestRequest {
    std::int64_t months = 0;
    BacktestCompletion completion;
    std::optional<RunAllJobContext> job;
    // The services of the card, kept so a run can still end after its card went away.
    std::shared_ptr<const EngineServices> services;
    SettingsRef settings;  // taken when the run starts
    bool counted = false;  // cardBacktestDidStart was called
    // Main thread: the card stopped counting the run as running, and the completion was
    // called. A fault after either step cannot make the run end twice.
    bool runningEnded = false;
    bool ended = false;
    bool generatedSamples = false;  // the history was the shipped generated samples
    bool notUpdated = false;        // a stale cached window the service could not update
    bool singleCard() const { return !job; }
};

void BotStarter::runCardBacktest(std::int64_t months, BacktestCompletion completion,
                                 std::optional<RunAllJobContext> job) {
    if (isBacktestRunning_ || backtestClaimed_) {
        if (completion) completion(std::nullopt);
        return;
    }
    backtestClaimed_ = true;
    auto request = std::make_shared<BacktestRequest>();
    request->months = months;
    request->completion = std::move(completion);
    request->job = std::move(job);
    request->services = services_;

    if (request->singleCard()) {
        const bool ourTurn =
            services().cardQueue().takeTurnOrWait([card = QPointer<BotStarter>(this), request] {
                if (!card) {
                    abandonRun(request);
                    return;
                }
                card->startCardBacktestOnMain(*request);
                card->requestHistory(request);
            });
        if (!ourTurn) {
            // Running from the request: a second click is refused and Run All cannot start.
            setIsBacktestRunning(true);
            services().runAllHooks().cardBacktestDidStart();
            request->counted = true;
            setBacktestProgressFraction(0);
            setBacktestProgress("Queued · another card is replaying…");
            return;
        }
    }
    platform::postToMain([card = QPointer<BotStarter>(this), request] {
        if (card) card->startCardBacktestOnMain(*request);
    });
    requestHistory(request);
}

void BotStarter::startCardBacktestOnMain(BacktestRequest& request) {
    RunAllServices& runAll = services().runAllHooks();
    if (!runAll.isRunning()) {
        services().activityStore().resetBacktest();
        runAll.clearPass1Stats();
    }
    // The run this backtest's events go to (Run All's, or the one the reset just started).
    setActivityRun(services().activityStore().backtestRun());
    setIsBacktestRunning(true);
    lastHistoryError_.reset();
    heldProgress_.clear();
    if (!request.counted) {
        runAll.cardBacktestDidStart();
        request.counted = true;
    }
    setBacktestLastError(std::nullopt);
    setBacktestProgressFraction(0.04);
    setBacktestProgress("Fetching " + settings::holdMonthsLabel(request.months) + " history…");
}

void BotStarter::requestHistory(const RequestRef& request) {
    try {
        request->settings = request->job && request->job->settings
                                ? request->job->settings
                                : std::make_shared<const settings::TradingSettingsSnapshot>(
                                      services().settingsNow());
        // The card's own run can be cancelled from the card: its request belongs to a
        // download run the card keeps until the history arrives.
        std::optional<marketdata::HistoryDownloadRunScope> scope;
        if (request->singleCard()) {
            cardDownloads_ = std::make_shared<marketdata::HistoryDownloadRun>();
            scope.emplace(cardDownloads_);
        }
        // The loader's texts of this request reach this card alone, and only while this run
        // is still the card's (a later run's texts are its own).
        candleProvider()->fetchHistory(
            assetSymbol_, granularity_, static_cast<int>(request->months),
            [card = QPointer<BotStarter>(this),
             request](marketdata::CandleResult<marketdata::CandleHistory> result) {
                handleHistoryResult(card, request, std::move(result));
            },
            marketdata::cardFetchStatusHandler(
                QPointer<QObject>(this), [this, request](const std::string& text, double fraction) {
                    if (!request->ended) applyHistoryLoadProgress(text, fraction);
                }));
    } catch (...) {
        failAfterFault(QPointer<BotStarter>(this), request,
                       faultText("History load", std::current_exception()));
    }
}

void BotStarter::failAfterFault(const QPointer<BotStarter>& card, const RequestRef& request,
                                std::string text) {
    // Posted, so the failure comes after the start and the texts posted before it.
    platform::postToMain([card, request, text = std::move(text)] {
        if (card)
            card->failCardBacktest(request, text, text);
        else
            abandonRun(request);
    });
}

void BotStarter::applyHistoryLoadProgress(const std::string& text, double fraction) {
    setBacktestProgress(heldProgress_.empty() ? text : heldProgress_);
    setBacktestProgressFraction(std::clamp(fraction, 0.04, 0.10));
}

void BotStarter::handleHistoryResult(const QPointer<BotStarter>& card, const RequestRef& request,
                                     marketdata::CandleResult<marketdata::CandleHistory> result) {
    if (!card) {
        platform::postToMain([request] { abandonRun(request); });
        return;
    }
    if (!result) {
        marketdata::CandleRequestError error = result.error();
        platform::postToMain([card, request, error = std::move(error)] {
            if (!card) {
                abandonRun(request);
                return;
            }
            card->cardDownloads_.reset();
            if (request->singleCard() && marketdata::isCancelledRequest(error)) {
                card->endCancelledRun(request);
                return;
            }
            // A fault of the local cache names itself: the card is not one without history.
            if (marketdata::isCandleCacheFault(error)) {
                card->failCardBacktest(request, error.description, error.description);
                return;
            }
            card->lastHistoryError_ = error;
            card->failCardBacktest(request, error.description,
                                   "Fetch failed: " + error.description);
        });
        return;
    }
    try {
        marketdata::CandleHistory history = std::move(result).value();
        request->generatedSamples = history.generatedSamples;
        request->notUpdated = history.notUpdated;
        std::string text = std::string(history.fromCache ? "Cached" : "Fetched") + " " +
                           std::to_string(history.candles.size()) + " candles — replaying…";
        platform::postToMain(
            [card, text = std::move(text), held = std::move(history.cacheRepairText)]() mutable {
                if (!card) return;
                card->cardDownloads_.reset();
                // The repair is news the user should get to read: it stays through the replay.
                if (!held.empty()) card->heldProgress_ = std::move(held);
                card->setBacktestProgressFraction(0.1);
                card->setBacktestProgress(card->heldProgress_.empty() ? text : card->heldProgress_);
            });
        // The list's buffer goes back to the cache's readers when the replay and its
        // completion are done with it.
        card->launchReplay(marketdata::shareRecyclingCandles(std::move(history.candles)), request);
    } catch (...) {
        failAfterFault(card, request, faultText("History load", std::current_exception()));
    }
}

bool BotStarter::cancelCardDownload() {
    if (!cardDownloads_) return false;
    cardDownloads_->cancel();
    return true;
}

void BotStarter::endCancelledRun(const RequestRef& request) {
    if (request->ended) return;
    endRunning(*request);
    setBacktestProgressFraction(0);
    setBacktestLastError(std::nullopt);
    heldProgress_.clear();
    setBacktestProgress("Cancelled");
    completeRun(request, std::nullopt);
}

void BotStarter::endRunning(BacktestRequest& request) {
    if (request.runningEnded) return;
    request.runningEnded = true;
    cardDownloads_.reset();
    setIsBacktestRunning(false);
    backtestClaimed_ = false;
    services().runAllHooks().cardBacktestDidFinish();
}

void BotStarter::failCardBacktest(const RequestRef& request, const std::string& text,
                                  const std::string& statusLine) {
    if (request->ended) return;
    RunAllServices& runAll = services().runAllHooks();
    endRunning(*request);
    setBacktestProgressFraction(0);
    setBacktestLastError(text);
    heldProgress_.clear();
    setBacktestProgress(statusLine);
    if (!runAll.isRunning()) runAll.sendBacktestFailedAlert(assetSymbol_, granularity_, text);
    completeRun(request, std::nullopt);
}

void BotStarter::launchReplay(CandlesRef candles, RequestRef request) {
    // The rebuild runs on the main thread after the texts posted before it; this thread
    // does not wait for it, so a provider answering on the main thread cannot deadlock.
    platform::postToMain([card = QPointer<BotStarter>(this), candles = std::move(candles),
                          request = std::move(request)] {
        if (!card) {
            abandonRun(request);
            return;
        }
        try {
            card->rebuildEngine(request->settings);
            card->setActivityLane(request->job ? request->job->activityLane : nullptr);
        } catch (...) {
            const std::string text = faultText("Replay", std::current_exception());
            card->failCardBacktest(request, text, text);
            return;
        }
        const bool runAllRunning = card->services().runAllHooks().isRunning();
        const std::int64_t symbolCount = card->services().symbolCount();
        // Engines are never destroyed while they replay (the registry keeps them for good).
        BotStarter* engine = card.data();
        platform::GlobalQueue::userInitiated().async(
            [engine, candles, request, runAllRunning, symbolCount] {
                engine->replayOnPool(candles, request, runAllRunning, symbolCount);
            });
    });
}

void BotStarter::replayOnPool(const CandlesRef& candles, const RequestRef& request,
                              bool runAllRunning, std::int64_t symbolCount) {
    // A fault anywhere in the replay ends the card's run with a failure that names it; left
    // to the pool's last-line catch, the run would never complete.
    try {
        replayAndComplete(candles, request, runAllRunning, symbolCount);
    } catch (...) {
        const std::string text = faultText("Replay", std::current_exception());
        // A run that began single-card compounding ends it, as a replay that never ran does.
        if (beginsCardCompounding(*request->settings, runAllRunning))
            services().compoundingState().endRun();
        // What a single card recorded before the fault is dropped, as its results are (a Run
        // All job's lane is dropped when Run All books the failure).
        if (!request->job || !request->job->activityLane)
            services().activityStore().discardBacktestIngestBuffer();
        failAfterFault(QPointer<BotStarter>(this), request, text);
    }
}

bool BotStarter::beginsCardCompounding(const settings::TradingSettingsSnapshot& s,
                                       bool runAllRunning) {
    return !runAllRunning &&
           s.backtestCompoundingPeriod != settings::BacktestCompoundingPeriod::off;
}

void BotStarter::replayAndComplete(const CandlesRef& candles, const RequestRef& request,
                                   bool runAllRunning, std::int64_t symbolCount) {
    const settings::TradingSettingsSnapshot& s = *request->settings;
    const auto n = static_cast<std::int64_t>(candles->size());
    // Set until the completion is queued; a history too short never sets it.
    std::optional<platform::CardReplayScope> replayScope;
    if (n >= kMinimumCandles) replayScope.emplace();

    capital::BacktestCompoundingState& compounding = services().compoundingState();
    const bool beganCompounding = beginsCardCompounding(s, runAllRunning);
    compounding.prepareCardReplay(s, runAllRunning);

    CardReplayOptions options;
    options.months = request->months;
    options.runAllRunning = runAllRunning;
    options.fastReplay = platform::fastReplayActive.load(std::memory_order_relaxed);
    options.symbolCount = symbolCount;
    options.compounding = &compounding;
    options.stepLock = &replayStepLock_;
    const bool fast = options.fastReplay;
    const QPointer<BotStarter> self(this);
    // At most one progress publication waits for the main thread: a step that finds the last
    // one not yet shown is skipped (the last step always goes), so a busy main thread never
    // builds a backlog that the replay's end would wait for.
    auto waiting = std::make_shared<std::atomic<bool>>(false);
    const auto* probe =
        request->services->replayStepProbe ? &request->services->replayStepProbe : nullptr;
    options.progress = [this, self, fast, runAllRunning, waiting, probe,
                        &candles](const CardReplayProgress& p) {
        if (probe) (*probe)(cardKey(), p.index);
        if (p.index != p.count - 1 && waiting->load(std::memory_order_acquire)) return;
        waiting->store(true, std::memory_order_relaxed);
        CandleList chart;
        if (!p.chartCandles.empty())
            chart = std::make_shared<const std::vector<signals::Candlestick>>(
                p.chartCandles.begin(), p.chartCandles.end());
        // Computed here, where the managers are stepped; the main thread only publishes.
        std::optional<CardStatusValues> status;
        if (!fast && !runAllRunning)
            status =
                computeCardStatus(p.close, (*candles)[static_cast<std::size_t>(p.index)].timestamp);
        platform::postToMain(
            [self, fast, waiting, p = p, chart = std::move(chart), status = std::move(status)] {
                waiting->store(false, std::memory_order_release);
                if (!self) return;
                self->publishReplayProgress(fast, p.percent, p.index, p.count, chart, p.fraction,
                                            p.close, p.indicators);
                if (status) self->publishCardStatus(*status);
            });
    };
    options.afterCloseOut = [this, self, &candles] {
        const signals::Candlestick& last = candles->back();
        platform::postToMain([self, status = computeCardStatus(last.close, last.timestamp)] {
            if (self) self->publishCardStatus(status);
        });
        if (platform::pass1CaptureActive.load(std::memory_order_relaxed))
            stampOpenTradeUnrealized(last.close, last.timestamp);
    };

    auto result = replayCardHistory(*this, *candles, options);
    if (!result) {
        // A run that began single-card compounding and never replayed ends that run.
        if (beganCompounding) compounding.endRun();
        const std::string text = result.error();
        platform::postToMain([self, request, text] {
            if (self)
                self->failCardBacktest(request, text, text);
            else
                abandonRun(request);
        });
        return;
    }
    // A single card's activity is merged before the completion is queued: the completion sees
    // the card's events, and nothing of the replay runs after its completion. The merge waits
    // for the main thread, which runs the status refreshes queued above first. A Run All job
    // leaves its lane to Run All, which merges the lanes in job order when it books the jobs,
    // whatever order the replays end in.
    if (!request->job || !request->job->activityLane)
        services().activityStore().flushBacktestIngestBuffer();
    platform::postToMain([self, candles, request, summary = std::move(result).value()]() mutable {
        if (self)
            self->finishCardBacktest(candles, std::move(summary), request);
        else
            abandonRun(request);
    });
}

void BotStarter::publishReplayProgress(bool fast, int percent, std::int64_t index,
                                       std::int64_t count, CandleList chartCandles, double fraction,
                                       double close,
                                       std::optional<signals::IndicatorSnapshot> indicators) {
    setBacktestProgressFraction(fraction);
    if (heldProgress_.empty()) {
        std::string text = "Replaying… " + std::to_string(percent) + "%";
        if (!fast) text += " (" + std::to_string(index) + "/" + std::to_string(count) + ")";
        setBacktestProgress(text);
    }
    if (chartCandles) setLatestCandleSticks(chartCandles);
    setCurrentPrice(platform::fixedText(close, 2));
    if (indicators) setIndicators(*indicators);
}

void BotStarter::finishCardBacktest(const CandlesRef& candles, capital::BacktestSummary summary,
                                    const RequestRef& request) {
    if (request->ended) return;
    try {
        recordCardResults(candles, summary, request);
    } catch (...) {
        const std::string text = faultText("Recording the results", std::current_exception());
        failCardBacktest(request, text, text);
        return;
    }
    completeRun(request, std::move(summary));
}

void BotStarter::recordCardResults(const CandlesRef& candles, capital::BacktestSummary& summary,
                                   const RequestRef& request) {
    summary.generatedSampleCandles = request->generatedSamples;
    const std::vector<signals::Candlestick>& all = *candles;
    const signals::Candlestick& last = all.back();
    if (request->notUpdated) summary.historyNotUpdatedThrough = last.timestamp;
    const auto latest =
        signals::candleWindow(all, static_cast<std::int64_t>(all.size()) - 1, kReplayWindowCandles);
    setLatestCandleSticks(
        std::make_shared<const std::vector<signals::Candlestick>>(latest.begin(), latest.end()));
    setIndicators(signals::makeIndicatorSnapshot(latest, kIndicatorRsiPeriod));
    setCurrentPrice(platform::fixedText(last.close, 2));
    endRunning(*request);
    RunAllServices& runAll = services().runAllHooks();
    setBacktestLastError(std::nullopt);
    setBacktestProgressFraction(1.0);
    heldProgress_.clear();
    setBacktestProgress("Done");
    refreshCardStatus(last.close, false, last.timestamp);
    {
        std::lock_guard lock(replayStepLock_);
        for (const auto& m : tradeManagers_) m->lastSnapshot = m->patternSummaryText();
    }
    setBacktestSummary(std::make_shared<const capital::BacktestSummary>(summary));
    setDetailFiguresRun(DetailFiguresRun::lastBacktest);
    services().capitalTimelineStore().ingestCardTimeline(
        session::CardCapitalTimeline{summary.symbol, summary.granularity, summary.maxDeployedPeak,
                                     summary.peakDeployedAt, summary.deploymentEvents},
        static_cast<int>(summary.months));
    if (services().testModeStore().isEnabled()) services().syncDeployedCapitalFromCards();

    const settings::TradingSettingsSnapshot& s = *request->settings;
    if (!platform::pass1CaptureActive.load(std::memory_order_relaxed) && !runAll.isRunning()) {
        const bool compounding =
            s.backtestCompoundingPeriod != settings::BacktestCompoundingPeriod::off;
        std::optional<capital::BacktestCompoundingSnapshot> snapshot;
        capital::BacktestCompoundingState& state = services().compoundingState();
        // The log carries a compounding block only when the card's compounding took a step.
        if (compounding && state.compoundStepCount() >= 1) {
            snapshot = state.snapshot(s);
            runAll.publishCompoundingSnapshot(*snapshot);
        }
        runAll.writeSingleCardRunLog(summary, snapshot,
                                     secondsSinceEpoch(services().clockNow().now()));
        if (compounding) state.endRun();
        runAll.sendBacktestDoneAlert(summary);
    }
}

void BotStarter::abandonRun(const RequestRef& request) {
    if (request->ended) return;
    if (request->counted && !request->runningEnded)
        request->services->runAllHooks().cardBacktestDidFinish();
    request->runningEnded = true;
    completeRun(request, std::nullopt);
}

void BotStarter::completeRun(const RequestRef& request,
                             std::optional<capital::BacktestSummary> summary) {
    if (request->ended) return;
    request->ended = true;
    if (request->completion) request->completion(std::move(summary));
    if (request->singleCard()) request->services->cardQueue().turnFinished();
}

void BotStarter::stampOpenTradeUnrealized(double price, double time) {
    if (!(price > 0)) return;
    capital::BacktestCapitalPass1Archive& archive = services().archive();
    for (const auto& m : tradeManagers_) {
        const std::string cardId = m->recordCardId();
        m->forEachListedPosition([&](const PositionBook::Record& r, bool isLong, double entry,
                                     double quantity) {
            // In option-hold mode the position is the option: its valuation. Either way
            // after the fee the entry paid, as the card's own summary counts it.
            const double u = quantity > 0
                                 ? m->heldPositionPnL(r.key, isLong, time, entry, quantity, price) -
                                       entryFeeOf(entry * quantity)
                                 : 0;
            archive.stampUnrealized(cardId, r.key, u);
        });
    }
}

}  // namespace quillex::engine
