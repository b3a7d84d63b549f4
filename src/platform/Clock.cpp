/*
 * Picks the process-wide clock, falling back to the system clock while none is installed, and
 * supplies the default cancellable sleep.
 */
#include "platform/Clock.h"

#include <atomic>

#include "platform/Cancellation.h"
#include "platform/SystemClock.h"

namespace quillex::platform {
namespace {
SystemClock gSystemClock;
std::atomic<Clock*> gShared{nullptr};
}  // namespace

Clock& Clock::shared() {
    Clock* c = gShared.load(std::memory_order_acquire);
    return c != nullptr ? *c : gSystemClock;
}

// Looks at the signal just before and after sleepFor; ending the wait early is left to an
// override.
bool Clock::sleepUnlessCancelled(Duration d, Cancellation& cancellation) {
    if (cancellation.isCancelled()) return true;
    sleepFor(d);
    return cancellation.isCancelled();
}

void Clock::setShared(Clock* clock) {
    gShared.store(clock, std::memory_order_release);
}

}  // namespace quillex::platform
