// The activity pane's snapshot: when refreshes start (spacing while Run All is busy, forced
// ones, the unchanged check, hiding), in which order results apply, the work on the utility
// pool outliving its controller, and the summary shown before the first snapshot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "activity/ActivitySnapshotController.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/SessionActivityStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

namespace quillex::activity {
namespace {

using namespace std::chrono_literals;
using session::ActivityEventList;
using session::TradeActivityEvent;

ActivityEventList eventList(std::uint64_t firstId, std::size_t count, std::size_t closes = 0) {
    std::vector<TradeActivityEvent> events(count);
    for (std::size_t i = 0; i < count; ++i) {
        TradeActivityEvent& e = events[i];
        e.id = platform::Uuid{0, firstId + i};
        e.time = 1'700'000'000.0 + static_cast<double>(i) * 60;
        e.symbol = "AAPL";
        e.granularity = "5m";
        if (i < closes) {
            e.kind = TradeActivityEvent::Kind::closed;
            e.profit = 10;
            e.isWin = true;
        }
    }
    return std::make_shared<const std::vector<TradeActivityEvent>>(std::move(events));
}

void drainMain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
}

class SnapshotControllerTest : public ::testing::Test {
protected:
    platform::FakeClock clock;
    ActivityEventList events = eventList(1, 3);
    double unrealized = 0;
    // Open positions in the book: the listed card's unrealized figure, and a card of another run.
    session::ExposureLineList bookLines() const {
        auto lines = std::make_shared<std::vector<session::ExposureLine>>();
        lines->push_back({"AAPL_5m", "AAPL", "5m", 1000, 2, unrealized});
        lines->push_back({"MSFT_15m", "MSFT", "15m", 5000, 4, -900});
        return lines;
    }
    // The manual executor's queue: kComputationParts jobs per computation, in start order.
    std::vector<std::function<void()>> jobs;
    static constexpr std::size_t kParts = ActivitySnapshotController::kComputationParts;

    std::size_t computationsWaiting() const { return jobs.size() / kParts; }
    std::unique_ptr<ActivitySnapshotController> controller;

    void SetUp() override {
        ActivitySnapshotController::Sources s;
        s.events = [this] { return events; };
        s.eventCount = [this] { return events->size(); };
        s.exposureLines = [this] { return bookLines(); };
        s.clock = &clock;
        s.executor = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        controller = std::make_unique<ActivitySnapshotController>(std::move(s));
        controller->publishedCountChanged(events->size());
    }

    // Runs the parts of the computation at index (0 = oldest waiting), last part first, and
    // applies its result.
    void finish(std::size_t index = 0) {
        const auto first = jobs.begin() + static_cast<std::ptrdiff_t>(index * kParts);
        std::vector<std::function<void()>> parts(std::make_move_iterator(first),
                                                 std::make_move_iterator(first + kParts));
        jobs.erase(first, first + kParts);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) (*it)();
        drainMain();
    }
    void finishAll() {
        while (!jobs.empty()) finish();
    }

    void setBusy(bool busy) {
        RunAllPaneInputs in = controller->runAllInputs();
        in.isRunning = busy;
        controller->setRunAllInputs(in);
    }

    // Appears busy with the first snapshot applied at the clock's current time.
    void appearWithSnapshot(bool busy) {
        setBusy(busy);
        controller->appear();
        finishAll();
        ASSERT_EQ(controller->generation(), 1u);
    }

    void grow(std::size_t by = 1) {
        events = eventList(1, events->size() + by);
        controller->publishedCountChanged(events->size());
    }
};

