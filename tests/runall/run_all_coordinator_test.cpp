// The coordinator's saved-run test, its derived progress figures and captions in every state,
// and the card counters with the keep-awake rule.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <thread>

#include "CoordinatorFixture.h"
#include "capital/BacktestSummary.h"
#include "support/WaitUntil.h"

using namespace quillex;
using namespace quillex::runall;
using settings::BacktestCompoundingPeriod;
using Prior = BacktestRunAllCoordinator::PriorRunAllSnapshot;

namespace {

// Each case changes an empty snapshot in one respect, so every kind of result is shown to count
// without help from another. For the P/L the sign does not matter but the size does: 0.01 and
// -0.01 count, 0.004 does not.
TEST(PriorRunAllSnapshot, EachResultAloneCounts) {
    using Card = engine::BotStarter::CardBacktestSnapshot;
    struct Case {
        const char* name;
        std::function<void(Prior&)> set;
        bool expected;
    };
    const Case cases[] = {
        {"empty", [](Prior&) {}, false},
        {"card without summary",
         [](Prior& p) {
             // A card that is listed but has a null summary holds no result; the length of the
             // card list alone must not decide.
             p.cardSummaries = std::make_shared<std::vector<Card>>(
                 std::vector<Card>{{"AAPL", "5m", nullptr, {}, {}, 0, nullptr}});
         },
         false},
        {"card summary",
         [](Prior& p) {
             Card card{"AAPL", "5m", nullptr, {}, {}, 0, nullptr};
             card.summary = std::make_shared<capital::BacktestSummary>();
             p.cardSummaries = std::make_shared<std::vector<Card>>(std::vector<Card>{card});
         },
         true},
        {"P/L 0.01", [](Prior& p) { p.totalNetPnL = 0.01; }, true},
        {"P/L -0.01", [](Prior& p) { p.totalNetPnL = -0.01; }, true},
        {"P/L 0.004", [](Prior& p) { p.totalNetPnL = 0.004; }, false},
        {"empty event list",
         [](Prior& p) {
             // The pointer is set but the list is empty, so the test must look at the size and not
             // only for null.
             p.activity.events = std::make_shared<std::vector<session::TradeActivityEvent>>();
         },
         false},
        {"one activity event",
         [](Prior& p) {
             // One default-made event is enough, since only the number of events matters.
             p.activity.events = std::make_shared<std::vector<session::TradeActivityEvent>>(1);
         },
         true},
        {"one card timeline",
         [](Prior& p) {
             // The timeline itself is empty; its presence in the list is what counts.
             p.timeline.cardTimelines = std::make_shared<std::vector<session::CardTimelinePtr>>(
                 1, std::make_shared<session::CardCapitalTimeline>());
         },
         true},
        {"portfolio peak", [](Prior& p) { p.timeline.portfolioPeak = 1; }, true},
        {"card count", [](Prior& p) { p.timeline.cardCount = 1; }, true},
        {"compounding without steps",
         [](Prior& p) { p.compoundingSnapshot = capital::BacktestCompoundingSnapshot{}; }, false},
        {"compounding step",
         [](Prior& p) {
             // A snapshot alone is no result, as the row before shows; it needs at least one step.
             p.compoundingSnapshot = capital::BacktestCompoundingSnapshot{};
             p.compoundingSnapshot->compoundStepCount = 1;
         },
         true},
        // Totals other than the P/L are no results of their own.
        {"counts only",
         [](Prior& p) {
             p.completedCount = 3;
             p.totalCount = 3;
             p.hasStarted = true;
             p.statusMessage = "Done";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new snapshot for each case keeps one setter's change out of the next.
        Prior prior;
        c.set(prior);
        EXPECT_EQ(prior.hasResults(), c.expected);
    }
}

using RunAllCoordinator = CoordinatorFixture;

// The state is decided in order: not running wins over everything, then a run without the cap
// pass, then pass 1 or pass 2 by the enforcement flag. So "idle after a two-pass run" shows 4/4 as
// 1 and not the 0.5 left from pass 2.
TEST_F(RunAllCoordinator, DerivedProgressInEveryState) {
    // Which of the two settings is on. It changes the wording of pass 1 and pass 2, but not the
    // fractions.
    enum Caps { limitOnly, compoundingOnly, both };
    struct Case {
        const char* name;
        bool running, capPass, enforcement;
        Caps caps;
        int completed, total;
        double pass2Fraction;
        std::string pass2Detail;
        // Outside pass 2 this is completed over total, 3 of 4 giving 0.75. A total of 0 gives 0,
        // even with 5 completed, so nothing is divided by zero.
        double fraction;
        // Empty when idle and also in a single pass until the first card is done; pass 1 already
        // shows its line at 0/4.
        std::optional<std::string> line;
        double displayed;
        std::string caption;
    };
    const Case cases[] = {
        {"idle", false, false, false, limitOnly, 3, 4, 0, "", 0.75, {}, 100, "Total backtest P/L"},
        {"idle, no jobs",
         false,
         false,
         false,
         limitOnly,
         5,
         0,
         0,
         "",
         0,
         {},
         100,
         "Total backtest P/L"},
        {"idle after a two-pass run",
         false,
         true,
         true,
         both,
         4,
         4,
         0.5,
         "",
         1,
         {},
         100,
         "Total backtest P/L"},
        {"single pass, none done",
         true,
         false,
         false,
         limitOnly,
         0,
         4,
         0,
         "",
         0,
         {},
         100,
         "Running total P/L"},
        {"single pass", true, false, false, limitOnly, 2, 4, 0, "", 0.5, "2/4 cards", 100,
         "Running total P/L"},
        {"pass 1, cap on", true, true, false, limitOnly, 1, 4, 0.9, "x", 0.25,
         "Pass 1/2 · 1/4 cards mapped", 40, "Preview P/L (mapping · uncapped)"},
        {"pass 1, cap and compounding", true, true, false, both, 0, 4, 0, "", 0,
         "Pass 1/2 · 0/4 cards mapped", 40, "Preview P/L (mapping · uncapped)"},
        {"pass 1, compounding only", true, true, false, compoundingOnly, 3, 4, 0, "", 0.75,
         "Mapping 3/4 · uncapped preview", 40, "Preview P/L (mapping · uncapped)"},
        {"pass 2, no detail yet, capped", true, true, true, limitOnly, 4, 4, 0.6, "", 0.6,
         "Pass 2/2 · starting…", 100, "Total backtest P/L (capped)"},
        {"pass 2, detail, capped and compounded", true, true, true, both, 4, 4, 0.25,
         "Pass 2/2 · compounding 1,200/4,800 events…", 0.25,
         "Pass 2/2 · compounding 1,200/4,800 events…", 100,
         "Total backtest P/L (capped + compounded)"},
        {"pass 2, compounding only", true, true, true, compoundingOnly, 1, 0, 0.4, "", 0.4,
         "Pass 2/2 · starting…", 100, "Total backtest P/L (compounding…)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The enum becomes real settings: "both" turns the limit on and sets a monthly period, and
        // "limitOnly" turns the period off.
        settings.setCapitalLimitEnabled(c.caps != compoundingOnly);
        settings.setBacktestCompoundingPeriod(c.caps == limitOnly
                                                  ? BacktestCompoundingPeriod::off
                                                  : BacktestCompoundingPeriod::monthly);
        auto& co = *coordinator;
        // The fixture's coordinator serves all rows, so each row sets every input again and
        // nothing carries over from the one before.
        co.setIsRunning(c.running);
        co.usingCapitalCapPass = c.capPass;
        co.capitalEnforcementPass = c.enforcement;
        co.setCompletedCount(c.completed);
        co.setTotalCount(c.total);
        // Counts only in pass 2: there 0.6 is shown although 4 of 4 cards are done, while in pass
        // 1 a value of 0.9 is ignored and 1 of 4 gives 0.25.
        co.setPass2ProgressFraction(c.pass2Fraction);
        // In pass 2 this text is the progress line as it stands; an empty one gives "starting…".
        // The "x" in a pass 1 row must not appear.
        co.setPass2DetailLine(c.pass2Detail);
        // The total and the mapping pass's P/L differ, 100 and 40, so the displayed figure tells
        // which one was used. Only pass 1 shows the 40.
        co.setTotalNetPnL(100);
        co.setDiscoveryPassPnL(40);
        EXPECT_DOUBLE_EQ(co.progressFraction(), c.fraction);
        EXPECT_EQ(co.progressLine(), c.line);
        EXPECT_DOUBLE_EQ(co.displayedNetPnL(), c.displayed);
        EXPECT_EQ(co.netPnLCaption(), c.caption);
    }
}

// The machine is held awake while a Run All runs or at least one card backtest is counted. Each
// change applies the rule again and calls both hooks, keep-awake first and merges second, even if
// the outcome is the same as before.
TEST_F(RunAllCoordinator, KeepAwakeFollowsRunsAndCardBacktests) {
    QSignalSpy countSpy(coordinator.get(), &BacktestRunAllCoordinator::runningCardCountChanged);
    coordinator->cardBacktestDidStart();
    EXPECT_EQ(coordinator->runningCardCount(), 1);
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"hold backtest", "defer merges"}));

    hookCalls.clear();
    // The run overlaps the card backtest, so when the card finishes there is no moment without a
    // hold.
    coordinator->setIsRunning(true);
    coordinator->cardBacktestDidFinish();
    // Still held: the Run All runs.
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"hold backtest", "defer merges", "hold backtest",
                                                   "defer merges"}));
    hookCalls.clear();
    // The last reason to stay awake goes here, so this change releases the hold and lets merges
    // run again.
    coordinator->setIsRunning(false);
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"release backtest", "allow merges"}));

    // A finish without a start never takes the count below 0.
    coordinator->cardBacktestDidFinish();
    coordinator->cardBacktestDidFinish();
    EXPECT_EQ(coordinator->runningCardCount(), 0);
    // One signal for the start and one for the first finish; the second finish leaves the count at
    // 0 and emits none.
    EXPECT_EQ(countSpy.count(), 2);
    EXPECT_EQ(hookCalls.back(), "allow merges");
}

