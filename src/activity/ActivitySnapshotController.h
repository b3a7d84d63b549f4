#pragma once
// The activity pane's frozen snapshot of the backtest events: the list it shows, the three
// summaries of that list, and when a new snapshot is computed. Model only; the pane forwards
// its triggers here and draws from the state.
//
// A refresh takes the events (the store's immutable shared list, never copied) on the main
// thread, computes the summaries and the list's cards on the executor (the utility
// pool by default) and applies them on the main thread through postToMain; a result whose
// controller is gone is dropped. While Run All is busy, count and progress changes start at
// most one snapshot per 2.5 s, counted from the later of the last snapshot applied and the last
// computation started (a deferral on the clock); forced refreshes bypass the spacing.
//
// Results may finish out of order. One applies only when it was started after the last one
// applied, so an older preview never replaces a newer snapshot; the refreshing flag clears
// when the newest started computation applies. Main thread.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "activity/ActivityPaneState.h"
#include "activity/RunAllPaneInputs.h"
#include "activity/RunExposure.h"
#include "platform/Clock.h"

namespace quillex::session {
class DeployedCapitalStore;
}

namespace quillex::activity {

class ActivitySnapshotController final : public QObject {
    Q_OBJECT

public:
    static constexpr double kSnapshotSpacingSeconds = 2.5;
    // Before the first snapshot, a summary is computed on the main thread only up to this size.
    static constexpr std::size_t kImmediateSummaryLimit = 20'000;
    // A computation hands the executor this many jobs (summary, per timeframe, per side), which
    // may run side by side; the last to finish offers the result.
    static constexpr int kComputationParts = 3;

    using Executor = std::function<void(std::function<void()>)>;

    struct Sources {
        // The events a snapshot takes: the waiting list when one waits, else the published one.
        std::function<session::ActivityEventList()> events;
        // Their number without building the list (O(1)).
        std::function<std::size_t()> eventCount;
        // The deployed-capital book's lines (every card with positions open).
        std::function<session::ExposureLineList()> exposureLines;
        platform::Clock* clock = nullptr;  // Clock::shared()
        Executor executor;                 // GlobalQueue::utility()
    };

    // The sources over the application's stores (or the ones given).
    static Sources storeSources(session::SessionActivityStore& store,
                                session::DeployedCapitalStore& deployed);

    explicit ActivitySnapshotController(Sources sources, QObject* parent = nullptr);
    ~ActivitySnapshotController() override;

    // ---- Triggers -----------------------------------------------------------------------------
    // The pane appeared: triggers count from now on, and a forced refresh runs.
    void appear();
    // The pane disappeared: the waiting deferral is cancelled; triggers are ignored until the
    // next appear (which refreshes anyway). Running computations still apply.
    void disappear();
    bool isActive() const { return active_; }
    // The published list changed; acts only when its number of events did.
    void publishedCountChanged(std::size_t count);
    // The coordinator or the capital timeline notified: the record read afresh.
    void setRunAllInputs(const RunAllPaneInputs& inputs);

    void refreshSnapshot(bool force);
    void scheduleSnapshotRefresh();

    // ---- State --------------------------------------------------------------------------------
    const session::ActivityEventList& displayEvents() const { return displayEvents_; }
    const std::optional<session::SessionActivitySummary>& cachedSummary() const {
        return cachedSummary_;
    }
    const TimeframeSummaryList& cachedTimeframeSummaries() const { return timeframeSummaries_; }
    const SideSummaryList& cachedSideSummaries() const { return sideSummaries_; }
    bool isRefreshingSnapshot() const { return isRefreshing_; }
    bool pendingSnapshotRefresh() const { return pendingRefresh_; }
    bool hasWaitingDeferral() const { return deferral_.isActive(); }
    // None: the distant past.
    std::optional<platform::WallTime> lastSnapshotAt() const { return lastSnapshotAt_; }
    // Snapshots applied so far.
    std::uint64_t generation() const { return generation_; }
    // Computations started so far.
    std::uint64_t computationsStarted() const { return started_; }
    const RunAllPaneInputs& runAllInputs() const { return inputs_; }
    bool isRunAllBusy() const { return activity::isRunAllBusy(inputs_); }

    // The pane's activitySummary: the cached one with the unrealized figure of the shown run's
    // cards (runExposure); before the first snapshot one computed at once from the events (up
    // to kImmediateSummaryLimit of them, kept for the same list); nothing for a larger list.
    std::optional<session::SessionActivitySummary> activitySummary() const;
    // The book's current lines of the cards with events in the shown list: a card run after
    // Run All shows that card's positions only. Before the first snapshot, those of the list
    // the immediate summary was made from (none for a larger list).
    RunExposure runExposure() const;
    const RunCardList& shownRunCards() const { return runCards_; }

Q_SIGNALS:
    // A snapshot was applied (new events and summaries).
    void snapshotApplied();
    // isRefreshingSnapshot changed.
    void refreshingChanged();

private:
    struct Result;
    void apply(std::uint64_t serial, Result result);
    platform::Clock& clock() const;
    void setRefreshing(bool refreshing);

    Sources sources_;
    bool active_ = false;
    RunAllPaneInputs inputs_;
    std::optional<std::size_t> seenCount_;

    session::ActivityEventList displayEvents_;
    std::optional<session::SessionActivitySummary> cachedSummary_;
    TimeframeSummaryList timeframeSummaries_;
    SideSummaryList sideSummaries_;
    RunCardList runCards_;
    bool isRefreshing_ = false;
    bool pendingRefresh_ = false;
    platform::TimerHandle deferral_;
    std::optional<platform::WallTime> lastSnapshotAt_;
    std::optional<platform::WallTime> lastStartedAt_;
    std::uint64_t generation_ = 0;
    std::uint64_t started_ = 0;      // serial of the newest computation started
    std::uint64_t lastApplied_ = 0;  // serial of the last computation applied

    // The summary computed at once before the first snapshot, for this list.
    mutable session::ActivityEventList fallbackList_;
    mutable std::optional<session::SessionActivitySummary> fallbackSummary_;
    mutable RunCardList fallbackCards_;
};

}  // namespace quillex::activity