TEST_F(SnapshotControllerTest, BusyChangesWaitForTheSpacingAfterTheLastSnapshot) {
    appearWithSnapshot(true);
    const auto appliedAt = controller->lastSnapshotAt();
    clock.advance(1s);
    grow();
    EXPECT_TRUE(controller->pendingSnapshotRefresh());
    EXPECT_EQ(controller->computationsStarted(), 1u);
    clock.advance(1499ms);
    EXPECT_EQ(controller->computationsStarted(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    EXPECT_FALSE(controller->pendingSnapshotRefresh());
    EXPECT_EQ(controller->lastSnapshotAt(), appliedAt);  // until it applies
    finishAll();
    EXPECT_EQ(controller->displayEvents()->size(), 4u);
}

TEST_F(SnapshotControllerTest, BusyChangesHalfASecondApartStartOneRefresh) {
    appearWithSnapshot(true);
    for (int i = 0; i < 4; ++i) {
        clock.advance(500ms);
        grow();
    }
    EXPECT_EQ(controller->computationsStarted(), 1u);
    clock.advance(499ms);  // 2.499 s after the snapshot
    EXPECT_EQ(controller->computationsStarted(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    clock.advance(10s);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    // Progress counts the same as events while busy.
    RunAllPaneInputs in = controller->runAllInputs();
    in.completedCount += 1;
    finishAll();
    grow();
    controller->setRunAllInputs(in);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    clock.advance(2500ms);
    EXPECT_EQ(controller->computationsStarted(), 3u);
}

TEST_F(SnapshotControllerTest, ABusyChangeWhileALongComputationRunsWaitsFromItsStart) {
    appearWithSnapshot(true);
    clock.advance(3s);
    grow();  // 3 s after the last snapshot: starts at once
    EXPECT_EQ(computationsWaiting(), 1u);
    clock.advance(1s);  // still computing
    grow();
    EXPECT_EQ(controller->computationsStarted(), 2u);
    clock.advance(1499ms);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(controller->computationsStarted(), 3u);
}

TEST_F(SnapshotControllerTest, IdleChangesRefreshAtOnce) {
    appearWithSnapshot(false);
    grow();
    EXPECT_EQ(controller->computationsStarted(), 2u);
    EXPECT_TRUE(controller->isRefreshingSnapshot());
    finishAll();
    grow();
    EXPECT_EQ(controller->computationsStarted(), 3u);
    // Progress while idle does nothing.
    RunAllPaneInputs in = controller->runAllInputs();
    in.completedCount = 7;
    controller->setRunAllInputs(in);
    EXPECT_EQ(controller->computationsStarted(), 3u);
}

TEST_F(SnapshotControllerTest, TheUnchangedCheckLooksAtTheCountAndTheLastId) {
    appearWithSnapshot(false);
    const auto appliedAt = controller->lastSnapshotAt();
    clock.advance(5s);
    controller->refreshSnapshot(false);
    EXPECT_EQ(controller->computationsStarted(), 1u);
    EXPECT_FALSE(controller->isRefreshingSnapshot());
    EXPECT_EQ(controller->lastSnapshotAt(), appliedAt);

    // The final capped list of the same size: another last id.
    events = eventList(100, 3);
    controller->refreshSnapshot(false);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    finishAll();
    EXPECT_EQ(controller->displayEvents(), events);
}

TEST_F(SnapshotControllerTest, TheEndOfRunAllOrOfPassTwoForcesARefresh) {
    appearWithSnapshot(true);
    setBusy(false);  // unchanged events, still refreshed
    EXPECT_EQ(controller->computationsStarted(), 2u);
    finishAll();

    RunAllPaneInputs in;
    in.isRunning = true;
    in.usingCapitalCapPass = true;
    in.capitalEnforcementPass = true;
    controller->setRunAllInputs(in);
    EXPECT_EQ(controller->computationsStarted(), 2u);
    in.capitalEnforcementPass = false;  // pass 2 over while the run goes on
    controller->setRunAllInputs(in);
    EXPECT_EQ(controller->computationsStarted(), 3u);
}

TEST_F(SnapshotControllerTest, RefreshNowWhileComputingStartsASecondComputation) {
    appearWithSnapshot(false);
    grow();
    ASSERT_EQ(computationsWaiting(), 1u);
    controller->refreshSnapshot(true);
    EXPECT_EQ(computationsWaiting(), 2u);
    finishAll();
    EXPECT_EQ(controller->generation(), 3u);
    EXPECT_FALSE(controller->isRefreshingSnapshot());
}

TEST_F(SnapshotControllerTest, HidingCancelsTheWaitingDeferralAndIgnoresTriggers) {
    appearWithSnapshot(true);
    clock.advance(1s);
    grow();
    ASSERT_TRUE(controller->hasWaitingDeferral());
    controller->disappear();
    clock.advance(5s);
    grow();
    setBusy(false);
    EXPECT_EQ(controller->computationsStarted(), 1u);
    controller->appear();
    EXPECT_EQ(controller->computationsStarted(), 2u);
}

TEST_F(SnapshotControllerTest, AnOlderResultNeverReplacesANewerSnapshot) {
    controller->appear();  // computation 1: three events
    events = eventList(1, 5);
    controller->refreshSnapshot(true);  // computation 2: five events
    ASSERT_EQ(computationsWaiting(), 2u);

    // 1 held while 2 applies: 2 stays and the flag clears.
    finish(1);
    EXPECT_EQ(controller->displayEvents()->size(), 5u);
    EXPECT_FALSE(controller->isRefreshingSnapshot());
    finish(0);
    EXPECT_EQ(controller->displayEvents()->size(), 5u);
    EXPECT_EQ(controller->generation(), 1u);

    // 1 first: it applies, and the flag stays on until 2 applies.
    events = eventList(1, 6);
    controller->refreshSnapshot(true);
    events = eventList(1, 7);
    controller->refreshSnapshot(true);
    finish(0);
    EXPECT_EQ(controller->displayEvents()->size(), 6u);
    EXPECT_TRUE(controller->isRefreshingSnapshot());
    finish(0);
    EXPECT_EQ(controller->displayEvents()->size(), 7u);
    EXPECT_FALSE(controller->isRefreshingSnapshot());
    EXPECT_EQ(controller->generation(), 3u);
}

TEST_F(SnapshotControllerTest, SummariesComeFromTheSnapshotWithTheLiveUnrealizedFigure) {
    events = eventList(1, 10, 4);
    unrealized = 25;
    controller->appear();
    finishAll();
    ASSERT_TRUE(controller->cachedSummary());
    EXPECT_EQ(controller->cachedSummary()->closedTrades, 4);
    EXPECT_EQ(controller->activitySummary()->unrealizedPnL, 25);
    EXPECT_EQ(controller->runExposure(), (RunExposure{25, 2}));
    ASSERT_EQ(controller->cachedTimeframeSummaries()->size(), 1u);
    unrealized = -7;
    EXPECT_EQ(controller->activitySummary()->unrealizedPnL, -7);
    EXPECT_EQ(controller->activitySummary()->closedTrades, 4);
    // The book's line of a card without events in the list belongs to another run.
    std::vector<TradeActivityEvent> other(*eventList(1, 10, 4));
    for (auto& e : other) e.symbol = "MSFT";  // MSFT 5m: the book's MSFT line is 15m
    events = std::make_shared<const std::vector<TradeActivityEvent>>(std::move(other));
    controller->refreshSnapshot(true);
    finishAll();
    EXPECT_EQ(controller->runExposure(), (RunExposure{}));
    EXPECT_EQ(controller->activitySummary()->unrealizedPnL, 0);
}

TEST_F(SnapshotControllerTest, BeforeTheFirstSnapshotTheSummaryIsComputedAtOnceForSmallLists) {
    events = eventList(1, 10, 2);
    unrealized = 3;
    auto summary = controller->activitySummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->closedTrades, 2);
    EXPECT_EQ(summary->unrealizedPnL, 3);
    unrealized = 4;
    EXPECT_EQ(controller->activitySummary()->unrealizedPnL, 4);
    EXPECT_EQ(controller->runExposure(), (RunExposure{4, 2}));
    events = eventList(1, ActivitySnapshotController::kImmediateSummaryLimit + 1);
    EXPECT_FALSE(controller->activitySummary());
    EXPECT_EQ(controller->runExposure(), (RunExposure{}));
}

// Over the real store: while Run All holds events back, they are counted at once but read only
// once the store has merged them (on its worker), never merged on the main thread for a
// snapshot; the unrealized figure is the book's.
TEST(SnapshotControllerStoreTest, TakesTheWaitingListBeforeThePublishedOne) {
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    platform::FakeClock clock;
    session::SessionActivityStore store{
        {&clock, &defaults, [](std::function<void()> merge) { merge(); }}};
    session::CapitalTimelineStore timeline{&clock};
    session::DeployedCapitalStore deployed{&timeline};
    bool runAll = false;
    store.setRunAllRunningPredicate([&] { return runAll; });
    drainMain();
    auto flush = [&](std::uint64_t firstId, std::size_t count) {
        auto lane = store.openIngestLane(0);
        const ActivityEventList list = eventList(firstId, count);
        for (const auto& e : *list)
            store.appendEvent(e, session::ActivityMode::backtest, lane.get());
        store.flushIngestLane(*lane);
    };
    const auto sources = ActivitySnapshotController::storeSources(store, deployed);
    flush(1, 4);
    EXPECT_EQ(sources.eventCount(), 4u);
    EXPECT_EQ(sources.events(), store.backtestEvents());
    runAll = true;
    flush(10, 3);
    EXPECT_EQ(store.backtestEvents()->size(), 4u);
    EXPECT_EQ(sources.eventCount(), 7u);
    EXPECT_EQ(sources.events()->size(), 4u);
    clock.advance(std::chrono::milliseconds(2500));  // the throttled publication
    drainMain();
    EXPECT_EQ(store.backtestEvents()->size(), 7u);
    EXPECT_EQ(sources.events(), store.backtestEvents());
    deployed.updateCardLine("AAPL", "5m", 1000, 1, -12.5);
    drainMain();
    ASSERT_EQ(sources.exposureLines()->size(), 1u);
    EXPECT_EQ(sources.exposureLines()->front().unrealizedPnL, -12.5);
}

// On the utility pool: the result applies on the main thread, and a controller deleted while
// its work runs gets no callback.
TEST(SnapshotControllerPoolTest, WorkRunsOnThePoolAndAControllerDeletedMidWorkGetsNoCallback) {
    const ActivityEventList events = eventList(1, 50'000, 20'000);
    std::atomic<int> finished{0};
    std::atomic<int> offMain{0};
    auto make = [&] {
        ActivitySnapshotController::Sources s;
        s.events = [&] { return events; };
        s.eventCount = [&] { return events->size(); };

        s.executor = [&](std::function<void()> job) {
            platform::GlobalQueue::utility().async([&, job = std::move(job)] {
                if (!platform::isMainThread()) ++offMain;
                job();
                ++finished;
            });
        };
        return s;
    };
    {
        auto kept = std::make_unique<ActivitySnapshotController>(make());
        bool appliedOnMain = false;
        QObject::connect(kept.get(), &ActivitySnapshotController::snapshotApplied,
                         [&] { appliedOnMain = platform::isMainThread(); });
        kept->appear();
        ASSERT_TRUE(testing::waitUntil([&] { return kept->generation() == 1; }, 10'000));
        EXPECT_TRUE(appliedOnMain);
        EXPECT_EQ(kept->cachedSummary()->closedTrades, 20'000);
    }
    for (int i = 0; i < 4; ++i) {
        auto gone = std::make_unique<ActivitySnapshotController>(make());
        gone->appear();
        gone.reset();  // its result finds no controller
    }
    const int jobsRun = 5 * ActivitySnapshotController::kComputationParts;
    ASSERT_TRUE(testing::waitUntil([&] { return finished.load() == jobsRun; }, 10'000));
    drainMain();
    EXPECT_EQ(offMain.load(), jobsRun);
}

}  // namespace
}  // namespace quillex::activity
