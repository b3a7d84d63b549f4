#pragma once
// Folds bursts of change notifications into few refreshes: the first change refreshes at once,
// later ones inside the interval fold into one trailing refresh at the interval's end, so a
// view redraws at most once per interval (10 times a second by default) and always ends on
// the latest state. Timers run on the injected Clock (a FakeClock in tests).
//
// Main thread only. Destroying the coalescer cancels a pending refresh.
#include <chrono>
#include <functional>
#include <optional>

#include "platform/Clock.h"

namespace quillex::widgets {

class RefreshCoalescer {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{100};

    // clock null: the process-wide clock at each use.
    explicit RefreshCoalescer(std::function<void()> refresh, platform::Clock* clock = nullptr,
                              platform::Duration interval = kDefaultInterval);
    ~RefreshCoalescer();
    RefreshCoalescer(const RefreshCoalescer&) = delete;
    RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

    // Something changed: refresh now, or once at the end of the running interval.
    void request();
    // Runs a pending trailing refresh now (nothing when none waits).
    void flush();
    bool pending() const { return trailing_.isActive(); }
    int refreshCount() const { return refreshCount_; }

private:
    platform::Clock& clock() const;
    void run();

    std::function<void()> refresh_;
    platform::Clock* clock_;
    platform::Duration interval_;
    std::optional<std::chrono::steady_clock::time_point> lastRefresh_;
    platform::TimerHandle trailing_;
    int refreshCount_ = 0;
};

}  // namespace quillex::widgets
