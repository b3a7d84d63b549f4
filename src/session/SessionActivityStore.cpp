#include "session/SessionActivityStore.h"

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/OutsideFileRead.h"
#include "platform/SerialQueue.h"
#include "session/ActivityTimeOrder.h"
#include "session/LiveActivityFile.h"

namespace quillex::session {

using platform::postToMain;

namespace {
// A merge tests ids this many events ahead of their turn, so the index's cache misses overlap.
constexpr std::size_t kPrefetchDistance = 16;

ActivityEventList emptyList() {
    return std::make_shared<const std::vector<TradeActivityEvent>>();
}

// The stable sort of the list with the event appended: when the list is in order, the event
// goes after every event of an equal or earlier time.
ActivityEventList insertedByTime(const std::vector<TradeActivityEvent>& list,
                                 TradeActivityEvent event) {
    auto out = std::make_shared<std::vector<TradeActivityEvent>>();
    reserveFresh(*out, list.size() + 1);
    if (!isTimeOrdered(list)) {
        out->assign(list.begin(), list.end());
        out->push_back(std::move(event));
        sortByTime(*out);
        return out;
    }
    const auto at = std::upper_bound(
        list.begin(), list.end(), event.time,
        [](double t, const TradeActivityEvent& e) { return timeBefore(t, e.time); });
    out->insert(out->end(), list.begin(), at);
    out->push_back(std::move(event));
    out->insert(out->end(), at, list.end());
    return out;
}

bool listsId(const std::vector<TradeActivityEvent>& list, const platform::Uuid& id) {
    return std::any_of(list.begin(), list.end(),
                       [&](const TradeActivityEvent& e) { return e.id == id; });
}

// Freeing a long list reads every event once more; the main thread leaves that to a worker.
constexpr std::size_t kFreeElsewhereFrom = 4096;  // events

void freeElsewhere(std::vector<std::vector<TradeActivityEvent>> spent) {
    std::size_t count = 0;
    for (const auto& batch : spent) count += batch.size();
    if (count < kFreeElsewhereFrom) return;
    auto garbage = std::make_shared<std::vector<std::vector<TradeActivityEvent>>>(std::move(spent));
    platform::GlobalQueue::utility().async([garbage] {});
}

// A list nobody else holds any more.
void freeElsewhere(ActivityEventList list) {
    if (!list || list.use_count() > 1 || list->size() < kFreeElsewhereFrom) return;
    platform::GlobalQueue::utility().async([list = std::move(list)] {});
}

}  // namespace

BacktestRunEvents::~BacktestRunEvents() {
    freeElsewhere(std::move(events));
}

struct SessionActivityStore::BackgroundMerge {
    ActivityEventList base;      // pendingBase_ when the merge started
    std::size_t eventCount = 0;  // events in the batches taken
    std::mutex mutex;
    std::condition_variable finished;
    ActivityEventList result;  // set once, under the mutex
};

SessionActivityStore& SessionActivityStore::shared() {
    static auto* store = new SessionActivityStore();  // lives until the process ends
    return *store;
}

SessionActivityStore::SessionActivityStore() : SessionActivityStore(Environment{}) {}

SessionActivityStore::SessionActivityStore(Environment environment, QObject* parent)
    : QObject(parent),
      env_(environment),
      liveEvents_(emptyList()),
      backtestEvents_(emptyList()),
      indexedList_(backtestEvents_),
      sharedLane_(std::make_shared<IngestLane>(0)) {
    startNewRun();
    // First of the list's followers: the run holds what every other one is told about. The
    // list it lets go of is freed off the main thread, as the store's own.
    connect(this, &SessionActivityStore::backtestEventsChanged, this,
            [this] { freeElsewhere(std::exchange(run_->events, backtestEvents_)); });
    removeLegacyBacktestFile();
    loadLiveActivity();
}

SessionActivityStore::~SessionActivityStore() {
    publishTimer_.cancel();
}

platform::Clock& SessionActivityStore::clock() const {
    return env_.clock != nullptr ? *env_.clock : platform::Clock::shared();
}

platform::DefaultsStore& SessionActivityStore::defaults() const {
    return env_.defaults != nullptr ? *env_.defaults : platform::DefaultsStore::standard();
}

double SessionActivityStore::now() const {
    return std::chrono::duration<double>(clock().now().time_since_epoch()).count();
}

// ---- Seams --------------------------------------------------------------------------------

void SessionActivityStore::setRunAllRunningPredicate(std::function<bool()> isRunning) {
    std::lock_guard lock(hooksMutex_);
    isRunAllRunning_ = std::move(isRunning);
}

void SessionActivityStore::setPositionRegistryClearHook(std::function<void()> clear) {
    std::lock_guard lock(hooksMutex_);
    clearPositionRegistry_ = std::move(clear);
}

void SessionActivityStore::setEquityCurveCacheClearHook(std::function<void()> clear) {
    std::lock_guard lock(hooksMutex_);
    clearEquityCurveCache_ = std::move(clear);
}

bool SessionActivityStore::runAllIsRunning() const {
    std::function<bool()> isRunning;
    {
        std::lock_guard lock(hooksMutex_);
        isRunning = isRunAllRunning_;
    }
    return isRunning && isRunning();
}

void SessionActivityStore::clearEquityCurveCache() const {
    std::function<void()> clear;
    {
        std::lock_guard lock(hooksMutex_);
        clear = clearEquityCurveCache_;
    }
    if (clear) clear();
}

// ---- Lanes --------------------------------------------------------------------------------

void SessionActivityStore::IngestBatch::append(IngestBatch other) {
    if (events.empty()) {
        *this = std::move(other);
        return;
    }
    if (other.events.empty()) return;
    ordered =
        ordered && other.ordered && !timeBefore(other.events.front().time, events.back().time);
    events.insert(events.end(), std::make_move_iterator(other.events.begin()),
                  std::make_move_iterator(other.events.end()));
    ids.insert(ids.end(), other.ids.begin(), other.ids.end());
}

bool SessionActivityStore::bufferInLane(IngestLane& lane, TradeActivityEvent& event) {
    std::lock_guard lock(lane.mutex_);
    if (lane.closed_) return false;
    if (!lane.ids_.insert(event.id)) return true;  // already buffered: dropped
    IngestBatch& buffer = lane.buffer_;
    if (!buffer.events.empty() && timeBefore(event.time, buffer.events.back().time))
        buffer.ordered = false;
    buffer.ids.push_back(event.id);
    buffer.events.push_back(std::move(event));
    return true;
}

SessionActivityStore::IngestBatch SessionActivityStore::takeLane(IngestLane& lane, bool close) {
    std::lock_guard lock(lane.mutex_);
    if (close) lane.closed_ = true;
    lane.ids_.clear();
    return std::exchange(lane.buffer_, {});
}

std::vector<std::shared_ptr<SessionActivityStore::IngestLane>> SessionActivityStore::openLanes()
    const {
    std::lock_guard lock(lanesMutex_);
    std::vector<std::shared_ptr<IngestLane>> out;
    out.reserve(lanes_.size());
    for (const auto& [job, lane] : lanes_) out.push_back(lane);
    return out;
}

void SessionActivityStore::emptyAllLanes() {
    takeLane(*sharedLane_, false);
    for (const auto& lane : openLanes()) takeLane(*lane, false);
}

std::shared_ptr<SessionActivityStore::IngestLane> SessionActivityStore::openIngestLane(
    std::size_t jobIndex) {
    std::lock_guard lock(lanesMutex_);
    auto& lane = lanes_[jobIndex];
    if (!lane) lane = std::make_shared<IngestLane>(jobIndex);
    return lane;
}

std::vector<TradeActivityEvent> SessionActivityStore::bufferedBacktestEvents(
    std::string_view symbol, std::string_view granularity) const {
    std::vector<TradeActivityEvent> out;
    auto copyFrom = [&](IngestLane& lane) {
        std::lock_guard lock(lane.mutex_);
        for (const auto& e : lane.buffer_.events)
            if (e.symbol == symbol && e.granularity == granularity) out.push_back(e);
    };
    copyFrom(*sharedLane_);
    for (const auto& lane : openLanes()) copyFrom(*lane);
    return out;
}

// ---- Recording ----------------------------------------------------------------------------

void SessionActivityStore::recordBacktestTrade(const TradeDates& dates,
                                               std::string_view granularity,
                                               std::optional<double> profit, IngestLane* lane) {
    appendEvent(makeTradeActivityEvent(dates, granularity, profit), ActivityMode::backtest, lane);
}

void SessionActivityStore::appendEvent(TradeActivityEvent event, ActivityMode mode,
                                       IngestLane* lane) {
    if (mode == ActivityMode::backtest) {
        // A lane belongs to one replay, so it buffers whatever the shared replay flag says.
        if (lane != nullptr && bufferInLane(*lane, event)) return;
        if (platform::cardReplayActive.load(std::memory_order_relaxed)) {
            bufferInLane(*sharedLane_, event);
            return;
        }
    }
    QPointer<SessionActivityStore> self(this);
    postToMain([self, event = std::move(event), mode]() mutable {
        if (self) self->appendOnMain(std::move(event), mode);
    });
}

void SessionActivityStore::appendOnMain(TradeActivityEvent event, ActivityMode mode) {
    if (mode == ActivityMode::live) {
        if (listsId(*liveEvents_, event.id)) return;
        liveEvents_ = insertedByTime(*liveEvents_, std::move(event));
        Q_EMIT liveEventsChanged();
        return;
    }
    if (pendingBase_) {
        // The index describes the waiting list, which this append leaves alone.
        if (listsId(*backtestEvents_, event.id)) return;
        freeElsewhere(
            std::exchange(backtestEvents_, insertedByTime(*backtestEvents_, std::move(event))));
    } else {
        indexList(backtestEvents_);
        if (!index_.insert(event.id)) return;
        indexedList_ = insertedByTime(*backtestEvents_, std::move(event));
        freeElsewhere(std::exchange(backtestEvents_, indexedList_));
    }
    Q_EMIT backtestEventsChanged();
}

// ---- Flushing and publication -------------------------------------------------------------

void SessionActivityStore::flushBacktestIngestBuffer() {
    IngestBatch batch = takeLane(*sharedLane_, false);
    for (const auto& lane : openLanes()) batch.append(takeLane(*lane, false));
    if (batch.events.empty()) return;
    mergeOnMain(std::move(batch));
}

void SessionActivityStore::flushIngestLane(IngestLane& lane) {
    {
        std::lock_guard lock(lanesMutex_);
        const auto it = lanes_.find(lane.jobIndex());
        if (it != lanes_.end() && it->second.get() == &lane) lanes_.erase(it);
    }
    IngestBatch batch = takeLane(lane, true);
    if (batch.events.empty()) return;
    mergeOnMain(std::move(batch));
}

void SessionActivityStore::discardIngestLane(IngestLane& lane) {
    {
        std::lock_guard lock(lanesMutex_);
        const auto it = lanes_.find(lane.jobIndex());
        if (it != lanes_.end() && it->second.get() == &lane) lanes_.erase(it);
    }
    takeLane(lane, true);
}

void SessionActivityStore::discardBacktestIngestBuffer() {
    takeLane(*sharedLane_, false);
}

void SessionActivityStore::mergeOnMain(IngestBatch incoming) {
    platform::runOnMainSync([&] { mergeBacktestBatch(std::move(incoming)); });
}

void SessionActivityStore::indexList(const ActivityEventList& list) {
    if (indexedList_ == list) return;
    index_.clear();
    index_.reserve(list->size());
    for (const auto& e : *list) index_.insert(e.id);
    if (list == pendingBase_)
        for (const auto& batch : waitingBatches_)
            for (const auto& e : batch) index_.insert(e.id);
    indexedList_ = list;
}

void SessionActivityStore::mergeBacktestBatch(IngestBatch batch) {
    const bool running = runAllIsRunning();
    // The index covers the batches a running merge took only while it describes the waiting
    // list; a merge after the run needs that merge's result.
    if (!running || indexedList_ != pendingBase_) settleBackgroundMerge();
    ActivityEventList base = pendingBase_ ? pendingBase_ : backtestEvents_;
    indexList(base);
    // Drop the ids the base (and any waiting batch) already holds. The ids sit apart from the
    // events, so a batch without duplicates is never read here.
    std::vector<TradeActivityEvent> incoming = std::move(batch.events);
    const std::vector<platform::Uuid>& ids = batch.ids;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i + kPrefetchDistance < ids.size()) index_.prefetch(ids[i + kPrefetchDistance]);
        if (!index_.insert(ids[i])) continue;
        if (kept != i) incoming[kept] = std::move(incoming[i]);
        ++kept;
    }
    incoming.erase(incoming.begin() + static_cast<std::ptrdiff_t>(kept), incoming.end());
    if (!batch.ordered) sortByTime(incoming);

    if (running) {
        // The batch waits; the merge happens once, when the list is published or read.
        pendingBase_ = base;
        waitingEventCount_ += incoming.size();
        if (!incoming.empty()) waitingBatches_.push_back(std::move(incoming));
        scheduleBacktestPublish();
        return;
    }
    std::vector<std::vector<TradeActivityEvent>> batches = std::exchange(waitingBatches_, {});
    waitingEventCount_ = 0;
    batches.push_back(std::move(incoming));
    ActivityEventList merged =
        std::make_shared<const std::vector<TradeActivityEvent>>(mergeByTime(*base, batches));
    publishTimer_.cancel();
    publishScheduled_ = false;
    pendingBase_.reset();
    indexedList_ = merged;
    ActivityEventList previous = std::exchange(backtestEvents_, std::move(merged));
    Q_EMIT backtestEventsChanged();
    freeElsewhere(std::move(batches));
    freeElsewhere(std::move(base));  // often the previous list itself: dropped first
    freeElsewhere(std::move(previous));
}

