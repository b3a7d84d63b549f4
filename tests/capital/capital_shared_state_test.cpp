// The process-wide position registry and prepared-curve cache under concurrent use: four
// threads read and write while a fifth clears. Run under ThreadSanitizer
// (scripts/test_tsan.sh) to prove the locking; the checks here catch torn or lost values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capital/ActivityStoreClearHooks.h"
#include "capital/BacktestPositionRegistry.h"
#include "capital/PreparedEquityCurve.h"
#include "platform/DefaultsStore.h"
#include "session/SessionActivityStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

using namespace quillex;
using namespace quillex::capital;

namespace {
// Four threads with 2000 rounds give many chances to overlap; no check depends on a particular
// interleaving.
constexpr int kWorkers = 4;
constexpr int kRounds = 2000;
}  // namespace

TEST(CapitalSharedState, RegistryUsedFromFourThreadsWhileAFifthEmptiesIt) {
    BacktestPositionRegistry registry;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread clearer([&] {
        while (!stop.load()) registry.removeAll();
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                // Threads 0 and 2 share one set of 50 keys and threads 1 and 3 the other, so two
                // writers compete for each key. In 2000 rounds a thread writes each of its keys 40
                // times.
                const auto key =
                    positionRegistryKey("AAPL", "5m", signals::Pattern::seven, w % 2 == 0, i % 50);
                // The price differs by thread while the ratios stay fixed, so a mix shows: thread
                // 0 writes 100, 1000, 500 and thread 2 writes 102, 1020, 510, and a 100 beside
                // 1020 fails the check. An absent entry is fine, as the clearer may just have
                // removed it.
                const double price = 100 + w;
                registry.put(key, {price, price * 10, price * 5});
                // Any entry seen under a key was written whole by one of the threads.
                if (auto entry = registry.entry(key))
                    if (entry->exposure != entry->entryPrice * 10 ||
                        entry->notional != entry->entryPrice * 5)
                        ++torn;
            }
        });
    // The workers end before stop is set, so the clearer runs against them throughout. It must be
    // joined too, since destroying a joinable thread ends the process.
    for (auto& t : workers) t.join();
    stop = true;
    clearer.join();
    EXPECT_EQ(torn.load(), 0);
    registry.put("K", {1, 2, 3});
    EXPECT_EQ(registry.entry("K"), (BacktestPositionRegistry::Entry{1, 2, 3}));
}

// A run log values the positions as they were when it was asked for: later puts, emptying and
// a restore leave a snapshot as it was taken, also while other threads go on writing.
TEST(CapitalSharedState, ASnapshotStaysAsTakenWhileTheRegistryChanges) {
    BacktestPositionRegistry registry;
    registry.put("A", {1, 2, 3});
    const auto first = registry.snapshot();
    registry.put("B", {4, 5, 6});
    // Takes A and B out and leaves the registry empty, so the second snapshot holds C alone.
    auto kept = registry.takeAll();  // a run's start keeps its predecessor's positions
    registry.put("C", {7, 8, 9});
    const auto second = registry.snapshot();
    // Replaces the contents instead of merging: C, put in since the take, must be gone afterwards.
    registry.restoreAll(kept);  // and a cancel brings them back
    registry.put("D", {1, 1, 1});
    EXPECT_EQ(*first, (BacktestPositionRegistry::Entries{{"A", {1, 2, 3}}}));
    EXPECT_EQ(*second, (BacktestPositionRegistry::Entries{{"C", {7, 8, 9}}}));
    // Checked after D was put into the restored registry, so a container still shared with it
    // would show three entries.
    EXPECT_EQ(kept->size(), 2u);
    EXPECT_TRUE(registry.entry("A") && registry.entry("B") && registry.entry("D"));
    EXPECT_FALSE(registry.entry("C"));

    std::atomic<bool> stop{false};
    std::atomic<int> moved{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto snapshot = registry.snapshot();
            // Copies the contents, gives the other threads a chance to run and compares the same
            // snapshot again. A difference means that a writer reached into it.
            const auto before = *snapshot;
            std::this_thread::yield();
            if (*snapshot != before) ++moved;
        }
    });
    std::thread clearer([&] {
        while (!stop.load()) registry.removeAll();
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // The numbers don't overlap between threads (thread 3, round 5 gives 6005), so each
            // put adds a new key and the registry grows between clearings instead of overwriting a
            // few entries.
            for (int i = 0; i < kRounds; ++i)
                registry.put(positionRegistryKey("AAPL", "5m", signals::Pattern::seven, true,
                                                 w * kRounds + i),
                             {1, 2, 3});
        });
    for (auto& t : workers) t.join();
    stop = true;
    reader.join();
    clearer.join();
    EXPECT_EQ(moved.load(), 0);
}