// Starts and finishes may be called on any thread, but the count changes on the main thread. So
// the test joins its workers and then waits for the posted work to be done.
TEST_F(RunAllCoordinator, CountersFromManyThreadsReachTheMainThread) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                coordinator->cardBacktestDidStart();
                // Any thread may read the running flag.
                (void)coordinator->isRunning();
            }
        });
    // Joined before the wait, so all 400 starts (8 threads of 50) have been made; what remains is
    // their delivery to the main thread.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(quillex::testing::waitUntil(
        [&] { return coordinator->runningCardCount() == kThreads * kCalls; }));
    EXPECT_EQ(hookCalls.front(), "hold backtest");

    // The joined thread objects are dropped so that the vector can hold the second group.
    threads.clear();
    // More finishes than starts: the count stops at 0.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // 55 finishes a thread make 440 against 400 starts, 40 more than the count can take.
            for (int i = 0; i < kCalls + 5; ++i) coordinator->cardBacktestDidFinish();
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(quillex::testing::waitUntil([&] {
        QCoreApplication::processEvents();
        // Each start and each finish makes two hook calls, also a finish at 0: 2 * (800 + 40) =
        // 1,680. The wait is on this number because the count reaches 0 after 400 finishes, with
        // 40 still to be handled.
        return hookCalls.size() == 2u * (2 * kThreads * kCalls + kThreads * 5);
    }));
    EXPECT_EQ(coordinator->runningCardCount(), 0);
    // The last pair must be the release, keep-awake before merges, whatever order the threads ran
    // in.
    EXPECT_EQ(hookCalls[hookCalls.size() - 2], "release backtest");
    EXPECT_EQ(hookCalls.back(), "allow merges");
}

