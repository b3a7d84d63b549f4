#pragma once
// Pass 1 of a two-pass Run All: every simulated opening and closing of every card, as timed
// events for pass 2. One segment per card id (see CardSegments), so replays on several
// threads give the list one thread replaying the cards in job order gives.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "capital/CardSegments.h"
#include "capital/ChunkedList.h"
#include "capital/SegmentedList.h"
#include "capital/TimedEvent.h"

namespace quillex::capital {

using TimedEventList = SegmentedList<TimedEvent>;

class BacktestCapitalEventCollector {
public:
    using TimedEvent = capital::TimedEvent;

    // One card's events in capture order, under its own lock.
    class Segment {
    public:
        void append(TimedEvent event);

    private:
        friend class BacktestCapitalEventCollector;
        mutable std::mutex mutex_;
        ChunkedList<TimedEvent> events_;
    };

    // The process-wide collector the engine binds to its replays; tests make their own.
    static BacktestCapitalEventCollector& shared();

    // The card's segment; a replay keeps it and appends without looking the card up again.
    std::shared_ptr<Segment> segment(std::string_view cardId) { return segments_.segment(cardId); }
    // Appends to the segment of the event's card id.
    void append(TimedEvent event);

    // Forgets what a card that failed recorded.
    void discardCard(std::string_view cardId) { segments_.discard(cardId); }
    // Empties the collector for a run whose jobs are these card ids, in job order.
    void clear(std::vector<std::string> jobOrder = {});

    // Every event: the segments in job order, each in capture order. Shared, never copied.
    TimedEventList events() const;

private:
    CardSegments<Segment> segments_;
};

}  // namespace quillex::capital
