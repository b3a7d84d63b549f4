/*
 * Keeps one capital curve per card and derives the portfolio figures from them. Outside a batch, a
 * new card goes into a copy of the published list, and recomputePortfolio redoes everything at
 * once. In a batch, cards gather in pendingCardTimelines_, from which each ingest rebuilds the
 * published list while the merge waits for a timer. Reset and restore both clear the defer flag,
 * so a batch sets it after them. Signals go out between assignments, so a listener can see new and
 * old figures side by side.
 */
#include "session/CapitalTimelineStore.h"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/MainThread.h"

namespace quillex::session {
namespace {

// One shared empty list stands in for none, so the published pointers can be dereferenced without
// a null test.
CardTimelineList emptyCards() {
    static const CardTimelineList empty = std::make_shared<const std::vector<CardTimelinePtr>>();
    return empty;
}

DeploymentEventList emptyEvents() {
    static const DeploymentEventList empty = std::make_shared<const std::vector<DeploymentEvent>>();
    return empty;
}

CapitalSampleList emptySamples() {
    static const CapitalSampleList empty = std::make_shared<const std::vector<CapitalSample>>();
    return empty;
}

// Symbol, then granularity, as plain text; stable, so equal keys keep their order.
void sortCards(std::vector<CardTimelinePtr>& cards) {
    // The order also decides how peaks and curves are added up, so cards that differ in symbol or
    // granularity give the same floating-point totals whichever finished first.
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
        if (a->symbol != b->symbol) return a->symbol < b->symbol;
        return a->granularity < b->granularity;
    });
}

}  // namespace

CapitalTimelineStore::CapitalTimelineStore(platform::Clock* clock, QObject* parent)
    : QObject(parent),
      clock_(clock),
      liveSamples_(emptySamples()),
      backtestCardTimelines_(emptyCards()),
      backtestMergedEvents_(emptyEvents()) {}

CapitalTimelineStore::~CapitalTimelineStore() {
    batchMergeTimer_.cancel();
}

CapitalTimelineStore& CapitalTimelineStore::shared() {
    static auto* store = new CapitalTimelineStore();  // lives until the process ends
    return *store;
}

void CapitalTimelineStore::assertMainThread() const {
    // Q_ASSERT_X does nothing when Qt's asserts are compiled out, so there the rule rests on the
    // callers.
    Q_ASSERT_X(platform::isMainThread(), "CapitalTimelineStore", "main thread only");
}

platform::Clock& CapitalTimelineStore::clock() const {
    return clock_ != nullptr ? *clock_ : platform::Clock::shared();
}

// ---- Direct writes ----------------------------------------------------------------------------

void CapitalTimelineStore::setDeferBacktestMerge(bool defer) {
    assertMainThread();
    deferBacktestMerge_ = defer;
}

void CapitalTimelineStore::setBacktestBatchInProgress(bool inProgress) {
    assertMainThread();
    backtestBatchInProgress_ = inProgress;
    Q_EMIT backtestBatchInProgressChanged();
}

void CapitalTimelineStore::setBacktestExpectedCardCount(int count) {
    assertMainThread();
    backtestExpectedCardCount_ = count;
    Q_EMIT backtestExpectedCardCountChanged();
}

void CapitalTimelineStore::setMonths(int months) {
    backtestMonths_ = months;
    Q_EMIT backtestMonthsChanged();
}

// ---- Snapshot, restore, reset -----------------------------------------------------------------

BacktestTimelineSnapshot CapitalTimelineStore::backtestSnapshot() const {
    assertMainThread();
    // Cards still pending, the batch flags and the expected count are not saved, so a restore
    // cannot resume a batch.
    return BacktestTimelineSnapshot{backtestCardTimelines_,  backtestMergedEvents_,
                                    backtestPortfolioPeak_,  backtestPortfolioPeakAt_,
                                    backtestSumOfCardPeaks_, backtestMonths_,
                                    backtestCardCount_};
}

void CapitalTimelineStore::restoreBacktestSnapshot(const BacktestTimelineSnapshot& snapshot) {
    assertMainThread();
    // Comes first, or a waiting merge would later replace the saved curve and peak with recomputed
    // ones.
    cancelBatchMerge();
    deferBacktestMerge_ = false;
    setBacktestBatchInProgress(false);
    pendingCardTimelines_.clear();
    setBacktestExpectedCardCount(0);
    // A default-made snapshot holds null lists, which publishCardFigures and publishMerge would
    // dereference.
    backtestCardTimelines_ = snapshot.cardTimelines ? snapshot.cardTimelines : emptyCards();
    Q_EMIT backtestCardTimelinesChanged();
    backtestMergedEvents_ = snapshot.mergedEvents ? snapshot.mergedEvents : emptyEvents();
    Q_EMIT backtestMergedEventsChanged();
    backtestPortfolioPeak_ = snapshot.portfolioPeak;
    Q_EMIT backtestPortfolioPeakChanged();
    backtestPortfolioPeakAt_ = snapshot.portfolioPeakAt;
    Q_EMIT backtestPortfolioPeakAtChanged();
    backtestSumOfCardPeaks_ = snapshot.sumOfCardPeaks;
    Q_EMIT backtestSumOfCardPeaksChanged();
    setMonths(snapshot.months);
    backtestCardCount_ = snapshot.cardCount;
    Q_EMIT backtestCardCountChanged();
}

