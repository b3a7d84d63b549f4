#include "app/cards/CardStatsSource.h"

namespace quillex::app {

StoreCardStatsSource::StoreCardStatsSource(session::SessionActivityStore& store, QObject* parent)
    : CardStatsSource(parent), store_(store) {
    connect(&store_, &session::SessionActivityStore::backtestEventsChanged, this,
            &CardStatsSource::eventsChanged);
}

session::ActivityEventList StoreCardStatsSource::currentEvents() {
    // Events flushed since the last merge reach the cards with the next publication.
    return store_.backtestEventsMergedSoFar();
}

std::vector<session::TradeActivityEvent> StoreCardStatsSource::bufferedEvents(
    const std::string& symbol, const std::string& granularity) const {
    return store_.bufferedBacktestEvents(symbol, granularity);
}

}  // namespace quillex::app
