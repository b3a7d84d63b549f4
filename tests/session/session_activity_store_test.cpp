// The activity store's backtest list on a real event loop with a fake clock: buffering while a
// replay runs, merging, the 2.5 s publication during Run All, reset, replace and restore, the
// order of the hooks, and a flush from a worker that waits for the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/SessionActivityStore.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::session;
using namespace std::chrono_literals;
using quillex::platform::DefaultsStore;
using quillex::platform::FakeClock;
using quillex::platform::Uuid;
using quillex::platform::WallTime;
using quillex::signals::Pattern;

namespace {

constexpr double kStart = 1'700'000'000;  // the fake clock's start

// The number goes in the low half of the UUID, which is the half that ids() reads back. Events
// with the same number count as the same event, whatever their times.
TradeActivityEvent event(std::uint64_t id, double time, std::string symbol = "AAPL",
                         std::string granularity = "5m") {
    TradeActivityEvent e;
    e.id = Uuid{0, id};
    e.time = time;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.pattern = Pattern::hammer;
    return e;
}

// The id numbers of a list, in list order.
std::vector<std::uint64_t> ids(const std::vector<TradeActivityEvent>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& e : list) out.push_back(e.id.low);
    return out;
}
// A null list reads as empty here, so this cannot tell "nothing waits" from "an empty list waits".
// Tests that care compare pendingBacktestEvents() with nullptr directly.
std::vector<std::uint64_t> ids(const ActivityEventList& list) {
    return list ? ids(*list) : std::vector<std::uint64_t>{};
}

// Runs only what is already queued and does not wait for a worker, so a worker must be joined or
// its job run first.
void drainMain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
}

// While the flag is up, appended backtest events are buffered instead of listed. The destructor
// also lowers it when a failed ASSERT leaves a test early. Do not nest two of these: the inner one
// would lower the flag for the outer one.
struct ReplayFlag {
    ReplayFlag() { quillex::platform::cardReplayActive = true; }
    ~ReplayFlag() { quillex::platform::cardReplayActive = false; }
};

class SessionActivityStoreTest : public ::testing::Test {
protected:
    quillex::testing::ScopedXdgHome home;
    DefaultsStore defaults{std::filesystem::path{}};
    FakeClock clock{WallTime(std::chrono::seconds(static_cast<std::int64_t>(kStart)))};
    // Declared after the clock and the defaults because it is given their addresses: members are
    // built in this order and destroyed in reverse.
    SessionActivityStore store{{&clock, &defaults}};
    bool running = false;

    void SetUp() override {
        // The constructor leaves its load of the live file to a later turn. Running it now keeps
        // it out of the turns that the tests count on.
        drainMain();
        // The predicate reads the member at each call, so a test can begin or end Run All by
        // setting running.
        store.setRunAllRunningPredicate([this] { return running; });
    }

    // Buffers the events as a replay would and flushes them.
    void replay(std::vector<TradeActivityEvent> events) {
        ReplayFlag flag;
        for (auto& e : events) store.appendEvent(std::move(e), ActivityMode::backtest);
        store.flushBacktestIngestBuffer();
    }
};

}  // namespace

