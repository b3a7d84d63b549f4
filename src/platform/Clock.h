#pragma once
// An injectable clock: wall time, monotonic time, sleeping and main-thread timers. Code that
// waits, debounces or checks freshness takes a Clock so tests can use a fake clock and never sleep.
#include <chrono>
#include <functional>
#include <memory>

namespace quillex::platform {

using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Cancellation;

// Cancels a scheduled timer when cancel() is called; dropping the handle does not cancel.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() const {
        if (cancelled_) *cancelled_ = true;
    }
    bool isActive() const { return cancelled_ && !*cancelled_; }

private:
    std::shared_ptr<bool> cancelled_;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    // Blocks the calling (background) thread; a fake clock advances instead.
    virtual void sleepFor(Duration d) = 0;
    // Like sleepFor, but a real wait ends as soon as the cancellation is raised; true when it
    // was raised. A fake clock advances the whole time, as sleepFor does.
    virtual bool sleepUnlessCancelled(Duration d, Cancellation& cancellation);
    // Runs work once on the main thread after the delay, unless cancelled first.
    virtual TimerHandle scheduleOnMain(Duration delay, std::function<void()> work) = 0;

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& shared();
    static void setShared(Clock* clock);  // nullptr restores the system clock
};

}  // namespace quillex::platform
