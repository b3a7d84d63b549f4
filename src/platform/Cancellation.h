#pragma once
// A stop signal one thread raises for work running on others: blocking HTTP checks it while it
// transfers, and waits made through Clock::sleepUnlessCancelled end as soon as it is raised.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/Clock.h"

namespace quillex::platform {

class Cancellation {
public:
    // Any thread; wakes every wait in progress. Raising it twice is harmless.
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Blocks the calling thread for d of real time or until cancel(); true when cancelled.
    bool waitFor(Duration d);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace quillex::platform
