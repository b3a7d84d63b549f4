/*
 * Serves two separate event lists. setList() replaces the current list and emits eventsChanged(),
 * while setBuffered() replaces the buffered one silently under a mutex. The atomic counters note
 * which thread did the reading, so a test can check where each list was read from.
 */
#pragma once
// A card-statistics source whose lists the test sets; it counts the reads of buffered events
// and records whether any of them ran on the main thread.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/cards/CardStatsSource.h"
#include "platform/MainThread.h"

namespace quillex::app {

class FakeCardStatsSource final : public CardStatsSource {
public:
    // Starts as an empty list and not a null pointer, so it can be read before setList() is
    // called.
    session::ActivityEventList list =
        std::make_shared<const std::vector<session::TradeActivityEvent>>();

    void setList(std::vector<session::TradeActivityEvent> events) {
        // A new vector is made for each call, so a reader still holding the earlier list keeps it
        // unchanged.
        list = std::make_shared<const std::vector<session::TradeActivityEvent>>(std::move(events));
        Q_EMIT eventsChanged();
    }
    void setBuffered(std::vector<session::TradeActivityEvent> events) {
        std::lock_guard lock(mutex_);
        buffered_ = std::move(events);
    }

    session::ActivityEventList currentEvents() override {
        if (!platform::isMainThread()) offMainListReads++;
        return list;
    }
    std::vector<session::TradeActivityEvent> bufferedEvents(const std::string& symbol,
                                                            const std::string&) const override {
        // These reads are counted in bufferedReads as well, so this counter is a subset of that
        // one.
        if (platform::isMainThread()) mainThreadBufferedReads++;
        bufferedReads++;
        std::lock_guard lock(mutex_);
        std::vector<session::TradeActivityEvent> out;
        for (const auto& e : buffered_) {
            // Filters by symbol alone; the unnamed second argument has no effect on the result.
            if (e.symbol == symbol) out.push_back(e);
        }
        return out;
    }

    mutable std::atomic<int> bufferedReads{0};
    mutable std::atomic<int> mainThreadBufferedReads{0};
    std::atomic<int> offMainListReads{0};

private:
    mutable std::mutex mutex_;
    std::vector<session::TradeActivityEvent> buffered_;
};

}  // namespace quillex::app