TEST_F(SessionActivityStoreTest, AReplayBuffersOneCopyAndPublishesNothingUntilItsFlush) {
    // Counts publications, not events: a flush that adds several events must still send the signal
    // once.
    QSignalSpy published(&store, &SessionActivityStore::backtestEventsChanged);
    {
        ReplayFlag flag;
        store.appendEvent(event(1, 100), ActivityMode::backtest);
        store.appendEvent(event(1, 100), ActivityMode::backtest);
        // Recorded after event 1 but with the earlier time, 50 against 100. The buffer therefore
        // shows 1, 2 in recording order, and the published list shows 2, 1 in time order.
        store.recordBacktestTrade(
            {Uuid{0, 2}, true, 50, Pattern::hammer, "AAPL", false, std::nullopt, "long"}, "5m",
            std::nullopt);
    }
    drainMain();
    EXPECT_EQ(ids(store.bufferedBacktestEvents("AAPL", "5m")), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(store.backtestEvents()->empty());

    store.flushBacktestIngestBuffer();
    // No drain comes between the flush and this check: on the main thread a flush outside Run All
    // publishes before it returns.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_TRUE(store.bufferedBacktestEvents("AAPL", "5m").empty());
}

TEST_F(SessionActivityStoreTest, AnEmptyFlushChangesNothing) {
    for (bool runAll : {false, true}) {
        SCOPED_TRACE(runAll ? "Run All" : "single card");
        running = runAll;
        replay({event(1, 100)});
        // Keeps the list pointers, so the checks below demand the very same list objects and not
        // merely equal contents. An empty flush must not even make a copy.
        const auto published = store.backtestEvents();
        const auto pending = store.pendingBacktestEvents();
        QSignalSpy spy(&store, &SessionActivityStore::backtestEventsChanged);
        store.flushBacktestIngestBuffer();
        EXPECT_EQ(store.backtestEvents(), published);
        EXPECT_EQ(store.pendingBacktestEvents(), pending);
        EXPECT_EQ(spy.count(), 0);
        store.flushPendingBacktestPublish();
    }
}

TEST_F(SessionActivityStoreTest, MergesByTimeDropsKnownIdsAndPutsTheListFirstOnTies) {
    replay({event(1, 10), event(2, 30)});
    // Out of order, with a copy of event 1 and a tie with it.
    replay({event(3, 20), event(1, 5), event(4, 10)});
    // The list holds 1 at 10 and 2 at 30. From the batch the known id 1 is dropped, leaving 4 at
    // 10 and 3 at 20 after sorting. The tie at 10 goes to the event already listed, giving 1, 4,
    // 3, 2.
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{1, 4, 3, 2}));
    // The first copy of an id wins: the later one with time 5 changes neither the event nor its
    // place.
    EXPECT_EQ(store.backtestEvents()->front().time, 10);
}