TEST_F(RunAllCoordinator, PublishesACompoundingSnapshotFromAnyThread) {
    capital::BacktestCompoundingSnapshot snapshot;
    snapshot.compoundStepCount = 3;
    snapshot.finalCapitalLimitUSD = 61000;
    // The join ends the worker before the next check, so the publish call has returned and only
    // its delivery is still open.
    std::thread([&] { coordinator->publishCompoundingSnapshot(snapshot); }).join();
    EXPECT_FALSE(coordinator->lastCompoundingSnapshot().has_value());  // not yet on main
    ASSERT_TRUE(quillex::testing::waitUntil(
        [&] { return coordinator->lastCompoundingSnapshot().has_value(); }));
    EXPECT_EQ(*coordinator->lastCompoundingSnapshot(), snapshot);

    // Filled with figures first, so the reset has something to clear.
    coordinator->setPass1Stats(capital::BacktestPass1Stats{4, 3, 12.5});
    coordinator->resetPass1Stats();
    EXPECT_FALSE(coordinator->pass1Stats().has_value());
}

// The worker's call is queued for the main thread, and the coordinator is destroyed before the
// event loop runs. The queued work must then do nothing and not touch the destroyed object.
TEST_F(RunAllCoordinator, WorkPostedAfterTheCoordinatorIsGoneIsDropped) {
    std::thread([&] { coordinator->cardBacktestDidStart(); }).join();
    coordinator.reset();
    // Gives the queued work its chance to run; without this the empty hook list would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(RunAllCoordinator, TakesTheMonthsOfTheSettingsAtCreation) {
    // Nothing sets months in this test, so the value must come from the settings the fixture built
    // the coordinator with.
    EXPECT_EQ(coordinator->months, settings.backtestMonths());
}

}  // namespace
