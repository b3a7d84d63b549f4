/*
 * Finds the trade events that belong to one card and turns them into chart markers. A build groups
 * the positions of the whole event list by symbol and timeframe in two passes, so that each pair
 * owns one run of a shared array; a card's look-up is then a hash find plus, for a run in time
 * order, a binary search for the window's start. The indexer builds on a worker when the source's
 * list changes and publishes on the main thread, where a generation number drops overtaken
 * results. An index keeps its event list alive because its keys and positions refer into it.
 */
#include "app/cards/CardTradeMarkers.h"

#include <QPointer>
#include <algorithm>
#include <cstring>
#include <limits>

#include "app/cards/CardStatsSource.h"
#include "platform/HugePages.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "session/ActivityTimeOrder.h"

namespace quillex::app {

using session::TradeActivityEvent;

// Works without an index and so checks position, texts and time for each entry itself. No window
// start means no markers; out is emptied in either case.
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
        // Written as a negated >= so that a NaN time is dropped too. With a start of 100, 99.9
        // goes and 100 stays.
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
            // A forgone trade has no marker. The default also catches a value outside the enum,
            // which would leave kind unset.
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
    // Without the separator "AB" with "C" and "A" with "BC" would hash alike.
    h = (h ^ 0xffu) * 1099511628211ull;
    for (char c : key.granularity) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

namespace {

// A symbol and a timeframe of up to 7 bytes each packed with their lengths: equal packs are
// equal texts, so the common keys need neither hashing of bytes nor string compares.
bool pack(std::string_view text, std::uint64_t& out) {
    // Eight bytes hold one length byte and seven of text.
    if (text.size() > 7) return false;
    // Also zeroes the bytes the text won't fill, so equal texts give equal words. On a
    // little-endian machine "5m" becomes 2, '5', 'm' and five zeros.
    out = text.size();
    std::memcpy(reinterpret_cast<char*>(&out) + 1, text.data(), text.size());
    return true;
}

// Open addressing over packed keys; slot ids are dense, in first-seen order.
class PackedSlots {
public:
    // The size has to be a power of two, since find masks with size - 1; doubling in grow keeps it
    // one.
    PackedSlots() : entries_(256) {}

    // Gives the place of the pair's slot id, adding the pair with kNew when it is absent; the
    // caller then stores the id there. The pointer holds only until the next find, which may move
    // the entries.
    std::uint32_t* find(std::uint64_t a, std::uint64_t b) {
        std::size_t mask = entries_.size() - 1;
        // Mix the high bytes down: the texts differ mostly in their later bytes.
        std::uint64_t h = a * 0x9E3779B97F4A7C15ull + b;
        h ^= h >> 32;
        h *= 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        std::size_t i = std::size_t(h);
        for (;; ++i) {
            Entry& e = entries_[i & mask];
            if (!e.used) {
                // At most half the entries are in use, so the probing loop always meets a free
                // one. The 129th pair doubles 256 entries to 512, and the search restarts because
                // the mask has changed.
                if (used_ * 2 >= entries_.size()) {
                    grow();
                    return find(a, b);
                }
                e = {a, b, kNew, true};
                ++used_;
                return &e.slot;
            }
            if (e.a == a && e.b == b) return &e.slot;
        }
    }
    static constexpr std::uint32_t kNew = 0xffffffffu;

private:
    struct Entry {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::uint32_t slot = kNew;
        bool used = false;
    };
    void grow() {
        // Created at the new size and then swapped, so old ends up holding the previous entries.
        std::vector<Entry> old(entries_.size() * 2);
        old.swap(entries_);
        // find counts each pair again as it goes back in, and the doubled table has room for all
        // of them without growing.
        used_ = 0;
        for (const Entry& e : old) {
            if (e.used) *find(e.a, e.b) = e.slot;
        }
    }
    std::vector<Entry> entries_;
    std::size_t used_ = 0;
};

}  // namespace

// Works only on the list it is given and a fresh index, so it can run on a worker. A null or empty
// list gives an index without ranges, in which each look-up comes back empty.
std::shared_ptr<const CardActivityIndex> CardActivityIndex::build(
    session::ActivityEventList events) {
    auto index = std::make_shared<CardActivityIndex>();
    index->events_ = std::move(events);
    // Positions are 32-bit, and the size limit also keeps slot ids below kNew.
    if (!index->events_ || index->events_->empty() ||
        index->events_->size() >= std::numeric_limits<std::uint32_t>::max()) {
        return index;
    }
    const std::vector<TradeActivityEvent>& list = *index->events_;
    const auto n = static_cast<std::uint32_t>(list.size());

    // Pass 1, in list order: each event's card slot, the slot's count and time order.
    struct SlotState {
        std::uint32_t first = 0;  // the slot's first event, whose texts name it
        std::uint32_t count = 0;
        double lastTime = 0;
        bool ordered = true;
    };
    std::vector<SlotState> slots;
    // One buffer for the positions and, in its upper half, each event's slot while building:
    // large enough for huge pages, whose faults cost a fraction of 4 KiB pages'.
    std::vector<std::uint32_t>& buffer = index->positions_;
    // The order matters: reserve gets the memory untouched, the advice comes next, and resize is
    // the first to write to it.
    buffer.reserve(std::size_t(n) * 2);
    platform::adviseHugePages(buffer.data(), std::size_t(n) * 2 * sizeof(std::uint32_t));
    buffer.resize(std::size_t(n) * 2);
    // With 4 events, positions fill entries 0 to 3 and slot ids 4 to 7. The pointer stays good
    // because the buffer doesn't grow again.
    std::uint32_t* slotOf = buffer.data() + n;
    PackedSlots packed;
    std::unordered_map<Key, std::uint32_t, KeyHash> longKeys;  // texts over 7 bytes
    for (std::uint32_t i = 0; i < n; ++i) {
        const TradeActivityEvent& e = list[i];
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::uint32_t* slot = nullptr;
        // The route depends only on the texts' lengths, so a pair always takes the same one and
        // can't get two slots.
        if (pack(e.symbol, a) && pack(e.granularity, b)) {
            slot = packed.find(a, b);
        } else {
            slot = &longKeys.try_emplace(Key{e.symbol, e.granularity}, PackedSlots::kNew)
                        .first->second;
        }
        if (*slot == PackedSlots::kNew) {
            *slot = static_cast<std::uint32_t>(slots.size());
            slots.push_back({i, 0, e.time, true});
        }
        SlotState& state = slots[*slot];
        // Compares with the previous event of the same slot; other cards' events in between don't
        // matter. One step back in time clears the flag for good.
        if (state.count > 0 && state.ordered && session::timeBefore(e.time, state.lastTime)) {
            state.ordered = false;
        }
        state.lastTime = e.time;
        state.count++;
        slotOf[i] = *slot;
    }
    // Each slot's range; the look-up map is keyed by views into the slot's first event.
    std::vector<std::uint32_t> next(slots.size());
    // A running sum of the counts: slots of 3, 2 and 4 events begin at 0, 3 and 5.
    std::uint32_t offset = 0;
    index->ranges_.reserve(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const TradeActivityEvent& first = list[slots[s].first];
        index->ranges_[Key{first.symbol, first.granularity}] = {offset, slots[s].count,
                                                                slots[s].ordered};
        next[s] = offset;
        offset += slots[s].count;
    }
    // Pass 2: place each position.
    std::uint32_t* positions = buffer.data();
    // Slots 0, 1, 0, 1 begin at 0 and 2 and give positions 0, 2, 1, 3. As i rises, each range
    // keeps the list's order, which its timeOrdered flag describes.
    for (std::uint32_t i = 0; i < n; ++i) positions[next[slotOf[i]]++] = i;
    buffer.resize(n);
    return index;
}

// The span points into positions_, so it is good only while the index lives.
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
        // The search needs all events before the start to come first, hence the timeOrdered test.
        // For times 10, 20, 30, 40 and a start of 25 it leaves 30 and 40; an unordered slice is
        // scanned whole.
        auto first = std::partition_point(
            s.positions.begin(), s.positions.end(),
            [&](std::uint32_t p) { return session::timeBefore(list[p].time, start); });
        s.positions = s.positions.subspan(std::size_t(first - s.positions.begin()));
    }
    out.clear();
    // An index over a null list has no positions, so this return also comes before events_ is
    // dereferenced.
    if (!windowStart || s.positions.empty()) return;
    appendMarkers(*events_, s.positions, *windowStart, out);
}

