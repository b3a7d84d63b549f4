#pragma once
// The trade-activity log: the live list (what the live activity file held at start-up) and the
// backtest list (every card backtest and Run All). Lists are published as immutable shared
// values, so a view, the run log, a Run All snapshot or a summary on a worker takes one in
// O(1) and keeps it as long as it likes.
//
// Backtest events of a running replay are not published one by one. They wait in an ingest
// lane under the lane's own lock and are merged into the published list on the main thread
// when the replay ends; while Run All runs, the merged list is published at most once every
// 2.5 s, and that merge (a copy of the whole list) runs on a worker so the main thread only
// swaps the result in. The shared lane takes the events of single-card replays (while the replay
// flag is set); Run All gives each card job its own lane and flushes the lanes in job order, so the
// list equals that of one thread replaying the cards one after another: among equal times,
// job order and then recording order, never the order in which replays happened to end.
//
// Locks: each lane has its own mutex, the lane registry another; no two are ever held
// together, and none is held while a hook runs or the main thread is awaited.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/OutsideFileRead.h"
#include "platform/SerialQueue.h"
#include "session/ActivityIdSet.h"
#include "session/ActivityMode.h"
#include "session/TradeActivityEvent.h"
#include "session/TradeDates.h"

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::session {

using ActivityEventList = std::shared_ptr<const std::vector<TradeActivityEvent>>;

// One backtest run's list: the store's current run follows each publication of the backtest
// list; a reset or a restore starts a new run, so the one before keeps its final list. A card
// holds the run of its last backtest, so its figures can be shown whole after a later run of
// another card has replaced the list. Main thread.
struct BacktestRunEvents {
    ActivityEventList events;
    // A long list held by nothing else is freed on a worker, as the store's own lists.
    ~BacktestRunEvents();
};
using BacktestRunRef = std::shared_ptr<const BacktestRunEvents>;

class SessionActivityStore final : public QObject {
    Q_OBJECT

public:
    static constexpr double kPublishDelaySeconds = 2.5;
    static constexpr const char* kQueueLabel = "SessionActivityStore";
    static constexpr const char* kFolderName = "Activity";
    static constexpr const char* kLegacyBacktestFileName = "backtest_activity.json";
    // An event takes about 250 bytes: room for hundreds of thousands of live trades. A larger
    // file, or anything but a regular file, is set aside unread.
    static constexpr std::uint64_t kMaximumLiveFileBytes = std::uint64_t{64} << 20;

    // What a Run All takes at its start and hands back when it is cancelled.
    struct BacktestActivitySnapshot {
        ActivityEventList events;                // null reads as the empty list
        std::optional<double> sessionStartedAt;  // Unix seconds
    };

    struct Environment {
        platform::Clock* clock = nullptr;             // Clock::shared()
        platform::DefaultsStore* defaults = nullptr;  // DefaultsStore::standard()
        // Runs the throttled publication's merge; default: the utility pool.
        std::function<void(std::function<void()>)> mergeExecutor = {};
    };

    // The buffer of one card job's replay; opened by openIngestLane, merged and closed by
    // flushIngestLane. Opaque to callers.
    class IngestLane;

    // The process-wide store, created on first use.
    static SessionActivityStore& shared();

    // Deletes the legacy backtest file and reads the live file on the calling thread; the
    // live list appears on a later turn of the main thread.
    SessionActivityStore();
    explicit SessionActivityStore(Environment environment, QObject* parent = nullptr);
    ~SessionActivityStore() override;

    // ---- Published values: main thread only ------------------------------------------------
    const ActivityEventList& liveEvents() const { return liveEvents_; }
    const ActivityEventList& backtestEvents() const { return backtestEvents_; }
    std::optional<double> liveSavedAt() const { return liveSavedAt_; }
    // The live file that creating the store set aside instead of reading it (no regular file,
    // too large, or damaged), for the window's notice; nothing when it was read or missing.
    // Set before the constructor returns; any thread after that.
    const std::optional<platform::SetAsideFile>& liveFileSetAside() const {
        return liveFileSetAside_;
    }
    std::optional<double> backtestSessionStartedAt() const { return backtestSessionStartedAt_; }
    // The run the backtest list belongs to; a new one from the moment a reset or a restore is
    // asked on the main thread (a reset asked elsewhere: from its turn there).
    BacktestRunRef backtestRun() const { return run_; }
    // The newest merged backtest list still waiting for the throttled publication; null when
    // nothing waits. Merges on the calling (main) thread whatever is not merged yet.
    ActivityEventList pendingBacktestEvents();
    // The newest list that needs no merge: the waiting list as merged so far, else the
    // published one. O(1); batches flushed since reach it with the next publication. For
    // previews during Run All, which must not copy a long list on the main thread.
    const ActivityEventList& backtestEventsMergedSoFar() const {
        return pendingBase_ ? pendingBase_ : backtestEvents_;
    }
    // The size of that list without building it (so without merging anything): O(1); nothing
    // when nothing waits.
    std::optional<std::size_t> pendingBacktestEventCount() const;

    // ---- Seams to the layers above (install at start-up; any thread) -----------------------
    // Whether Run All is running; false until installed.
    void setRunAllRunningPredicate(std::function<bool()> isRunning);
    // Empties the backtest position registry; called first by resetBacktest, on its thread.
    void setPositionRegistryClearHook(std::function<void()> clear);
    // Empties the prepared equity-curve cache; called on the main thread when the backtest
    // list is reset, replaced or restored.
    void setEquityCurveCacheClearHook(std::function<void()> clear);

    // ---- Recording (any thread) ------------------------------------------------------------
    // The lane of a Run All card job; an already open lane of that job is returned as is.
    std::shared_ptr<IngestLane> openIngestLane(std::size_t jobIndex);

    // Appends the event made from the ledger row (see makeTradeActivityEvent) in backtest mode.
    void recordBacktestTrade(const TradeDates& dates, std::string_view granularity,
                             std::optional<double> profit, IngestLane* lane = nullptr);
    // Backtest events go to the lane given (an open one), else to the shared lane while the
    // replay flag is set; a duplicate id within a lane is dropped. Any other event is appended
    // on the main thread: dropped when its id is listed, else inserted in time order and
    // published at once. A live event is not written to the file.
    void appendEvent(TradeActivityEvent event, ActivityMode mode, IngestLane* lane = nullptr);

    // Takes the shared lane, then every open lane in job order, and merges them as one batch;
    // nothing happens when all are empty. Waits for the main thread when called elsewhere.
    void flushBacktestIngestBuffer();
    // Takes and closes one lane and merges its events; later events given with it go to the
    // shared lane. Waits for the main thread when called elsewhere.
    void flushIngestLane(IngestLane& lane);
    // The same for the lane of a card that failed, or the shared lane after a single card
    // failed midway: the events are dropped, not merged, as its results are. Never waits.
    void discardIngestLane(IngestLane& lane);
    void discardBacktestIngestBuffer();
    // Publishes the waiting list now and cancels the delayed publication. Waits for the main
    // thread when called elsewhere.
    void flushPendingBacktestPublish();

    // Clears the position registry and every lane now, and the backtest list on the next turn
    // of the main thread (even when called there). Never waits.
    void resetBacktest();
    // Publishes the list unchanged (now on the main thread, else queued); lanes keep their events.
    void replaceBacktestEvents(std::vector<TradeActivityEvent> events);
    // Empties every lane and puts the snapshot back. Waits for the main thread.
    void restoreBacktestSnapshot(BacktestActivitySnapshot snapshot);

    // The buffered events of one card (exact texts), shared lane first, then lanes in job
    // order, each in recording order; each lane is copied under its own lock.
    std::vector<TradeActivityEvent> bufferedBacktestEvents(std::string_view symbol,
                                                           std::string_view granularity) const;

    // ---- Live file -------------------------------------------------------------------------
    // Empties the live list on the main thread and writes the empty list to the live file on
    // the store's queue; liveSavedAt becomes the clearing time once the write has succeeded.
    // Never waits.
    void clearLive();
    // The "Activity" folder of the application folder, created on every call; nothing when it
    // cannot be made.
    std::optional<std::filesystem::path> activityFolderURL() const;
    std::optional<std::filesystem::path> liveActivityFileURL() const;
    // Returns once the live-file writes queued so far have run (their results then reach
    // the main thread on a later turn). Not on the store's queue.
    void waitForLiveWrites();

Q_SIGNALS:
    void liveEventsChanged();
    void backtestEventsChanged();
    void liveSavedAtChanged();
    void backtestSessionStartedAtChanged();

private:
    struct BackgroundMerge;

    // Events taken from lanes, with what a merge needs to know without reading them again.
    struct IngestBatch {
        std::vector<TradeActivityEvent> events;  // recording order
        std::vector<platform::Uuid> ids;         // the events' ids, in the same order
        bool ordered = true;                     // the events are in time order

        void append(IngestBatch other);
    };

    void removeLegacyBacktestFile();
    void loadLiveActivity();
    void persistLiveActivity();

    // Appends to an open lane; false when the lane is closed.
    static bool bufferInLane(IngestLane& lane, TradeActivityEvent& event);
    static IngestBatch takeLane(IngestLane& lane, bool close);
    std::vector<std::shared_ptr<IngestLane>> openLanes() const;
    void emptyAllLanes();
    void mergeOnMain(IngestBatch incoming);

    // Main thread.
    void appendOnMain(TradeActivityEvent event, ActivityMode mode);
    void mergeBacktestBatch(IngestBatch incoming);
    void scheduleBacktestPublish();
    void publishInBackground();
    bool adoptBackgroundMerge(BackgroundMerge& merge, bool publish);
    void settleBackgroundMerge();
    void publishPending();
    void dropPending();
    const ActivityEventList& materializePending();
    void indexList(const ActivityEventList& list);
    void setBacktestList(ActivityEventList list, std::optional<double> startedAt);
    void startNewRun();
    bool runAllIsRunning() const;
    void clearEquityCurveCache() const;
    platform::Clock& clock() const;
    platform::DefaultsStore& defaults() const;
    double now() const;

    Environment env_;

    // Published values and the throttle: main thread only.
    ActivityEventList liveEvents_;
    ActivityEventList backtestEvents_;
    std::shared_ptr<BacktestRunEvents> run_;  // its list follows backtestEvents_
    std::optional<double> liveSavedAt_;
    std::optional<platform::SetAsideFile> liveFileSetAside_;
    std::optional<double> backtestSessionStartedAt_;
    // The waiting list is pendingBase_ merged with waitingBatches_, built only when needed so
    // that a flush during Run All costs only its own batch.
    ActivityEventList pendingBase_;
    std::vector<std::vector<TradeActivityEvent>> waitingBatches_;
    std::size_t waitingEventCount_ = 0;  // events in waitingBatches_
    // The merge of pendingBase_ with the batches taken from waitingBatches_, running on a
    // worker; pendingBase_ changes only once it is adopted or abandoned.
    std::shared_ptr<BackgroundMerge> merging_;
    platform::TimerHandle publishTimer_;
    bool publishScheduled_ = false;
    // The ids of indexedList_ (plus the waiting batches while a list waits).
    ActivityIdSet index_;
    ActivityEventList indexedList_;

    mutable std::mutex hooksMutex_;
    std::function<bool()> isRunAllRunning_;
    std::function<void()> clearPositionRegistry_;
    std::function<void()> clearEquityCurveCache_;

    std::shared_ptr<IngestLane> sharedLane_;
    mutable std::mutex lanesMutex_;
    std::map<std::size_t, std::shared_ptr<IngestLane>> lanes_;  // open lanes by job index

    // Last member: destroyed first, so a queued write finishes while the rest still exists.
    platform::SerialQueue queue_{kQueueLabel};
};

class SessionActivityStore::IngestLane {
public:
    explicit IngestLane(std::size_t jobIndex) : jobIndex_(jobIndex) {}
    std::size_t jobIndex() const { return jobIndex_; }

private:
    friend class SessionActivityStore;
    const std::size_t jobIndex_;
    mutable std::mutex mutex_;
    IngestBatch buffer_;  // distinct ids
    ActivityIdSet ids_;   // the ids of buffer_
    bool closed_ = false;
};

}  // namespace quillex::session
