// The candle-boundary timer on a fake clock: first firing at the boundary plus the offset,
// whole intervals after it, one fetch per slot, stop and restart; and the price text.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>

#include "marketdata/RepeatingCandleTimerManager.h"
#include "platform/LocalCalendar.h"
#include "platform/MainThread.h"
#include "platform/NewYorkTime.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::marketdata;
using namespace std::chrono_literals;
using quillex::platform::FakeClock;
using quillex::platform::WallTime;

namespace {

// A wall time on the system clock (the tests run with TZ=America/Los_Angeles).
WallTime localWallTime(int h, int m, int s) {
    const std::int64_t local =
        quillex::platform::daysFromCivil(2024, 3, 12) * 86400 + h * 3600 + m * 60 + s;
    return WallTime(
        std::chrono::seconds(quillex::platform::LocalCalendar::fromLocalSeconds(local)));
}

struct Fixture {
    explicit Fixture(WallTime start) : clock(start), manager(&clock) {}
    FakeClock clock;
    RepeatingCandleTimerManager manager;
    std::atomic<int> fetches{0};
    // Moves the fake time and lets the fetch queue run what fired.
    int advance(std::chrono::nanoseconds d) {
        clock.advance(d);
        manager.fetchQueue().sync([] {});
        return fetches.load();
    }
};

}  // namespace

TEST(RepeatingCandleTimerManager, FiresAfterEachBoundaryByTheOffset) {
    Fixture f(localWallTime(10, 7, 20));
    f.manager.start(15, -3.13, [&] { ++f.fetches; });
    // 10:15:03.13 is 463.13 s away.
    EXPECT_EQ(f.advance(463130ms - 1ms), 0);
    EXPECT_EQ(f.advance(1ms), 1);
    EXPECT_EQ(f.manager.lastFetchedSlot(),
              static_cast<std::int64_t>(
                  std::chrono::duration<double>(f.clock.now().time_since_epoch()).count() / 900));
    EXPECT_EQ(f.advance(900s - 1ms), 1);
    EXPECT_EQ(f.advance(1ms), 2);
    for (int k = 3; k <= 5; ++k) EXPECT_EQ(f.advance(900s), k);
    f.manager.stop();
    EXPECT_FALSE(f.manager.lastFetchedSlot());
    EXPECT_EQ(f.advance(3600s), 5);
    EXPECT_EQ(f.clock.pendingTimers(), 0u);
}

TEST(RepeatingCandleTimerManager, OnABoundaryTheNextOneIsAWholeIntervalAhead) {
    struct Case {
        WallTime start;
        int minutes;
        double offset;
        std::chrono::milliseconds firstFire;  // from the start
    };
    const Case cases[] = {
        {localWallTime(10, 15, 30), 15, -3.13, 14min + 33s + 130ms},  // 10:30:03.13
        {localWallTime(10, 15, 0), 15, 0, 15min},                     // exactly on :15 → :30
        {localWallTime(10, 59, 59), 5, 2, 1ms},  // 11:00 − 2 s is past: at once
        {localWallTime(10, 2, 0), 7, 0, 5min},   // 7 does not divide 60: 10:07
    };
    for (const auto& c : cases) {
        Fixture f(c.start);
        f.manager.start(c.minutes, c.offset, [&] { ++f.fetches; });
        if (c.firstFire > 1ms) {
            EXPECT_EQ(f.advance(c.firstFire - 1ms), 0);
        }
        EXPECT_EQ(f.advance(c.firstFire > 1ms ? 1ms : 0ms), 1);
        f.manager.stop();
    }
}

TEST(RepeatingCandleTimerManager, OneFetchPerSlotAndARestartFetchesAgain) {
    Fixture f(localWallTime(10, 0, 10));
    int calls = 0;
    const auto onFetch = [&] { ++calls; };
    f.manager.onFetchTick(5, onFetch);
    f.manager.onFetchTick(5, onFetch);  // drift: same slot
    EXPECT_EQ(calls, 1);
    f.clock.advance(300s);
    f.manager.onFetchTick(5, onFetch);
    EXPECT_EQ(calls, 2);
    f.manager.stop();  // forgets the slot
    f.manager.onFetchTick(5, onFetch);
    EXPECT_EQ(calls, 3);

    // stop also cancels the price timer the card engine installed.
    bool priceTick = false;
    f.manager.setPriceTimer(f.clock.scheduleOnMain(1s, [&] { priceTick = true; }));
    f.manager.stop();
    f.clock.advance(2s);
    EXPECT_FALSE(priceTick);
    EXPECT_FALSE(f.manager.hasPriceTimer());
}

TEST(RepeatingCandleTimerManager, AGoneManagerFiresNothing) {
    FakeClock clock(localWallTime(10, 7, 0));
    std::atomic<int> fetches{0};
    {
        RepeatingCandleTimerManager manager(&clock);
        manager.start(1, 0, [&] { ++fetches; });
    }
    clock.advance(10min);
    EXPECT_EQ(fetches.load(), 0);
}

TEST(RequestPriceText, FormatsOnTheMainThread) {
    std::vector<std::string> texts;
    const auto sink = [&](const std::string& t) {
        EXPECT_TRUE(quillex::platform::isMainThread());
        texts.push_back(t);
    };
    requestPriceText([](const PriceCompletion& done) { done(187.456); }, [] { return 2; }, sink);
    requestPriceText([](const PriceCompletion& done) { done(std::nullopt); }, [] { return 2; },
                     sink);
    requestPriceText(
        [](const PriceCompletion& done) { std::thread([done] { done(3.5); }).detach(); },
        [] { return 0; }, sink);
    EXPECT_TRUE(texts.empty());  // handed over asynchronously
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.size() == 3; }, 5000));
    EXPECT_EQ(texts[0], "187.46");
    EXPECT_EQ(texts[1], "0.00");
    EXPECT_EQ(texts[2], "4");
}
