/*
 * Sorts incoming events into one locked segment per card, so replays of different cards do not
 * wait on each other's appends, and joins the segments into one list when read.
 */
#include "capital/BacktestCapitalEventCollector.h"

namespace quillex::capital {

void BacktestCapitalEventCollector::Segment::append(TimedEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

BacktestCapitalEventCollector& BacktestCapitalEventCollector::shared() {
    static BacktestCapitalEventCollector instance;
    return instance;
}

void BacktestCapitalEventCollector::append(TimedEvent event) {
    // The card id is looked up before the event is moved from, since C++17 evaluates the called
    // object before the arguments.
    segment(event.cardId)->append(std::move(event));
}

void BacktestCapitalEventCollector::clear(std::vector<std::string> jobOrder) {
    segments_.reset(std::move(jobOrder));
}

TimedEventList BacktestCapitalEventCollector::events() const {
    std::vector<TimedEventList::Segment> frozen;
    for (const auto& segment : segments_.inReadOrder()) {
        std::lock_guard lock(segment->mutex_);
        segment->events_.freezeInto(frozen);
    }
    return TimedEventList(frozen);
}

}  // namespace quillex::capital
