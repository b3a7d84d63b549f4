// The fake clock: timers fire in due order on advance, cancelled ones never; sleeps are recorded.
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fakes/FakeClock.h"

using namespace quillex::platform;
using namespace std::chrono_literals;

TEST(FakeClock, AdvanceFiresDueTimersInOrderAndMovesTime) {
    FakeClock clock;
    const auto start = clock.now();
    std::vector<int> fired;
    clock.scheduleOnMain(350ms, [&] { fired.push_back(2); });
    clock.scheduleOnMain(100ms, [&] {
        fired.push_back(1);
        // A timer may schedule another that falls inside the same advance.
        clock.scheduleOnMain(100ms, [&] { fired.push_back(11); });
    });
    auto cancelled = clock.scheduleOnMain(200ms, [&] { fired.push_back(99); });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());

    clock.advance(349ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 11}));
    clock.advance(1ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 11, 2}));
    EXPECT_EQ(clock.now() - start, 350ms);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(FakeClock, SleepAdvancesWithoutWaiting) {
    FakeClock clock;
    const auto start = clock.monotonicNow();
    clock.sleepFor(21600s);
    clock.sleepFor(350ms);
    EXPECT_EQ(clock.monotonicNow() - start, 21600s + 350ms);
    EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{21600s, 350ms}));
}

TEST(Clock, SharedCanBeReplacedAndRestored) {
    FakeClock fake(WallTime(std::chrono::seconds(1000)));
    Clock::setShared(&fake);
    EXPECT_EQ(Clock::shared().now(), WallTime(std::chrono::seconds(1000)));
    Clock::setShared(nullptr);
    EXPECT_GT(Clock::shared().now(), WallTime(std::chrono::seconds(1'600'000'000)));
}
