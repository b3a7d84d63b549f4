#include "platform/Cancellation.h"

namespace quillex::platform {

void Cancellation::cancel() {
    {
        // Set under the lock, so a waiter between its check and its wait cannot miss it.
        std::lock_guard lock(mutex_);
        cancelled_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

bool Cancellation::waitFor(Duration d) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, d, [this] { return isCancelled(); });
}

}  // namespace quillex::platform
