#pragma once
// A clock for tests: time moves only when advance() or sleepFor() is called; due timers then
// run on the calling thread in due order.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace quillex::platform {

class FakeClock final : public Clock {
public:
    explicit FakeClock(WallTime start = WallTime(std::chrono::seconds(1'700'000'000)));
    WallTime now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    void sleepFor(Duration d) override;
    TimerHandle scheduleOnMain(Duration delay, std::function<void()> work) override;

    void advance(Duration d);
    void setNow(WallTime t);
    std::size_t pendingTimers() const;
    // Total time passed to sleepFor, and each call's length, for pacing checks.
    std::vector<Duration> sleeps() const;

private:
    struct Timer {
        Duration due;
        unsigned long long seq;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    mutable std::mutex mutex_;
    WallTime start_;
    Duration elapsed_{0};
    unsigned long long seq_ = 0;
    std::vector<Timer> timers_;
    std::vector<Duration> sleeps_;
};

}  // namespace quillex::platform
