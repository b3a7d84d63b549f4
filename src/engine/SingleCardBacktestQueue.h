#pragma once
// The one line of card backtests started from their cards: one replays at a time, the others
// wait in request order and start when the one before has completed. Card replays share the
// activity list, the compounding state and the capital tracker, which a start resets; taking
// turns keeps one card's start from resetting another card's running replay. Run All's jobs
// run one after another on their own and never wait here. Main thread only.
#include <cstddef>
#include <deque>
#include <functional>

namespace quillex::engine {

class SingleCardBacktestQueue {
public:
    static SingleCardBacktestQueue& shared();

    // Takes the turn when free (true). Otherwise start waits for its turn and false returns.
    bool takeTurnOrWait(std::function<void()> start);
    // The run holding the turn has completed: the next waiting start runs now, holding it.
    void turnFinished();

    bool busy() const { return busy_; }
    std::size_t waitingCount() const { return waiting_.size(); }

private:
    bool busy_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace quillex::engine