// Appends without clearing, and doesn't check positions: build stores only those below the list's
// size.
void CardActivityIndex::appendMarkers(std::span<const TradeActivityEvent> events,
                                      std::span<const std::uint32_t> positions, double windowStart,
                                      std::vector<CardChartMarker>& out) {
    // The slice holds only the card's events: no text compares here.
    for (std::uint32_t index : positions) {
        const TradeActivityEvent& e = events[index];
        if (!(e.time >= windowStart)) continue;
        switch (e.kind) {
            case TradeActivityEvent::Kind::opened:
                out.push_back({e.id, e.time, CardChartMarker::Kind::opened});
                break;
            case TradeActivityEvent::Kind::closed:
                out.push_back({e.id, e.time,
                               e.isWin ? CardChartMarker::Kind::closedWin
                                       : CardChartMarker::Kind::closedLoss});
                break;
            case TradeActivityEvent::Kind::forgone:
                break;
        }
    }
}

CardActivityIndexer::CardActivityIndexer(CardStatsSource& source, QObject* parent)
    : QObject(parent), source_(source) {
    connect(&source_, &CardStatsSource::eventsChanged, this, [this] {
        stale_ = true;
        requestBuild();
    });
    requestBuild();
}

// A build already queued when the run begins finds runAllRunning_ set and starts nothing; current_
// keeps the earlier index until the build after the run arrives.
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

// Several changes before the event loop gets to the queued call share one build, which then reads
// the latest list.
void CardActivityIndexer::requestBuild() {
    if (runAllRunning_ || !stale_ || buildQueued_) return;
    buildQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { startBuild(); }, Qt::QueuedConnection);
}

void CardActivityIndexer::startBuild() {
    buildQueued_ = false;
    // Tested again because a run may have begun since the call was queued.
    if (runAllRunning_ || !stale_) return;
    stale_ = false;
    const std::uint64_t generation = ++generation_;
    // currentEvents belongs to the main thread, so the list is taken here and moved to the worker.
    session::ActivityEventList list = source_.currentEvents();
    QPointer<CardActivityIndexer> self(this);
    platform::GlobalQueue::utility().async([self, generation, list = std::move(list)]() mutable {
        auto index = CardActivityIndex::build(std::move(list));
        platform::postToMain([self, generation, index = std::move(index)]() mutable {
            // The indexer may be gone, or a newer build started: if build 5 begins before build 4
            // reports, 4 is dropped whatever order they finish in.
            if (!self || self->generation_ != generation) return;  // superseded
            self->current_ = std::move(index);
            Q_EMIT self->indexChanged();
        });
    });
}

}  // namespace quillex::app
