#pragma once
// The real clock: the system and steady clocks, thread sleeps, and Qt timers on the main
// thread. Clock::shared() is this clock unless a test installed another.
#include <chrono>
#include <functional>

#include "platform/Clock.h"

namespace quillex::platform {

class SystemClock final : public Clock {
public:
    WallTime now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    void sleepFor(Duration d) override;
    bool sleepUnlessCancelled(Duration d, Cancellation& cancellation) override;
    TimerHandle scheduleOnMain(Duration delay, std::function<void()> work) override;
};

}  // namespace quillex::platform
