/*
 * Derives both now() and monotonicNow() from one elapsed time, which advance() moves and
 * sleepFor() moves through it. scheduleOnMain() stores work with a due time on that same scale,
 * and advance() takes out due timers and runs them. One mutex guards the state but is released
 * while a timer's work runs, so the work can call back into the clock.
 */
#include "support/fakes/FakeClock.h"

#include <algorithm>

namespace quillex::platform {

FakeClock::FakeClock(WallTime start) : start_(start) {}

WallTime FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return start_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

std::chrono::steady_clock::time_point FakeClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
}

void FakeClock::sleepFor(Duration d) {
    {
        // The inner scope ends the lock before advance(), which takes the same non-recursive
        // mutex.
        std::lock_guard lock(mutex_);
        sleeps_.push_back(d);
    }
    advance(d);
}

std::vector<Duration> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

TimerHandle FakeClock::scheduleOnMain(Duration delay, std::function<void()> work) {
    auto cancelled = std::make_shared<bool>(false);
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero. Even then the work waits for the next advance(), for which
    // advance(0) is enough.
    timers_.push_back(
        {elapsed_ + std::max(delay, Duration(0)), seq_++, std::move(work), cancelled});
    return TimerHandle(cancelled);
}

void FakeClock::advance(Duration d) {
    Duration target;
    {
        std::lock_guard lock(mutex_);
        target = elapsed_ + d;
    }
    // Fire due timers one at a time so a timer may schedule another within the same advance.
    for (;;) {
        Timer next;
        {
            std::lock_guard lock(mutex_);
            auto it = std::min_element(timers_.begin(), timers_.end(),
                                       [](const Timer& a, const Timer& b) {
                                           // Timers due at the same moment run in the order they
                                           // were scheduled.
                                           return a.due != b.due ? a.due < b.due : a.seq < b.seq;
                                       });
            if (it == timers_.end() || it->due > target) {
                elapsed_ = target;
                return;
            }
            next = std::move(*it);
            timers_.erase(it);
            // Time moves to the due time before the work runs, so the work reads that moment from
            // now(). With timers due at 3 and 5, advance(4) from 0 runs the first at 3, stops at 4
            // and keeps the second.
            elapsed_ = std::max(elapsed_, next.due);
        }
        if (!*next.cancelled) next.work();
    }
}

void FakeClock::setNow(WallTime t) {
    std::lock_guard lock(mutex_);
    // Shifts the start so that now() gives t, leaving elapsed_ alone: monotonicNow() and pending
    // timers are unaffected. With 30 s elapsed, setting 2000 s makes the start 1970 s.
    start_ = t - std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

std::size_t FakeClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    // A cancelled timer stays in the list until it falls due, so it has to be left out of the
    // count here.
    return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(),
                                                  [](const Timer& t) { return !*t.cancelled; }));
}

}  // namespace quillex::platform