// Empties the published and the pending cards and ends deferral, so a new batch must set its flags
// and expected count after this call.
void CapitalTimelineStore::resetBacktest() {
    assertMainThread();
    cancelBatchMerge();
    backtestCardTimelines_ = emptyCards();
    Q_EMIT backtestCardTimelinesChanged();
    backtestMergedEvents_ = emptyEvents();
    Q_EMIT backtestMergedEventsChanged();
    backtestPortfolioPeak_ = 0;
    Q_EMIT backtestPortfolioPeakChanged();
    backtestPortfolioPeakAt_.reset();
    Q_EMIT backtestPortfolioPeakAtChanged();
    backtestSumOfCardPeaks_ = 0;
    Q_EMIT backtestSumOfCardPeaksChanged();
    setMonths(0);
    backtestCardCount_ = 0;
    Q_EMIT backtestCardCountChanged();
    setBacktestExpectedCardCount(0);
    setBacktestBatchInProgress(false);
    deferBacktestMerge_ = false;
    pendingCardTimelines_.clear();
    if (!liveRecordingEnabled_) clearLive();
}

// ---- Ingest -------------------------------------------------------------------------------------

void CapitalTimelineStore::ingestCardTimeline(CardCapitalTimeline timeline, int months) {
    ingestCardTimeline(std::make_shared<const CardCapitalTimeline>(std::move(timeline)), months);
}

void CapitalTimelineStore::ingestCardTimeline(CardTimelinePtr timeline, int months) {
    assertMainThread();
    setMonths(months);
    if (deferBacktestMerge_) {
        // std::move is only a cast here: the key is computed before the assignment empties the
        // pointer.
        pendingCardTimelines_[timeline->cardKey()] = std::move(timeline);
        publishPendingCards();
        publishCardFigures();
        scheduleBatchMerge();
        return;
    }
    // The published list is const and may be shared with a snapshot, so the edit works on a copy,
    // of pointers only.
    std::vector<CardTimelinePtr> cards = *backtestCardTimelines_;
    const std::string key = timeline->cardKey();
    auto same = std::find_if(cards.begin(), cards.end(), [&key](const CardTimelinePtr& card) {
        return card->cardKey() == key;
    });
    if (same != cards.end())
        *same = std::move(timeline);
    else
        cards.push_back(std::move(timeline));
    publishCards(std::move(cards));
    recomputePortfolio();
}

void CapitalTimelineStore::ingestCardTimelines(std::vector<CardCapitalTimeline> timelines,
                                               int months) {
    assertMainThread();
    if (!deferBacktestMerge_) {
        // Set here too, so that an empty list still updates the months; the loop then runs a full
        // merge for each card.
        setMonths(months);
        for (auto& timeline : timelines) ingestCardTimeline(std::move(timeline), months);
        return;
    }
    setMonths(months);
    for (auto& timeline : timelines) {
        // Taken before the move below: the right side of an assignment is evaluated first, so a
        // key read inside the subscript would come from a moved-from timeline.
        std::string key = timeline.cardKey();
        pendingCardTimelines_[std::move(key)] =
            std::make_shared<const CardCapitalTimeline>(std::move(timeline));
    }
    publishPendingCards();
    publishCardFigures();
    scheduleBatchMerge();
}

void CapitalTimelineStore::removeCardTimeline(const std::string& cardKey) {
    assertMainThread();
    if (deferBacktestMerge_) {
        // Only the batch's own cards are searched; an unknown key changes nothing and emits
        // nothing.
        if (pendingCardTimelines_.erase(cardKey) == 0) return;
        publishPendingCards();
        publishCardFigures();
        scheduleBatchMerge();
        return;
    }
    std::vector<CardTimelinePtr> cards = *backtestCardTimelines_;
    const auto kept = std::remove_if(cards.begin(), cards.end(), [&](const CardTimelinePtr& card) {
        return card->cardKey() == cardKey;
    });
    if (kept == cards.end()) return;
    cards.erase(kept, cards.end());
    publishCards(std::move(cards));
    recomputePortfolio();
}