const ActivityEventList& SessionActivityStore::materializePending() {
    settleBackgroundMerge();
    if (waitingBatches_.empty() && isTimeOrdered(*pendingBase_)) return pendingBase_;
    std::vector<std::vector<TradeActivityEvent>> batches = std::exchange(waitingBatches_, {});
    waitingEventCount_ = 0;
    ActivityEventList merged = std::make_shared<const std::vector<TradeActivityEvent>>(
        mergeByTime(*pendingBase_, batches));
    if (indexedList_ == pendingBase_) indexedList_ = merged;
    freeElsewhere(std::move(batches));
    freeElsewhere(std::exchange(pendingBase_, std::move(merged)));
    return pendingBase_;
}

ActivityEventList SessionActivityStore::pendingBacktestEvents() {
    if (!pendingBase_) return nullptr;
    return materializePending();
}

std::optional<std::size_t> SessionActivityStore::pendingBacktestEventCount() const {
    if (!pendingBase_) return std::nullopt;
    return pendingBase_->size() + waitingEventCount_ + (merging_ ? merging_->eventCount : 0);
}

void SessionActivityStore::scheduleBacktestPublish() {
    if (publishScheduled_) return;  // the publication already scheduled shows the newest list
    publishScheduled_ = true;
    QPointer<SessionActivityStore> self(this);
    publishTimer_ = clock().scheduleOnMain(std::chrono::duration_cast<platform::Duration>(
                                               std::chrono::duration<double>(kPublishDelaySeconds)),
                                           [self] {
                                               if (self) self->publishInBackground();
                                           });
}

