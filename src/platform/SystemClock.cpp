/*
 * Reads the standard clocks, blocks the calling thread for sleeps, and runs delayed work from a
 * single-shot Qt timer. scheduleOnMain posts first, so the timer starts on the main thread, and
 * shares a flag with the handle it returns.
 */
#include "platform/SystemClock.h"

#include <QTimer>
#include <algorithm>
#include <thread>

#include "platform/Cancellation.h"
#include "platform/MainThread.h"

namespace quillex::platform {

WallTime SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

void SystemClock::sleepFor(Duration d) {
    std::this_thread::sleep_for(d);
}

bool SystemClock::sleepUnlessCancelled(Duration d, Cancellation& cancellation) {
    return cancellation.waitFor(d);
}

TimerHandle SystemClock::scheduleOnMain(Duration delay, std::function<void()> work) {
    auto cancelled = std::make_shared<bool>(false);
    // Rounding up keeps the timer from being asked for less than the delay: 1.2 ms becomes 2.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    postToMain([cancelled, ms, work = std::move(work)]() mutable {
        QTimer::singleShot(static_cast<int>(std::min<long long>(ms, INT32_MAX)),
                           [cancelled, work = std::move(work)] {
                               if (!*cancelled) work();
                           });
    });
    return TimerHandle(cancelled);
}

}  // namespace quillex::platform
