#pragma once
// What a card's statistics panel reads of the trade-activity log: the current backtest list
// (taken on the main thread in O(1)) and, while the card replays, the events still buffered
// for that card (a locked copy, read on a worker). eventsChanged fires when the list changes.
#include <QObject>
#include <string>
#include <vector>

#include "session/SessionActivityStore.h"

namespace quillex::app {

class CardStatsSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Main thread: the list waiting for publication when there is one, else the published one.
    virtual session::ActivityEventList currentEvents() = 0;
    // Any thread: the card's buffered events, not yet in any list.
    virtual std::vector<session::TradeActivityEvent> bufferedEvents(
        const std::string& symbol, const std::string& granularity) const = 0;
    // Main thread: the run the current list belongs to; null: the source knows no runs (every
    // card's events are in the current list).
    virtual session::BacktestRunRef currentRun() { return nullptr; }

Q_SIGNALS:
    void eventsChanged();
};

// The source over a SessionActivityStore (which must outlive it and any work it serves).
class StoreCardStatsSource final : public CardStatsSource {
    Q_OBJECT

public:
    explicit StoreCardStatsSource(session::SessionActivityStore& store, QObject* parent = nullptr);

    session::ActivityEventList currentEvents() override;
    std::vector<session::TradeActivityEvent> bufferedEvents(
        const std::string& symbol, const std::string& granularity) const override;
    session::BacktestRunRef currentRun() override { return store_.backtestRun(); }

private:
    session::SessionActivityStore& store_;
};

}  // namespace quillex::app
