/*
 * Runs the refresh callback at once or through a single timer, depending on how long ago
 * lastRefresh_ was; request, the timer and flush all end in run, which moves that time on.
 */
#include "widgets/RefreshCoalescer.h"

#include <utility>

namespace quillex::widgets {

RefreshCoalescer::RefreshCoalescer(std::function<void()> refresh, platform::Clock* clock,
                                   platform::Duration interval)
    : refresh_(std::move(refresh)), clock_(clock), interval_(interval) {}

RefreshCoalescer::~RefreshCoalescer() {
    trailing_.cancel();
}

platform::Clock& RefreshCoalescer::clock() const {
    return clock_ != nullptr ? *clock_ : platform::Clock::shared();
}

void RefreshCoalescer::request() {
    if (trailing_.isActive()) return;  // the trailing refresh will show this change too
    const auto now = clock().monotonicNow();
    if (!lastRefresh_ || now - *lastRefresh_ >= interval_) {
        run();
        return;
    }
    // With a 100 ms interval and the last refresh 30 ms ago, the wait is 70 ms.
    const platform::Duration wait = *lastRefresh_ + interval_ - now;
    trailing_ = clock().scheduleOnMain(wait, [this] {
        trailing_ = {};
        run();
    });
}

void RefreshCoalescer::flush() {
    if (!trailing_.isActive()) return;
    trailing_.cancel();
    trailing_ = {};
    run();
}

void RefreshCoalescer::run() {
    // Noted before the callback runs, so a request made from inside it is measured against this
    // refresh and waits instead of recursing.
    lastRefresh_ = clock().monotonicNow();
    ++refreshCount_;
    if (refresh_) refresh_();
}

}  // namespace quillex::widgets