TEST_F(SessionActivityStoreTest, DuringRunAllFlushesArePublishedTogetherAfterTwoAndAHalfSeconds) {
    running = true;
    for (bool flushEarly : {false, true}) {
        SCOPED_TRACE(flushEarly ? "flushPendingBacktestPublish at 2 s" : "timer");
        // The second round uses the same ids, which would all be dropped as known if the list were
        // not emptied. The reset takes effect on a later turn, hence the drain.
        store.resetBacktest();
        drainMain();
        QSignalSpy spy(&store, &SessionActivityStore::backtestEventsChanged);
        replay({event(1, 300), event(2, 100)});
        clock.advance(1s);
        // Comes one second into the wait and must not restart it. The deadline stays 2.5 s after
        // the first flush: 1 s, 1 s, 499 ms and the last 1 ms.
        replay({event(3, 200), event(2, 100), event(4, 100)});
        // The count needs no merge: the known id 2 is already dropped from the batch.
        EXPECT_EQ(store.pendingBacktestEventCount(), 4u);
        EXPECT_EQ(ids(store.pendingBacktestEvents()), (std::vector<std::uint64_t>{2, 4, 3, 1}));
        // Reading the pending list has merged the batches by now, and the count must come out the
        // same either way.
        EXPECT_EQ(store.pendingBacktestEventCount(), 4u);
        clock.advance(1s);
        EXPECT_TRUE(store.backtestEvents()->empty());
        EXPECT_EQ(spy.count(), 0);
        if (flushEarly) {
            store.flushPendingBacktestPublish();
            // An early publication also has to cancel the timer, or it would fire later with
            // nothing left to publish.
            EXPECT_EQ(clock.pendingTimers(), 0u);
        } else {
            clock.advance(499ms);
            EXPECT_TRUE(store.backtestEvents()->empty());
            clock.advance(1ms);
        }
        EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{2, 4, 3, 1}));
        EXPECT_EQ(store.pendingBacktestEvents(), nullptr);
        EXPECT_EQ(store.pendingBacktestEventCount(), std::nullopt);
        EXPECT_EQ(spy.count(), 1);
        clock.advance(5s);
        store.flushPendingBacktestPublish();  // nothing waits: nothing changes
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(SessionActivityStoreTest, AFlushAfterRunAllMergesIntoTheWaitingListAndPublishesAtOnce) {
    running = true;
    replay({event(1, 100)});
    running = false;
    // With Run All over, this flush does not wait. It takes the batch still waiting along, so
    // event 2 at 50 lands before event 1 at 100, and the timer is cancelled because its work is
    // done.
    replay({event(2, 50)});
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(store.pendingBacktestEvents(), nullptr);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The timer's merge copies the whole list, so it runs on a worker: the list is published when
// the result comes back; batches flushed meanwhile wait for the next publication, and their
// ids are still checked against the batches being merged.
TEST_F(SessionActivityStoreTest, TheThrottledMergeRunsOffTheMainThreadAndIsAdoptedOnReturn) {
    std::vector<std::function<void()>> jobs;
    SessionActivityStore::Environment environment{&clock, &defaults};
    // Stores the merge job instead of running it, which lets the test hold the store between the
    // start of a merge and its return.
    environment.mergeExecutor = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    SessionActivityStore background{environment};
    background.setRunAllRunningPredicate([this] { return running; });
    running = true;
    auto flush = [&](std::vector<TradeActivityEvent> events) {
        ReplayFlag flag;
        for (auto& e : events) background.appendEvent(std::move(e), ActivityMode::backtest);
        background.flushBacktestIngestBuffer();
    };
    auto runJobs = [&] {
        // The vector is emptied before the jobs run, so a job that queues another one cannot
        // disturb this loop. The drain afterwards lets the main thread take over the result.
        for (auto& job : std::exchange(jobs, {})) job();
        drainMain();
    };
    QSignalSpy spy(&background, &SessionActivityStore::backtestEventsChanged);

    flush({event(1, 300), event(2, 100)});
    clock.advance(2500ms);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(background.backtestEvents()->empty());
    flush({event(3, 200), event(2, 100)});  // 2 is in the batch being merged: dropped
    // Ids 1 and 2 are in the batch being merged and 3 is waiting. The repeated 2 is not counted
    // again.
    EXPECT_EQ(background.pendingBacktestEventCount(), 3u);
    // Unlike pendingBacktestEvents(), this read does not wait for the merge; it gives what has
    // been merged up to now.
    EXPECT_TRUE(background.backtestEventsMergedSoFar()->empty());
    runJobs();
    EXPECT_EQ(ids(background.backtestEvents()), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(background.backtestEventsMergedSoFar(), background.backtestEvents());
    EXPECT_EQ(spy.count(), 1);
    // Counts the two published events together with event 3, which still waits for its turn.
    EXPECT_EQ(background.pendingBacktestEventCount(), 3u);

    // The next publication takes what waited; a read on the main thread while the worker
    // merges waits for it and merges the rest itself.
    clock.advance(2500ms);
    ASSERT_EQ(jobs.size(), 1u);
    flush({event(4, 50)});
    // Runs the stored merge on a real second thread, so that the read on the next line can overlap
    // with it.
    std::thread worker(std::exchange(jobs, {}).front());
    // The read gives everything in time order, 4 at 50, 2 at 100, 3 at 200 and 1 at 300, but it
    // publishes nothing: the public list still shows 2, 1 below.
    EXPECT_EQ(ids(background.pendingBacktestEvents()), (std::vector<std::uint64_t>{4, 2, 3, 1}));
    worker.join();
    drainMain();  // the worker's own hand-over finds its merge already taken
    EXPECT_EQ(ids(background.backtestEvents()), (std::vector<std::uint64_t>{2, 1}));
    background.flushPendingBacktestPublish();
    EXPECT_EQ(ids(background.backtestEvents()), (std::vector<std::uint64_t>{4, 2, 3, 1}));
    EXPECT_EQ(background.pendingBacktestEventCount(), std::nullopt);

    // A reset while the worker merges drops its result.
    flush({event(5, 10)});
    clock.advance(2500ms);
    ASSERT_EQ(jobs.size(), 1u);
    // The drain carries out the reset while the job is still unrun. When the job then finishes,
    // its result belongs to the list from before the reset and must not bring those events back.
    background.resetBacktest();
    drainMain();
    runJobs();
    EXPECT_TRUE(background.backtestEvents()->empty());
    EXPECT_EQ(background.pendingBacktestEventCount(), std::nullopt);
}

TEST_F(SessionActivityStoreTest, ResetIsSeenOnTheNextMainThreadTurnOnly) {
    replay({event(1, 100)});
    clock.advance(10s);
    const auto before = store.backtestEvents();
    store.resetBacktest();
    // Until the main thread's next turn, readers keep the same list object and the old session
    // start.
    EXPECT_EQ(store.backtestEvents(), before);
    EXPECT_EQ(store.backtestSessionStartedAt(), std::nullopt);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(store.backtestEvents()->empty());
    EXPECT_EQ(store.backtestSessionStartedAt(), kStart + 10);
}

TEST_F(SessionActivityStoreTest, ReplaceKeepsTheBufferAndRestorePutsTheSnapshotBack) {
    {
        ReplayFlag flag;
        store.appendEvent(event(9, 150), ActivityMode::backtest);
    }
    clock.advance(20s);
    // The events go in with times 300 and 100 and stay in that order: a replacement is not sorted.
    store.replaceBacktestEvents({event(1, 300), event(2, 100)});  // published as given
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(store.backtestSessionStartedAt(), kStart + 20);
    EXPECT_EQ(ids(store.bufferedBacktestEvents("AAPL", "5m")), (std::vector<std::uint64_t>{9}));
    store.flushBacktestIngestBuffer();
    // The next merge puts the whole list in order, the unsorted replacement included: 2 at 100, 9
    // at 150, 1 at 300.
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{2, 9, 1}));

    const SessionActivityStore::BacktestActivitySnapshot snapshot{store.backtestEvents(),
                                                                  std::nullopt};
    {
        ReplayFlag flag;
        store.appendEvent(event(7, 10), ActivityMode::backtest);
    }
    replay({event(8, 5)});
    store.restoreBacktestSnapshot(snapshot);
    // The same list object comes back, so events 7 and 8, added after the snapshot was taken, are
    // gone.
    EXPECT_EQ(store.backtestEvents(), snapshot.events);
    // The snapshot's empty start time replaces the one set by the replacement. It is restored as
    // it is and not filled in from the clock.
    EXPECT_EQ(store.backtestSessionStartedAt(), std::nullopt);
    EXPECT_TRUE(store.bufferedBacktestEvents("AAPL", "5m").empty());
}