// The throttled publication: the long list is copied on a worker, and the main thread only
// swaps the result in. Batches flushed meanwhile wait for the next publication.
void SessionActivityStore::publishInBackground() {
    publishScheduled_ = false;
    if (!pendingBase_ || merging_) return;  // a running merge publishes when it is adopted
    if (waitingBatches_.empty()) {
        publishPending();
        return;
    }
    auto merge = std::make_shared<BackgroundMerge>();
    merge->base = pendingBase_;
    merge->eventCount = std::exchange(waitingEventCount_, 0);
    auto batches = std::make_shared<std::vector<std::vector<TradeActivityEvent>>>(
        std::exchange(waitingBatches_, {}));
    merging_ = merge;
    QPointer<SessionActivityStore> self(this);
    auto job = [self, merge, batches] {
        auto merged = std::make_shared<const std::vector<TradeActivityEvent>>(
            mergeByTime(*merge->base, *batches));
        {
            std::lock_guard lock(merge->mutex);
            merge->result = std::move(merged);
        }
        merge->finished.notify_all();
        postToMain([self, merge] {
            if (self && self->adoptBackgroundMerge(*merge, true)) return;
            // Abandoned (the list was reset or replaced): neither list is freed here.
            std::lock_guard lock(merge->mutex);
            freeElsewhere(std::exchange(merge->result, nullptr));
            freeElsewhere(std::exchange(merge->base, nullptr));
        });
    };
    if (env_.mergeExecutor)
        env_.mergeExecutor(std::move(job));
    else
        platform::GlobalQueue::utility().async(std::move(job));
}