TEST(CapitalSharedState, CurveCacheUsedFromFourThreadsWhileAFifthClearsIt) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread clearer([&] {
        while (!stop.load()) preparedEquityCurveCacheClear();
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string key = "curve-" + std::to_string(i % 20);
                PreparedEquityCurve curve;
                // Depends on the key alone, so whichever thread stored the curve that is found,
                // its count must fit the key. The eight points show whether the list came through
                // complete.
                curve.closedTradeCount = i % 20;
                curve.allPoints.assign(8, signals::EquityCurvePoint::make(w, i));
                preparedEquityCurveCacheStore(key, std::move(curve));
                // Finding nothing is no error here, because the clearer may have come between the
                // store and the look-up.
                if (auto found = preparedEquityCurveCacheLookup(key))
                    if (found->closedTradeCount != i % 20 || found->allPoints.size() != 8) ++wrong;
            }
        });
    for (auto& t : workers) t.join();
    stop = true;
    clearer.join();
    EXPECT_EQ(wrong.load(), 0);
    preparedEquityCurveCacheClear();
    EXPECT_FALSE(preparedEquityCurveCacheLookup("curve-1"));
}

TEST(CapitalSharedState, CurveCacheKeepsTheMostRecentlyUsedCurvesOnly) {
    // The cache is shared by the process, and curves left by another test would upset the count up
    // to its capacity.
    preparedEquityCurveCacheClear();
    const auto keyOf = [](std::size_t i) { return "curve-" + std::to_string(i); };
    // Fills the cache exactly, so nothing has been pushed out yet and curve 0 is the least
    // recently used.
    for (std::size_t i = 0; i < kPreparedEquityCurveCacheCapacity; ++i)
        preparedEquityCurveCacheStore(keyOf(i), PreparedEquityCurve{});
    // A look-up and a replacement count as uses: curves 0 and 1 outlive curves 2 and 3.
    ASSERT_TRUE(preparedEquityCurveCacheLookup(keyOf(0)));
    PreparedEquityCurve replacement;
    // Tells the replacement from the default curve stored under this key before.
    replacement.closedTradeCount = 7;
    preparedEquityCurveCacheStore(keyOf(1), replacement);
    // After the two uses above, curves 2 and 3 are the oldest, and each new key pushes out one of
    // them.
    preparedEquityCurveCacheStore("new-a", PreparedEquityCurve{});
    preparedEquityCurveCacheStore("new-b", PreparedEquityCurve{});
    EXPECT_FALSE(preparedEquityCurveCacheLookup(keyOf(2)));
    EXPECT_FALSE(preparedEquityCurveCacheLookup(keyOf(3)));
    EXPECT_TRUE(preparedEquityCurveCacheLookup(keyOf(0)));
    ASSERT_TRUE(preparedEquityCurveCacheLookup(keyOf(1)));
    EXPECT_EQ(preparedEquityCurveCacheLookup(keyOf(1))->closedTradeCount, 7);
    // The remaining curves must still be there, so two insertions removed two curves and no more.
    for (std::size_t i = 4; i < kPreparedEquityCurveCacheCapacity; ++i)
        EXPECT_TRUE(preparedEquityCurveCacheLookup(keyOf(i))) << i;
    EXPECT_TRUE(preparedEquityCurveCacheLookup("new-b"));
    preparedEquityCurveCacheClear();
}

TEST(CapitalSharedState, TheActivityStoreResetEmptiesRegistryAndCurveCache) {
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore defaults{std::filesystem::path{}};
    platform::FakeClock clock{platform::WallTime(std::chrono::seconds(1'700'000'000))};
    session::SessionActivityStore store{{&clock, &defaults}};
    // The hooks must be in place before the reset, as they link the store to the registry and the
    // cache.
    installActivityStoreClearHooks(store);
    // Uses the shared registry, not a local one as in the tests above, because that is what the
    // hooks empty.
    BacktestPositionRegistry::shared().put("AAPL|5m|7|long|600", {100, 1000, 1000});
    preparedEquityCurveCacheStore("backtest", PreparedEquityCurve{});
    store.resetBacktest();
    // Checked without waiting: the registry must be empty by the time the reset returns.
    EXPECT_FALSE(BacktestPositionRegistry::shared().entry("AAPL|5m|7|long|600"));
    // The cache is cleared on the main thread once the list has been emptied.
    EXPECT_TRUE(
        quillex::testing::waitUntil([] { return !preparedEquityCurveCacheLookup("backtest"); }));
    // Waits while the store, its clock and the temporary home still exist.
    store.waitForLiveWrites();
}
