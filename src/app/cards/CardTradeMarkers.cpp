#include "app/cards/CardTradeMarkers.h"

#include <QPointer>
#include <algorithm>
#include <limits>

#include "app/cards/CardStatsSource.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "session/ActivityTimeOrder.h"

namespace quillex::app {

using session::TradeActivityEvent;

void makeCardChartMarkers(std::span<const TradeActivityEvent> events,
                          std::span<const std::uint32_t> indices, std::string_view symbol,
                          std::string_view granularity, std::optional<double> windowStart,
                          std::vector<CardChartMarker>& out) {
    out.clear();
    if (!windowStart) return;
    const double start = *windowStart;
    for (std::uint32_t index : indices) {
        if (index >= events.size()) continue;
        const TradeActivityEvent& e = events[index];
        if (e.symbol != symbol || e.granularity != granularity || !(e.time >= start)) continue;
        CardChartMarker::Kind kind;
        switch (e.kind) {
            case TradeActivityEvent::Kind::opened:
                kind = CardChartMarker::Kind::opened;
                break;
            case TradeActivityEvent::Kind::closed:
                kind =
                    e.isWin ? CardChartMarker::Kind::closedWin : CardChartMarker::Kind::closedLoss;
                break;
            case TradeActivityEvent::Kind::forgone:
            default:
                continue;
        }
        out.push_back({e.id, e.time, kind});
    }
}

std::size_t CardActivityIndex::KeyHash::operator()(const Key& key) const noexcept {
    // FNV-1a over both texts with a separator: symbols and timeframes are a few bytes.
    std::uint64_t h = 1469598103934665603ull;
    for (char c : key.symbol) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xffu) * 1099511628211ull;
    for (char c : key.granularity) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

std::shared_ptr<const CardActivityIndex> CardActivityIndex::build(
    session::ActivityEventList events) {
    auto index = std::make_shared<CardActivityIndex>();
    index->events_ = std::move(events);
    if (!index->events_ || index->events_->empty() ||
        index->events_->size() >= std::numeric_limits<std::uint32_t>::max()) {
        return index;
    }
    const std::vector<TradeActivityEvent>& list = *index->events_;
    const auto n = static_cast<std::uint32_t>(list.size());

    // Pass 1: each event's card slot (consecutive events of one card skip the hash).
    std::vector<Range*> slotOf(n);
    Range* last = nullptr;
    Key lastKey;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Key key{list[i].symbol, list[i].granularity};
        if (last == nullptr || !(key == lastKey)) {
            last = &index->ranges_[key];  // node-based: the pointer stays valid
            lastKey = key;
        }
        last->count++;
        slotOf[i] = last;
    }
    // Offsets in first-seen order do not matter: each card reads only its own range.
    std::uint32_t offset = 0;
    for (auto& [key, range] : index->ranges_) {
        range.begin = offset;
        offset += range.count;
        range.count = 0;
    }
    // Pass 2: place each position and keep the time-order flag of its card.
    index->positions_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        Range& range = *slotOf[i];
        if (range.count > 0 && range.timeOrdered) {
            const double previous = list[index->positions_[range.begin + range.count - 1]].time;
            if (session::timeBefore(list[i].time, previous)) range.timeOrdered = false;
        }
        index->positions_[range.begin + range.count++] = i;
    }
    return index;
}

CardActivityIndex::Slice CardActivityIndex::slice(std::string_view symbol,
                                                  std::string_view granularity) const {
    auto it = ranges_.find(Key{symbol, granularity});
    if (it == ranges_.end()) return {};
    return {std::span<const std::uint32_t>(positions_).subspan(it->second.begin, it->second.count),
            it->second.timeOrdered};
}

void CardActivityIndex::markersFor(std::string_view symbol, std::string_view granularity,
                                   std::optional<double> windowStart,
                                   std::vector<CardChartMarker>& out) const {
    Slice s = slice(symbol, granularity);
    if (windowStart && s.timeOrdered && !s.positions.empty()) {
        const std::vector<TradeActivityEvent>& list = *events_;
        const double start = *windowStart;
        auto first = std::partition_point(
            s.positions.begin(), s.positions.end(),
            [&](std::uint32_t p) { return session::timeBefore(list[p].time, start); });
        s.positions = s.positions.subspan(std::size_t(first - s.positions.begin()));
    }
    std::span<const TradeActivityEvent> all;
    if (events_) all = *events_;
    makeCardChartMarkers(all, s.positions, symbol, granularity, windowStart, out);
}

CardActivityIndexer::CardActivityIndexer(CardStatsSource& source, QObject* parent)
    : QObject(parent), source_(source) {
    connect(&source_, &CardStatsSource::eventsChanged, this, [this] {
        stale_ = true;
        requestBuild();
    });
    requestBuild();
}

void CardActivityIndexer::setRunAllRunning(bool running) {
    if (running == runAllRunning_) return;
    runAllRunning_ = running;
    if (running) {
        ++generation_;  // a build still running belongs to the list before the run
    } else {
        stale_ = true;  // the run's events were published without a build
        requestBuild();
    }
}

void CardActivityIndexer::requestBuild() {
    if (runAllRunning_ || !stale_ || buildQueued_) return;
    buildQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { startBuild(); }, Qt::QueuedConnection);
}

void CardActivityIndexer::startBuild() {
    buildQueued_ = false;
    if (runAllRunning_ || !stale_) return;
    stale_ = false;
    const std::uint64_t generation = ++generation_;
    session::ActivityEventList list = source_.currentEvents();
    QPointer<CardActivityIndexer> self(this);
    platform::GlobalQueue::utility().async([self, generation, list = std::move(list)]() mutable {
        auto index = CardActivityIndex::build(std::move(list));
        platform::postToMain([self, generation, index = std::move(index)]() mutable {
            if (!self || self->generation_ != generation) return;  // superseded
            self->current_ = std::move(index);
            Q_EMIT self->indexChanged();
        });
    });
}

}  // namespace quillex::app
