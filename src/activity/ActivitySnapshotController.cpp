/*
 * Computes the activity snapshot away from the main thread and swaps it in there as one piece.
 * Triggers go through scheduleSnapshotRefresh, which spaces refreshes out during Run All, or
 * straight to a forced refreshSnapshot when the pane appears or a run or pass 2 ends.
 * refreshSnapshot numbers each computation and splits it over the executor; apply uses that number
 * to drop results older than the one on show. Until the first snapshot lands, activitySummary and
 * runExposure answer from a small cached fallback. The exposure lines are read afresh on each
 * call, so unrealized P/L can move without a new snapshot.
 */
#include "activity/ActivitySnapshotController.h"

#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "session/DeployedCapitalStore.h"
#include "session/SessionActivityStore.h"

namespace quillex::activity {

using session::ActivityEventList;
using session::SessionActivitySummary;

// One computation's output, filled by the parts in separate fields and moved into the members by
// apply.
struct ActivitySnapshotController::Result {
    ActivityEventList events;
    SessionActivitySummary summary;
    TimeframeSummaryList byTimeframe;
    SideSummaryList bySide;
    RunCardList cards;
};

namespace {

// One shared instance stands in for a null list, so repeated null results compare equal by pointer
// and the fallback cache in activitySummary still hits.
const ActivityEventList& emptyList() {
    static const ActivityEventList empty =
        std::make_shared<const std::vector<session::TradeActivityEvent>>();
    return empty;
}

// Both lists must be non-empty, because back() on an empty vector is undefined. refreshSnapshot
// makes sure of it by testing displayEvents_ for events and the sizes for equality first.
bool sameLastEvent(const ActivityEventList& a, const ActivityEventList& b) {
    return a->back().id == b->back().id;
}

}  // namespace

// The returned functions hold references, so both stores must outlive the controller that uses
// them.
ActivitySnapshotController::Sources ActivitySnapshotController::storeSources(
    session::SessionActivityStore& store, session::DeployedCapitalStore& deployed) {
    Sources s;
    // Never a merge on the main thread: during Run All the store merges on a worker and
    // publishes the result, which triggers the next snapshot.
    s.events = [&store] { return store.backtestEventsMergedSoFar(); };
    // A pending count, even zero, takes precedence over the published list; a null published list
    // counts as zero.
    s.eventCount = [&store] {
        if (const auto pending = store.pendingBacktestEventCount()) return *pending;
        const ActivityEventList& published = store.backtestEvents();
        return published ? published->size() : std::size_t{0};
    };
    s.exposureLines = [&deployed] { return deployed.lines(); };
    return s;
}

ActivitySnapshotController::ActivitySnapshotController(Sources sources, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      displayEvents_(emptyList()),
      timeframeSummaries_(std::make_shared<const std::vector<session::TimeframeActivitySummary>>()),
      sideSummaries_(std::make_shared<const std::vector<session::SideActivitySummary>>()),
      runCards_(std::make_shared<const std::vector<std::string>>()) {
    // Only the executor gets a default here; a null clock is resolved on each call of clock(), and
    // a missing exposureLines is treated as no lines where it is read.
    if (!sources_.executor)
        sources_.executor = [](std::function<void()> work) {
            platform::GlobalQueue::utility().async(std::move(work));
        };
}

ActivitySnapshotController::~ActivitySnapshotController() {
    deferral_.cancel();
}

platform::Clock& ActivitySnapshotController::clock() const {
    return sources_.clock != nullptr ? *sources_.clock : platform::Clock::shared();
}

void ActivitySnapshotController::setRefreshing(bool refreshing) {
    if (isRefreshing_ == refreshing) return;
    isRefreshing_ = refreshing;
    Q_EMIT refreshingChanged();
}

// ---- Triggers ------------------------------------------------------------------------------

void ActivitySnapshotController::appear() {
    active_ = true;
    refreshSnapshot(true);
}

void ActivitySnapshotController::disappear() {
    active_ = false;
    deferral_.cancel();
}

// The first count is only remembered, as there is nothing to compare it with. Counts are recorded
// while the pane is hidden too, but start no refresh then; appear makes up for it with a forced
// one.
void ActivitySnapshotController::publishedCountChanged(std::size_t count) {
    const bool changed = seenCount_ && *seenCount_ != count;
    seenCount_ = count;
    if (changed && active_) scheduleSnapshotRefresh();
}

// The inputs are stored even while the pane is hidden, so the next call compares with the latest
// ones. The end of a run or of pass 2 refreshes by force and at once, without the spacing: results
// can be replaced while the event count and last id stay the same, which an unforced refresh would
// take for no change.
void ActivitySnapshotController::setRunAllInputs(const RunAllPaneInputs& inputs) {
    const RunAllPaneInputs before = std::exchange(inputs_, inputs);
    if (!active_) return;
    const bool runEnded = before.isRunning && !inputs.isRunning;
    // By the pass flags, not the banner's phase: a cancel does not end pass 2.
    const auto inPass2 = [](const RunAllPaneInputs& in) {
        return in.isRunning && in.usingCapitalCapPass && in.capitalEnforcementPass;
    };
    const bool pass2Ended = inPass2(before) && !inPass2(inputs);
    if (runEnded || pass2Ended) {
        refreshSnapshot(true);
        return;
    }
    if (before.completedCount != inputs.completedCount && isRunAllBusy()) scheduleSnapshotRefresh();
}

// ---- Refreshing ------------------------------------------------------------------------------

void ActivitySnapshotController::refreshSnapshot(bool force) {
    ActivityEventList events = sources_.events();
    if (!events) events = emptyList();
    // Unforced, a list with the same length and the same last event id as the one on show is taken
    // as unchanged. A change in the middle alone goes unnoticed here, which is why some callers
    // force.
    if (!force && !displayEvents_->empty() && events->size() == displayEvents_->size() &&
        sameLastEvent(events, displayEvents_))
        return;
    setRefreshing(true);
    // This refresh already covers what a waiting one would have shown.
    deferral_.cancel();
    const std::uint64_t serial = ++started_;
    lastStartedAt_ = clock().now();
    // The three parts run side by side; the last to finish hands the result to the main thread.
    // Each part writes only its own field, and the countdown orders those writes before the
    // read. Once started, a computation always finishes and offers its result.
    struct Work {
        ActivityEventList events;
        Result result;
        std::atomic<int> remaining{kComputationParts};
    };
    // The parts share ownership of the work, so the event list and result live until the last part
    // is done, even if the controller is gone by then.
    auto work = std::make_shared<Work>();
    work->events = std::move(events);
    QPointer<ActivitySnapshotController> self(this);
    for (int part = 0; part < kComputationParts; ++part) {
        sources_.executor([self, serial, work, part] {
            const std::vector<session::TradeActivityEvent>& list = *work->events;
            if (part == 0) {
                // The unrealized figure is the run's, added when the summary is read.
                work->result.summary = SessionActivitySummary(list, 0);
                work->result.cards = activity::runCards(list);
            } else if (part == 1) {
                work->result.byTimeframe =
                    std::make_shared<const std::vector<session::TimeframeActivitySummary>>(
                        SessionActivitySummary::perTimeframe(list));
            } else {
                work->result.bySide =
                    std::make_shared<const std::vector<session::SideActivitySummary>>(
                        SessionActivitySummary::perSide(list));
            }
            // fetch_sub returns the value before the subtraction: three parts see 3, 2 and 1, and
            // only the one that sees 1 goes on to deliver.
            if (work->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            Result result = std::move(work->result);
            result.events = work->events;
            platform::postToMain([self, serial, result = std::move(result)]() mutable {
                // The pointer is tested on the main thread, so a controller destroyed in the
                // meantime simply loses the result.
                if (self) self->apply(serial, std::move(result));
            });
        });
    }
}

// Computations may finish out of order. If 4 and 5 are running and 5 lands first, 4 is dropped on
// arrival. If 4 lands first, it is shown, but the refreshing flag stays on until 5 lands.
void ActivitySnapshotController::apply(std::uint64_t serial, Result result) {
    if (serial <= lastApplied_) return;  // a newer snapshot is already shown
    lastApplied_ = serial;
    displayEvents_ = std::move(result.events);
    cachedSummary_ = std::move(result.summary);
    timeframeSummaries_ = std::move(result.byTimeframe);
    sideSummaries_ = std::move(result.bySide);
    runCards_ = std::move(result.cards);
    lastSnapshotAt_ = clock().now();
    ++generation_;
    fallbackList_.reset();
    fallbackSummary_.reset();
    // All members are set before the signal, so slots read one consistent snapshot. A slot that
    // starts another refresh raises started_, and the test below then leaves the flag on.
    Q_EMIT snapshotApplied();
    if (serial == started_) setRefreshing(false);
}

void ActivitySnapshotController::scheduleSnapshotRefresh() {
    if (isRunAllBusy()) {
        const auto spacing = std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(kSnapshotSpacingSeconds));
        // Measured from the last snapshot applied or started, whichever is later: a count
        // change while a long computation runs waits too. A clock set back counts as no time
        // passed, so the wait never exceeds the spacing.
        std::optional<platform::WallTime> since = lastSnapshotAt_;
        if (lastStartedAt_ && (!since || *lastStartedAt_ > *since)) since = lastStartedAt_;
        // With nothing applied or started yet, the full spacing counts as elapsed and the refresh
        // runs at once.
        const platform::Duration elapsed =
            since ? std::max(platform::Duration::zero(), platform::Duration(clock().now() - *since))
                  : spacing;
        if (elapsed < spacing) {
            pendingRefresh_ = true;
            deferral_.cancel();
            QPointer<ActivitySnapshotController> self(this);
            // Each call replaces the timer with one for the time remaining, not a full spacing, so
            // a stream of changes cannot keep pushing the refresh back. With a spacing of 4 s and
            // a start 1.5 s ago, the wait is 2.5 s.
            deferral_ = clock().scheduleOnMain(spacing - elapsed, [self] {
                if (!self || !self->pendingRefresh_) return;
                self->pendingRefresh_ = false;
                self->refreshSnapshot(false);
            });
            return;
        }
    }
    refreshSnapshot(false);
}

RunExposure ActivitySnapshotController::runExposure() const {
    const session::ExposureLineList lines =
        sources_.exposureLines ? sources_.exposureLines() : nullptr;
    if (cachedSummary_) return activity::runExposure(lines, runCards_);
    // Before the first snapshot: the cards of the list the fallback summary was made from.
    if (!activitySummary()) return {};
    return activity::runExposure(lines, fallbackCards_);
}

// Works on a copy and fills in the unrealized figure there, so the cached summary keeps its zero
// and no stale amount is carried over.
std::optional<SessionActivitySummary> ActivitySnapshotController::activitySummary() const {
    if (cachedSummary_) {
        SessionActivitySummary summary = *cachedSummary_;
        summary.unrealizedPnL =
            activity::runExposure(sources_.exposureLines ? sources_.exposureLines() : nullptr,
                                  runCards_)
                .unrealizedPnL;
        return summary;
    }
    // Before the first snapshot: at once, but never a large list on the main thread.
    const std::size_t count = sources_.eventCount ? sources_.eventCount() : 0;
    if (count > kImmediateSummaryLimit) return std::nullopt;
    ActivityEventList events = sources_.events ? sources_.events() : nullptr;
    if (!events) events = emptyList();
    // The list is compared by pointer, not by content. Keeping it in fallbackList_ also keeps it
    // alive, so a new list cannot reuse its address and pass for the old one.
    if (events != fallbackList_ || !fallbackSummary_) {
        fallbackSummary_ = SessionActivitySummary(*events, 0);
        fallbackCards_ = activity::runCards(*events);
        fallbackList_ = events;
    }
    SessionActivitySummary summary = *fallbackSummary_;
    summary.unrealizedPnL =
        activity::runExposure(sources_.exposureLines ? sources_.exposureLines() : nullptr,
                              fallbackCards_)
            .unrealizedPnL;
    return summary;
}

}  // namespace quillex::activity
