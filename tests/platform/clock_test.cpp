// The fake clock: timers fire in due order on advance, cancelled ones never; sleeps are recorded.
// Waits that a cancellation ends early.
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Cancellation.h"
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

TEST(Clock, ACancelledWaitEndsAtOnceOnTheSystemClockAndAdvancesAFakeOne) {
    // A real wait of a minute ends as soon as another thread raises the cancellation.
    Cancellation cancellation;
    Clock& system = Clock::shared();
    const auto start = std::chrono::steady_clock::now();
    std::thread raiser([&] {
        std::this_thread::sleep_for(50ms);  // the wait must be under way first
        cancellation.cancel();
    });
    EXPECT_TRUE(system.sleepUnlessCancelled(60s, cancellation));
    raiser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the wait ignored the cancel";
    // Raised before: no wait at all.
    EXPECT_TRUE(system.sleepUnlessCancelled(60s, cancellation));

    // A fake clock advances the whole wait, recorded as one sleep, as sleepFor does.
    FakeClock fake;
    Cancellation idle;
    EXPECT_FALSE(fake.sleepUnlessCancelled(1500ms, idle));
    EXPECT_EQ(fake.sleeps(), (std::vector<Duration>{1500ms}));
    EXPECT_TRUE(fake.sleepUnlessCancelled(3s, cancellation));
    EXPECT_EQ(fake.sleeps().size(), 1u);
}