// Makes the merge's result the waiting list (waiting for the worker when it is still busy)
// and, when asked, publishes it. False when the merge is not the running one any more.
bool SessionActivityStore::adoptBackgroundMerge(BackgroundMerge& merge, bool publish) {
    if (merging_.get() != &merge) return false;
    ActivityEventList result;
    {
        std::unique_lock lock(merge.mutex);
        merge.finished.wait(lock, [&] { return merge.result != nullptr; });
        result = std::exchange(merge.result, nullptr);
    }
    merging_.reset();
    // Nothing replaces the waiting list while a merge runs: pendingBase_ is merge.base.
    if (indexedList_ == pendingBase_) indexedList_ = result;
    pendingBase_ = std::move(result);
    freeElsewhere(std::exchange(merge.base, nullptr));
    if (!publish) return true;
    ActivityEventList previous = std::exchange(backtestEvents_, pendingBase_);
    if (waitingBatches_.empty())
        pendingBase_.reset();
    else
        scheduleBacktestPublish();
    Q_EMIT backtestEventsChanged();
    freeElsewhere(std::move(previous));
    return true;
}

void SessionActivityStore::settleBackgroundMerge() {
    if (const std::shared_ptr<BackgroundMerge> merge = merging_)
        adoptBackgroundMerge(*merge, false);
}

