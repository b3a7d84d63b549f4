// What a pattern engine records of its openings and closings for the portfolio passes, and the
// stores its card binds for a replay.
#include <cmath>

#include "capital/BacktestPortfolioCapitalTracker.h"
#include "capital/BacktestPositionRegistry.h"
#include "engine/BotStarter.h"
#include "engine/EngineServices.h"
#include "engine/TradeManager.h"
#include "platform/ConsoleLog.h"

namespace quillex::engine {
namespace {
// Quantities are tested as !(q > epsilon), so rounding residue and a NaN both count as no holding.
constexpr double kQuantityEpsilon = 1e-9;
}  // namespace

// Binds the engine to the shared stores for one replay. Once storesBound_ is set, replayStores()
// returns these pointers without asking the services again, and eventSegment() and
// archiveSegment() may keep what they fetch.
void TradeManager::bindReplayStores(session::SessionActivityStore::IngestLane* lane) {
    const EngineServices& s = services();
    // Starting from an empty set drops segments kept from an earlier binding, which would
    // otherwise be reused by the next replay.
    stores_ = ReplayStores{};
    stores_.activity = &s.activityStore();
    stores_.activityLane = lane;
    stores_.eventCollector = &s.collector();
    stores_.pass1Archive = &s.archive();
    stores_.capitalTracker = &s.tracker();
    stores_.positionRegistry = &s.registry();
    storesBound_ = true;
    // The capture flag changes only between replays: the card's segments are fetched now.
    if (platform::pass1CaptureActive.load(std::memory_order_relaxed)) {
        const std::string cardId = recordCardId();
        stores_.eventSegment = stores_.eventCollector->segment(cardId);
        stores_.archiveSegment = stores_.pass1Archive->segment(cardId);
    }
}

// On an unbound engine the pointers are looked up afresh at each call, and the lane comes from the
// card, or is null without one. The segments are left alone here, because they are cached for
// bound engines only.
const ReplayStores& TradeManager::replayStores() const {
    if (!storesBound_) {
        const EngineServices& s = services();
        stores_.activity = &s.activityStore();
        stores_.activityLane = card_ ? card_->activityLane() : nullptr;
        stores_.eventCollector = &s.collector();
        stores_.pass1Archive = &s.archive();
        stores_.capitalTracker = &s.tracker();
        stores_.positionRegistry = &s.registry();
    }
    return stores_;
}

// Returns the kept segment when bound, otherwise asks the collector by card id. A bound engine
// whose segment was not fetched at binding stores it at first use, so later events skip the
// lookup.
std::shared_ptr<capital::BacktestCapitalEventCollector::Segment> TradeManager::eventSegment() {
    if (storesBound_ && stores_.eventSegment) return stores_.eventSegment;
    auto segment = replayStores().eventCollector->segment(recordCardId());
    if (storesBound_) stores_.eventSegment = segment;
    return segment;
}

std::shared_ptr<capital::BacktestCapitalPass1Archive::Segment> TradeManager::archiveSegment() {
    if (storesBound_ && stores_.archiveSegment) return stores_.archiveSegment;
    auto segment = replayStores().pass1Archive->segment(recordCardId());
    if (storesBound_) stores_.archiveSegment = segment;
    return segment;
}

// Openings and closings both take their card id from here, so their records agree. Without an
// explicit id, symbol XYZ and granularity 1h give "XYZ_1h".
std::string TradeManager::recordCardId() const {
    if (backtestCardId) return *backtestCardId;
    std::string id;
    id.reserve(assetSymbol.size() + 1 + granularity.size());
    id += assetSymbol;
    id += '_';
    id += granularity;
    return id;
}

// Capital tied up in one position, with the sizing factor divided out again: 200 shares at 50 with
// a factor of 10 are 10000 of stock but 1000 deployed. An unknown id, a missing entry price or an
// empty holding gives 0.
double TradeManager::deployedCapitalOfPosition(std::string_view id, bool isLong) const {
    const PositionBook& book = isLong ? openPositions : openPositionsShort;
    const PositionBook::Record* r = book.find(id);
    if (!r || !r->entryPrice || !*r->entryPrice) return 0;
    const double price = **r->entryPrice;
    const double q = heldQuantity(book, id, price);
    if (!(q > kQuantityEpsilon)) return 0;
    return price * q / optionSizingFactor_;
}

// Pass 1 writes a timed event and an archive record and leaves the capital tracker untouched;
// outside it, the tracker is fed when the capital limit is on and the card has an explicit id. A
// zero, negative or NaN notional records nothing.
void TradeManager::recordBacktestOpenCapital(std::string_view id, double openTime,
                                             std::string_view side, double notional) {
    if (!isBacktestMode || !(notional > 0)) return;
    std::string cardId = recordCardId();
    if (platform::pass1CaptureActive.load(std::memory_order_relaxed)) {
        const std::int64_t raw = signals::rawValue(pattern);
        // cardId is copied into the event here and moved into the archive record below, so the
        // event has to be built first.
        eventSegment()->append(capital::TimedEvent{capital::TimedEvent::Kind::open, std::string(id),
                                                   cardId, assetSymbol, granularity, raw,
                                                   std::string(side), openTime, notional});
        capital::BacktestCapitalTradeRecord record;
        record.bracketId.assign(id);
        record.cardId = std::move(cardId);
        record.symbol = assetSymbol;
        record.granularity = granularity;
        record.pattern = raw;
        record.side.assign(side);
        record.openTime = openTime;
        record.notional = notional;
        archiveSegment()->append(std::move(record));
        return;
    }
    if (capitalSettings_.capitalLimitEnabled && backtestCardId)
        replayStores().capitalTracker->append(
            {std::string(id), std::move(cardId), notional, openTime, std::nullopt});
}

// Counterpart of recordBacktestOpenCapital, with the same split between pass 1 and the tracker.
// The tracker finds the position by id, so the id must be the one given at the opening; notional
// goes into the pass-1 event and otherwise just gates the call.
void TradeManager::recordBacktestCloseCapital(std::string_view id, double closeTime,
                                              double notional) {
    if (!isBacktestMode || !(notional > 0)) return;
    if (platform::pass1CaptureActive.load(std::memory_order_relaxed)) {
        eventSegment()->append(
            capital::TimedEvent::closing(std::string(id), recordCardId(), closeTime, notional));
        return;
    }
    if (capitalSettings_.capitalLimitEnabled)
        replayStores().capitalTracker->closePosition(id, closeTime);
}

}  // namespace quillex::engine