// What was pending replaces the published list as a whole: with nothing collected, the store ends
// up with no cards and a peak of 0.
void CapitalTimelineStore::endBacktestBatch() {
    assertMainThread();
    cancelBatchMerge();
    deferBacktestMerge_ = false;
    setBacktestBatchInProgress(false);
    publishPendingCards();
    pendingCardTimelines_.clear();
    recomputePortfolio();
}

// ---- Publishing -------------------------------------------------------------------------------

void CapitalTimelineStore::publishPendingCards() {
    std::vector<CardTimelinePtr> cards;
    cards.reserve(pendingCardTimelines_.size());
    for (const auto& [key, card] : pendingCardTimelines_) cards.push_back(card);
    publishCards(std::move(cards));
}

void CapitalTimelineStore::publishCards(std::vector<CardTimelinePtr> cards) {
    sortCards(cards);
    backtestCardTimelines_ = std::make_shared<const std::vector<CardTimelinePtr>>(std::move(cards));
    Q_EMIT backtestCardTimelinesChanged();
}

// Reads the published list, so publishCards must run first. Peaks are added whatever their times,
// so the sum can exceed the portfolio peak: cards peaking at 1000 and 2500, the first back at 0
// before the second starts, give 3500 here but a merged peak of 2500.
void CapitalTimelineStore::publishCardFigures() {
    backtestCardCount_ = static_cast<int>(backtestCardTimelines_->size());
    Q_EMIT backtestCardCountChanged();
    double sum = 0;
    for (const auto& card : *backtestCardTimelines_) sum += card->maxDeployedPeak;
    backtestSumOfCardPeaks_ = sum;
    Q_EMIT backtestSumOfCardPeaksChanged();
}

void CapitalTimelineStore::publishMerge() {
    // Rebuilds the whole curve from the published list, not from the pending map. The events are
    // swapped in last, so a listener to the peak signals still reads the old curve.
    MergedCapitalTimeline merged = mergeCardTimelines(*backtestCardTimelines_);
    backtestPortfolioPeak_ = merged.peak;
    Q_EMIT backtestPortfolioPeakChanged();
    backtestPortfolioPeakAt_ = merged.peakAt;
    Q_EMIT backtestPortfolioPeakAtChanged();
    backtestMergedEvents_ =
        std::make_shared<const std::vector<DeploymentEvent>>(std::move(merged.events));
    Q_EMIT backtestMergedEventsChanged();
}

void CapitalTimelineStore::recomputePortfolio() {
    assertMainThread();
    // The full merge below makes a waiting one redundant.
    cancelBatchMerge();
    publishCardFigures();
    publishMerge();
}

MergedCapitalTimeline CapitalTimelineStore::mergeCardTimelines(
    const std::vector<CardTimelinePtr>& cards) {
    // The qualifier is needed because this member hides the free function of the same name.
    return session::mergeCardTimelines(std::span<const CardTimelinePtr>(cards));
}

void CapitalTimelineStore::scheduleBatchMerge() {
    // Later cards do not extend the delay: cards at 0, 0.2 and 0.4 seconds share one merge at
    // about 0.5, and a card at 0.6 starts a new wait until about 1.1.
    if (batchMergeTimer_.isActive()) return;  // the waiting merge will see this card too
    // Turns null when the store is destroyed, so a callback that still runs then does nothing.
    QPointer<CapitalTimelineStore> self(this);
    const auto delay = std::chrono::duration_cast<platform::Duration>(
        std::chrono::duration<double>(kBatchMergeDelaySeconds));
    batchMergeTimer_ = clock().scheduleOnMain(delay, [self] {
        if (!self) return;
        // Cleared before the merge emits, so a listener that ingests a card can schedule the next
        // merge.
        self->batchMergeTimer_ = {};
        self->publishMerge();
    });
}

void CapitalTimelineStore::cancelBatchMerge() {
    batchMergeTimer_.cancel();
    batchMergeTimer_ = {};
}

// ---- Live half ----------------------------------------------------------------------------------

void CapitalTimelineStore::recordLiveSample(int /*openPositions*/, double /*deployed*/) {
    assertMainThread();
    // Live trading does not exist here, so nothing ever switches recording on.
    if (!liveRecordingEnabled_) return;
}

void CapitalTimelineStore::clearLive() {
    assertMainThread();
    liveSamples_ = emptySamples();
    Q_EMIT liveSamplesChanged();
    livePeakDeployed_ = 0;
    Q_EMIT livePeakDeployedChanged();
    livePeakAt_.reset();
    Q_EMIT livePeakAtChanged();
    livePeakOpenPositions_ = 0;
    Q_EMIT livePeakOpenPositionsChanged();
    // These two go back to their initial -1 without a signal, as they are plain state and not
    // published.
    lastLiveDeployed_ = -1;
    lastLiveOpenCount_ = -1;
}

}  // namespace quillex::session