void SessionActivityStore::publishPending() {
    publishTimer_.cancel();
    publishScheduled_ = false;
    if (!pendingBase_) return;
    ActivityEventList previous = std::exchange(backtestEvents_, materializePending());
    pendingBase_.reset();
    Q_EMIT backtestEventsChanged();
    freeElsewhere(std::move(previous));
}

void SessionActivityStore::flushPendingBacktestPublish() {
    platform::runOnMainSync([this] { publishPending(); });
}

void SessionActivityStore::dropPending() {
    publishTimer_.cancel();
    publishScheduled_ = false;
    merging_.reset();  // its result is dropped when it arrives
    freeElsewhere(std::exchange(pendingBase_, nullptr));
    freeElsewhere(std::exchange(waitingBatches_, {}));
    waitingEventCount_ = 0;
}

void SessionActivityStore::setBacktestList(ActivityEventList list,
                                           std::optional<double> startedAt) {
    index_.clear();
    // A list from outside is indexed when something is first merged into it.
    indexedList_ = list->empty() ? list : nullptr;
    dropPending();
    ActivityEventList previous = std::exchange(backtestEvents_, std::move(list));
    backtestSessionStartedAt_ = startedAt;
    Q_EMIT backtestEventsChanged();
    Q_EMIT backtestSessionStartedAtChanged();
    clearEquityCurveCache();
    freeElsewhere(std::move(previous));
}

void SessionActivityStore::resetBacktest() {
    std::function<void()> clearRegistry;
    {
        std::lock_guard lock(hooksMutex_);
        clearRegistry = clearPositionRegistry_;
    }
    if (clearRegistry) clearRegistry();
    emptyAllLanes();
    // On the main thread the new run starts at once, so a card starting its backtest right
    // after the reset holds the new run, not the one whose list is about to be emptied.
    const bool onMain = platform::isMainThread();
    if (onMain) startNewRun();
    QPointer<SessionActivityStore> self(this);
    postToMain([self, onMain] {
        if (!self) return;
        if (!onMain) self->startNewRun();
        self->setBacktestList(emptyList(), self->now());
    });
}

void SessionActivityStore::startNewRun() {
    auto run = std::make_shared<BacktestRunEvents>();
    run->events = emptyList();
    // The run before keeps its final list; the new one follows the next publication.
    run_ = std::move(run);
}

void SessionActivityStore::replaceBacktestEvents(std::vector<TradeActivityEvent> events) {
    ActivityEventList list =
        std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
    if (platform::isMainThread()) {
        setBacktestList(std::move(list), now());
        return;
    }
    QPointer<SessionActivityStore> self(this);
    postToMain([self, list = std::move(list)]() mutable {
        if (self) self->setBacktestList(std::move(list), self->now());
    });
}