TEST_F(SessionActivityStoreTest, LanesBufferWithoutTheReplayFlagAndFlushInJobOrder) {
    // Opened in reverse on purpose: the order of the lanes follows the job number, not the order
    // of opening.
    auto second = store.openIngestLane(1);
    auto first = store.openIngestLane(0);
    // A job number has one lane while it is open; asking again returns that lane and not a second
    // one.
    EXPECT_EQ(store.openIngestLane(1), second);
    {
        ReplayFlag flag;
        store.appendEvent(event(1, 100), ActivityMode::backtest);  // the shared lane
    }
    store.appendEvent(event(2, 50), ActivityMode::backtest, second.get());
    store.appendEvent(event(3, 50), ActivityMode::backtest, first.get());
    store.appendEvent(event(4, 200), ActivityMode::backtest, first.get());
    store.appendEvent(event(3, 60), ActivityMode::backtest, second.get());  // another lane's id
    drainMain();
    EXPECT_TRUE(store.backtestEvents()->empty());
    // Shared lane first (1), then job 0 (3, 4), then job 1 (2, 3). Event 3 shows up twice because
    // an append does not look into other lanes; the repeat is dropped only by the merge.
    EXPECT_EQ(ids(store.bufferedBacktestEvents("AAPL", "5m")),
              (std::vector<std::uint64_t>{1, 3, 4, 2, 3}));

    // Shared lane, then the lanes in job order, merged as one batch: each part is in order,
    // the whole is not; event 3 is kept once, from the first lane.
    store.flushBacktestIngestBuffer();
    // Sorted by time: 3 and 2 both at 50, 1 at 100, 4 at 200. The tie follows the batch order, job
    // 0 before job 1, and the later copy of 3 at 60 is dropped.
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{3, 2, 1, 4}));

    // Flushed and closed: what comes later with the lane is an ordinary append.
    store.appendEvent(event(5, 10), ActivityMode::backtest, second.get());
    // The flush above has already closed this lane, so flushing it again has no effect on either
    // append around it.
    store.flushIngestLane(*second);
    store.appendEvent(event(6, 20), ActivityMode::backtest, second.get());
    EXPECT_EQ(ids(store.bufferedBacktestEvents("AAPL", "5m")), (std::vector<std::uint64_t>{}));
    drainMain();
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{5, 6, 3, 2, 1, 4}));
}

