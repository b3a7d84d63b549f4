/*
 * Passes the turn straight from a finished run to the next waiting start.
 */
#include "engine/SingleCardBacktestQueue.h"

#include <utility>

namespace quillex::engine {

SingleCardBacktestQueue& SingleCardBacktestQueue::shared() {
    static SingleCardBacktestQueue queue;
    return queue;
}

bool SingleCardBacktestQueue::takeTurnOrWait(std::function<void()> start) {
    if (!busy_) {
        busy_ = true;
        return true;
    }
    waiting_.push_back(std::move(start));
    return false;
}

void SingleCardBacktestQueue::turnFinished() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    // Moved out and popped before the call, since next may re-enter the queue; busy_ stays true
    // throughout.
    std::function<void()> next = std::move(waiting_.front());
    waiting_.pop_front();
    next();
}

}  // namespace quillex::engine
