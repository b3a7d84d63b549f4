/*
 * Keeps a set of ids as numbered table entries with one flag per number, so membership is a lookup
 * and a flag test. For a list of timed events, it also builds an index that numbers the ids and
 * cards in list order, sorts the events by their keys and copies their fields into columns in that
 * order. Later passes can then read plain arrays, after indexFor has checked that the index
 * belongs to their list.
 */
#include "capital/AdmittedIds.h"

#include <algorithm>

#include "capital/EventOrder.h"
#include "capital/HugeBuffers.h"

namespace quillex::capital {

namespace {
// Limit per card. It bounds the search a closing makes; an opening pushed out costs a table
// lookup, not a wrong number.
constexpr std::size_t kOpenIdsKept = 32;
}

AdmittedIds AdmittedIds::fromIds(std::vector<std::string> ids) {
    AdmittedIds set;
    auto owned = std::make_shared<const std::vector<std::string>>(std::move(ids));
    set.table_.reserve(owned->size());
    for (const auto& id : *owned) set.table_.intern(id);
    // Sized by the table, not the list, because duplicates share a number: "a", "b", "a" gives two
    // flags and a count of 2.
    set.flags_.assign(set.table_.size(), 1);
    set.count_ = set.table_.size();
    set.owned_ = std::move(owned);
    return set;
}

bool AdmittedIds::contains(std::string_view id) const {
    // An id may be in the table with its flag at 0, which counts as absent. kNone is tested first
    // because it is no valid index.
    const std::uint32_t n = table().find(id);
    return n != IdTable::kNone && flags_[n] != 0;
}

std::vector<std::string> AdmittedIds::sorted() const {
    std::vector<std::string> out;
    out.reserve(count_);
    const IdTable& ids = table();
    for (std::uint32_t n = 0; n < ids.size(); ++n)
        if (flags_[n]) out.emplace_back(ids.text(n));
    std::sort(out.begin(), out.end());
    return out;
}

std::shared_ptr<const AdmittedIds::EventIndex> AdmittedIds::indexEvents(
    const SegmentedList<TimedEvent>& events) {
    auto index = std::make_shared<EventIndex>();
    index->events = events;
    index->items = events.pointers();
    // Half the events plus one, as an opening and its closing share an id: 10 events reserve 6.
    index->ids.reserve(events.size() / 2 + 1);
    const std::size_t n = index->items.size();
    index->idOf = detail::hugeVector<std::uint32_t>(n);
    auto time = detail::hugeVector<double>(n);
    auto notional = detail::hugeVector<double>(n);
    detail::EventOrderKeys keys;
    keys.time = detail::hugeVector<std::uint64_t>(n);
    keys.opening = detail::hugeVector<std::uint8_t>(n);
    keys.prefix = detail::hugeVector<detail::TextPrefix>(n);
    index->cardOf = detail::hugeVector<std::uint32_t>(n);
    IdTable cardNumbers;  // card ids come in long runs: look up only when it changes
    std::uint32_t card = IdTable::kNone;
    // Per card, the ids of its openings not yet closed, newest last: a closing's id is nearly
    // always one of these few, found without hashing.
    std::vector<std::vector<std::uint32_t>> openIds;
    // Openings get new ids: their hashes are taken a few events ahead and their slots fetched
    // early.
    constexpr std::size_t kAhead = 16;
    // A ring: events 3 and 19 both use slot 3, so the loop must read a slot before hashAhead
    // refills it.
    std::uint64_t hashes[kAhead] = {};
    const auto hashAhead = [&](std::size_t j) {
        const TimedEvent& e = *index->items[j];
        const std::uint64_t h = e.kind == TimedEvent::Kind::open ? IdTable::hashOf(e.id) : 0;
        hashes[j % kAhead] = h;
        if (h != 0 && index->ids.hasRoomFor(kAhead + 1)) index->ids.prefetch(h);
    };
    for (std::size_t j = 0; j < std::min(n, kAhead); ++j) hashAhead(j);
    for (std::size_t i = 0; i < n; ++i) {
        const TimedEvent& e = *index->items[i];
        const std::uint64_t hash = hashes[i % kAhead];
        if (i + kAhead < n) hashAhead(i + kAhead);
        if (card == IdTable::kNone || cardNumbers.text(card) != e.cardId) {
            card = cardNumbers.intern(e.cardId);
            // Resizing can move the inner lists, so the reference to this card's list is taken
            // only afterwards.
            if (openIds.size() <= card) openIds.resize(card + 1);
        }
        index->cardOf[i] = card;
        auto& open = openIds[card];
        std::uint32_t id = IdTable::kNone;
        if (e.kind == TimedEvent::Kind::close) {
            for (std::size_t k = open.size(); k-- > 0;) {
                if (index->ids.text(open[k]) == e.id) {
                    id = open[k];
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        // Reached by openings, and by closings whose opening was not in the short list. Interning
        // returns the existing number if the id is already known.
        if (id == IdTable::kNone)
            id = index->ids.intern(e.id,
                                   e.kind == TimedEvent::Kind::open ? hash : IdTable::hashOf(e.id));
        if (e.kind == TimedEvent::Kind::open) {
            if (open.size() == kOpenIdsKept) open.erase(open.begin());
            open.push_back(id);
        }
        index->idOf[i] = id;
        time[i] = e.time;
        notional[i] = e.notional;
        keys.set(i, e);
    }
    for (std::uint32_t c = 0; c < cardNumbers.size(); ++c)
        index->cards.push_back(cardNumbers.text(c));
    // order[k] is the list position of the k-th event in sorted order: with order 2, 0, 1,
    // sortedTime[0] is time[2].
    index->order = detail::orderByKeys(keys, index->items);
    index->opening = std::move(keys.opening);
    index->sortedTime = detail::hugeVector<double>(n);
    index->sortedNotional = detail::hugeVector<double>(n);
    index->sortedId = detail::hugeVector<std::uint32_t>(n);
    index->sortedOpening = detail::hugeVector<std::uint8_t>(n);
    index->sortedCard = detail::hugeVector<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Sorted order jumps around the unsorted columns, so the entries needed 16 steps later are
        // fetched now.
        if (k + kAhead < n) {
            const std::uint32_t ahead = index->order[k + kAhead];
            __builtin_prefetch(&time[ahead]);
            __builtin_prefetch(&notional[ahead]);
            __builtin_prefetch(&index->idOf[ahead]);
            __builtin_prefetch(&index->cardOf[ahead]);
        }
        const std::uint32_t p = index->order[k];
        index->sortedCard[k] = index->cardOf[p];
        index->sortedTime[k] = time[p];
        index->sortedNotional[k] = notional[p];
        index->sortedId[k] = index->idOf[p];
        index->sortedOpening[k] = index->opening[p];
    }
    return index;
}

const AdmittedIds::EventIndex* AdmittedIds::indexFor(
    const SegmentedList<TimedEvent>& events) const {
    // Positions in the index fit only the list it was built from, so other segments give null. The
    // returned pointer remains owned by index_.
    if (!index_ || index_->events.segments() != events.segments()) return nullptr;
    return index_.get();
}

}  // namespace quillex::capital