TEST_F(SessionActivityStoreTest, BufferedEventsMatchSymbolAndTimeframeExactly) {
    ReplayFlag flag;
    store.appendEvent(event(1, 1, "AAPL", "5m"), ActivityMode::backtest);
    store.appendEvent(event(2, 2, "aapl", "5m"), ActivityMode::backtest);
    store.appendEvent(event(3, 3, "AAPL", "5M"), ActivityMode::backtest);
    store.appendEvent(event(4, 4, "AAPL", "5m"), ActivityMode::backtest);
    EXPECT_EQ(ids(store.bufferedBacktestEvents("AAPL", "5m")), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_TRUE(store.bufferedBacktestEvents("MSFT", "5m").empty());
}

TEST_F(SessionActivityStoreTest, EventsOutsideAReplayAreInsertedOnTheMainThread) {
    replay({event(1, 100), event(2, 200)});
    store.appendEvent(event(3, 100), ActivityMode::backtest);
    store.appendEvent(event(2, 50), ActivityMode::backtest);  // already listed
    store.appendEvent(event(4, 150), ActivityMode::live);
    store.appendEvent(event(5, 120), ActivityMode::live);
    // Without the replay flag an append is only queued for the main thread, so nothing is visible
    // before the drain.
    EXPECT_EQ(store.backtestEvents()->size(), 2u);
    drainMain();
    // Event 3 ties with event 1 at 100 and goes after it. The second event 2, at 50, is dropped by
    // its id, and the live events never reach this list.
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{1, 3, 2}));
    EXPECT_EQ(ids(store.liveEvents()), (std::vector<std::uint64_t>{5, 4}));
}

TEST_F(SessionActivityStoreTest, ResetClearsTheRegistryFirstAndTheCurveCacheAfterTheList) {
    std::vector<std::string> calls;
    // The count in the text proves the order: event 2 is still buffered when the registry is
    // cleared. The call back into the store would deadlock if a lane lock were held.
    store.setPositionRegistryClearHook([&] {
        // Runs on the caller's thread before the lanes are emptied, holding no lane lock.
        calls.push_back("registry, buffered " +
                        std::to_string(store.bufferedBacktestEvents("AAPL", "5m").size()));
    });
    store.setEquityCurveCacheClearHook([&] {
        calls.push_back(std::string("curve cache, ") +
                        (quillex::platform::isMainThread() ? "main" : "worker") + ", listed " +
                        std::to_string(store.backtestEvents()->size()) +
                        (store.backtestSessionStartedAt() ? ", started" : ""));
    });
    replay({event(1, 100)});
    {
        ReplayFlag flag;
        store.appendEvent(event(2, 200), ActivityMode::backtest);
    }
    // Resetting from a worker separates the two steps: the registry hook and the emptying of the
    // lanes are done by the time of the join, while the list and the curve cache wait for the main
    // thread.
    std::thread worker([&] { store.resetBacktest(); });
    worker.join();
    EXPECT_TRUE(store.bufferedBacktestEvents("AAPL", "5m").empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"registry, buffered 1"}));
    drainMain();
    EXPECT_EQ(calls, (std::vector<std::string>{"registry, buffered 1",
                                               "curve cache, main, listed 0, started"}));

    calls.clear();
    store.replaceBacktestEvents({event(3, 1)});
    // A snapshot without a list restores as an empty list, so the hook can still ask for its size.
    // Replace and restore call only the curve cache hook, and they do so at once, with no drain.
    store.restoreBacktestSnapshot({nullptr, std::nullopt});
    EXPECT_EQ(calls, (std::vector<std::string>{"curve cache, main, listed 1, started",
                                               "curve cache, main, listed 0"}));
}

TEST_F(SessionActivityStoreTest, AFlushFromAWorkerWaitsForTheMainThreadMerge) {
    {
        ReplayFlag flag;
        store.appendEvent(event(1, 100), ActivityMode::backtest);
    }
    // Atomic because the worker sets it while the main thread's loop and the slot below read it.
    std::atomic<bool> flushReturned{false};
    bool mergedOnMain = false;
    bool workerStillWaiting = false;
    // Connected without a context object, so the slot runs on the thread that sends the signal and
    // can report which one that is.
    QObject::connect(&store, &SessionActivityStore::backtestEventsChanged, [&] {
        mergedOnMain = quillex::platform::isMainThread();
        workerStillWaiting = !flushReturned.load();
    });
    // The main thread must keep handling events until the flush returns. Joining right away would
    // deadlock, since the worker waits for a merge that only the main thread can run.
    std::thread worker([&] {
        store.flushBacktestIngestBuffer();
        flushReturned = true;
    });
    while (!flushReturned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(mergedOnMain);
    EXPECT_TRUE(workerStillWaiting);
    EXPECT_EQ(ids(store.backtestEvents()), (std::vector<std::uint64_t>{1}));
}