void SessionActivityStore::restoreBacktestSnapshot(BacktestActivitySnapshot snapshot) {
    emptyAllLanes();
    platform::runOnMainSync([&] {
        // The restored list belongs to the run it was taken from, which keeps it as is.
        startNewRun();
        setBacktestList(snapshot.events ? snapshot.events : emptyList(), snapshot.sessionStartedAt);
    });
}

// ---- Live file ----------------------------------------------------------------------------

std::optional<std::filesystem::path> SessionActivityStore::activityFolderURL() const {
    return platform::applicationSubfolder(kFolderName);
}

std::optional<std::filesystem::path> SessionActivityStore::liveActivityFileURL() const {
    const auto folder = activityFolderURL();
    if (!folder) return std::nullopt;
    return *folder / liveActivityFileName(defaults());
}

void SessionActivityStore::removeLegacyBacktestFile() {
    const auto folder = activityFolderURL();
    if (!folder) return;
    std::error_code ignored;
    std::filesystem::remove(*folder / kLegacyBacktestFileName, ignored);
}

void SessionActivityStore::loadLiveActivity() {
    const auto path = liveActivityFileURL();
    if (!path) return;
    // Start-up reads it on the main thread: only a regular file of bounded size is opened.
    constexpr std::string_view consequence = "; the live activity starts empty";
    auto read = platform::readOutsideFile(*path, kMaximumLiveFileBytes, "The live activity file",
                                          consequence);
    liveFileSetAside_ = std::move(read.setAside);
    if (!read.text) return;
    auto snapshot = decodeLiveActivity(*read.text);
    if (!snapshot) {
        // Kept for the user under a name that says why, as a damaged settings file is, so that
        // clearing the live history cannot write over it and no later launch meets it again.
        const auto aside = platform::setFileAside(*path, "corrupt");
        if (!aside) {
            platform::writeConsoleLine("⚠️ The live activity file " + path->string() +
                                       " is damaged and cannot be set aside (" +
                                       std::strerror(errno) + ")" + std::string(consequence) +
                                       "\n");
            return;
        }
        liveFileSetAside_ = platform::SetAsideFile{*path, *aside, "is damaged"};
        platform::writeConsoleLine("⚠️ The live activity file " + path->string() +
                                   " is damaged: set aside as " + aside->filename().string() +
                                   std::string(consequence) + "\n");
        return;
    }
    ActivityEventList events =
        std::make_shared<const std::vector<TradeActivityEvent>>(std::move(snapshot->events));
    QPointer<SessionActivityStore> self(this);
    postToMain([self, events = std::move(events), savedAt = snapshot->savedAt]() mutable {
        if (!self) return;
        self->liveEvents_ = std::move(events);
        self->liveSavedAt_ = savedAt;
        Q_EMIT self->liveEventsChanged();
        Q_EMIT self->liveSavedAtChanged();
    });
}

void SessionActivityStore::clearLive() {
    QPointer<SessionActivityStore> self(this);
    postToMain([self] {
        if (!self) return;
        self->liveEvents_ = emptyList();
        self->liveSavedAt_.reset();
        Q_EMIT self->liveEventsChanged();
        Q_EMIT self->liveSavedAtChanged();
        self->persistLiveActivity();
    });
}

void SessionActivityStore::persistLiveActivity() {
    const double savedAt = now();
    const ActivityEventList events = liveEvents_;
    const auto path = liveActivityFileURL();
    QPointer<SessionActivityStore> self(this);
    queue_.async([self, savedAt, events, path] {
        const auto bytes = encodeLiveActivity(savedAt, *events);
        if (!bytes) return;  // nothing is written and the save time stays as it is
        std::string error = "there is no application folder";
        if (!path || !platform::writeFileAtomically(*path, *bytes, &error)) {
            platform::consoleLog("❌ Could not save the live activity file:", error);
            return;
        }
        // The save time is shown only for a file that was written.
        postToMain([self, savedAt] {
            if (!self) return;
            self->liveSavedAt_ = savedAt;
            Q_EMIT self->liveSavedAtChanged();
        });
    });
}

void SessionActivityStore::waitForLiveWrites() {
    queue_.sync([] {});
}

}  // namespace quillex::session
