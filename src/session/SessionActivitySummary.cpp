/*
 * Turns a list of trade events into summary figures: counts, win rate, profit and loss, hold times
 * and the busiest symbol. One pass numbers the cards, adds up the totals and copies openings and
 * closings into small records; the hold matching then walks those records in time order and pairs
 * closings with waiting openings. The same pass runs over the whole list or over picked positions
 * of it, which is how the rows per timeframe and per side are made. Texts are held as views into
 * the caller's events, so these must stay alive and unchanged until the call returns.
 */
#include "session/SessionActivitySummary.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "session/ActivityTimeOrder.h"
#include "signals/Timeframes.h"

namespace quillex::session {

using Kind = TradeActivityEvent::Kind;

namespace {
// Marks an empty hash slot as well as a side that is neither long nor short, so no pair may ever
// be numbered with it.
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::size_t kPatternSlots = 24;

// 0 … 23 in declaration order of the patterns.
std::size_t patternSlot(signals::Pattern pattern) {
    // Raw 5 gives slot 1, 21 gives 17, 101 gives 18 and 106 gives 23; anything below 5 gives 0.
    // The slot indexes the hold queues, so raw values outside these ranges would share a slot or
    // run past kPatternSlots; a new pattern may need both changed.
    const auto raw = signals::rawValue(pattern);
    if (raw >= 101) return static_cast<std::size_t>(raw - 101 + 18);
    if (raw >= 5) return static_cast<std::size_t>(raw - 5 + 1);
    return 0;
}

// Takes the running hash, so that calls can be chained over several texts.
std::uint64_t hashText(std::uint64_t h, std::string_view text) {
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;  // FNV-1a
    return h;
}

// Numbers pairs of texts (card symbol and timeframe, or one text with an empty second) in
// order of first appearance, without building a text per event.
class PairInterner {
public:
    std::uint32_t intern(std::string_view first, std::string_view second) {
        // The 0xff between the texts marks where the first one ends, so that "ab" + "c" and "a" +
        // "bc" hash differently. The hash only steers the search; equality is decided on the texts
        // below.
        const std::uint64_t h = hashText(hashText(0xcbf29ce484222325ULL, first) ^ 0xff, second);
        // Keeps the table at most half full, so the probe below is sure to meet an empty slot and
        // end. It also makes the first table: with 64 slots 32 pairs fit, and the next call
        // doubles it.
        if ((keys_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        // The multiplication spreads the hash and the shift keeps its top bits: 58 for 64 slots,
        // giving a start from 0 to 63. The mask wraps the probe round, which needs a power of two
        // as capacity.
        for (std::size_t i = static_cast<std::size_t>(h * 0x9e3779b97f4a7c15ULL >> shift_);;
             i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.index == kNone) {
                // The number is the position the pair is about to take in keys_, so numbers run
                // from 0 without gaps and callers can use them as vector indexes.
                slot = {h, static_cast<std::uint32_t>(keys_.size())};
                keys_.emplace_back(first, second);
                return slot.index;
            }
            if (slot.hash == h && keys_[slot.index].first == first &&
                keys_[slot.index].second == second)
                return slot.index;
        }
    }
    std::size_t size() const { return keys_.size(); }
    std::string_view first(std::uint32_t index) const { return keys_[index].first; }
    std::string_view second(std::uint32_t index) const { return keys_[index].second; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t index = kNone;
    };
    void grow() {
        const std::size_t capacity = std::max<std::size_t>(64, slots_.size() * 2);
        slots_.assign(capacity, Slot{});
        shift_ = static_cast<unsigned>(64 - std::countr_zero(capacity));
        for (std::uint32_t k = 0; k < keys_.size(); ++k) {
            // Must be the same formula as in intern, or known pairs would no longer be found and
            // would get a second number. The pairs are distinct, so looking for an empty slot is
            // enough here.
            const std::uint64_t h =
                hashText(hashText(0xcbf29ce484222325ULL, keys_[k].first) ^ 0xff, keys_[k].second);
            std::size_t i = static_cast<std::size_t>(h * 0x9e3779b97f4a7c15ULL >> shift_);
            while (slots_[i].index != kNone) i = (i + 1) & (capacity - 1);
            slots_[i] = {h, k};
        }
    }
    std::vector<Slot> slots_;
    std::vector<std::pair<std::string_view, std::string_view>> keys_;
    unsigned shift_ = 64;
};

// The events of a summary: the whole list, or the listed positions of it.
struct AllEvents {
    std::span<const TradeActivityEvent> events;
    std::size_t size() const { return events.size(); }
    const TradeActivityEvent& operator[](std::size_t i) const { return events[i]; }
};
// Offers the same size and indexing as AllEvents, so summarize works on either. The positions are
// held by reference and must outlive this object.
struct PickedEvents {
    std::span<const TradeActivityEvent> events;
    const std::vector<std::uint32_t>& picked;
    std::size_t size() const { return picked.size(); }
    const TradeActivityEvent& operator[](std::size_t i) const { return events[picked[i]]; }
};

// Opening times waiting for their closing, oldest first.
struct OpenQueue {
    std::vector<double> times;
    std::size_t head = 0;

    bool empty() const { return head == times.size(); }
    // The queue must not be empty. With times 10, 20, 30 and entry time 20, it takes 20 and leaves
    // 10 and 30; without an entry time, or with one that equals no waiting time exactly, it takes
    // the oldest, 10.
    double take(std::optional<double> entryTime) {
        std::size_t at = head;
        if (entryTime) {
            const auto it = std::find(times.begin() + static_cast<std::ptrdiff_t>(head),
                                      times.end(), *entryTime);
            if (it != times.end()) at = static_cast<std::size_t>(it - times.begin());
        }
        const double time = times[at];
        // Taking the oldest only moves head, which spares shifting the rest; an erase is needed
        // just for one further back.
        if (at == head)
            ++head;
        else
            times.erase(times.begin() + static_cast<std::ptrdiff_t>(at));
        // Once all are taken the storage is reused from the start, so the spent front part doesn't
        // keep growing.
        if (head == times.size()) {
            times.clear();
            head = 0;
        }
        return time;
    }
};

// What the hold matching needs of an opening or closing, small enough that sorting and
// walking a million of them stays in cache far better than the events themselves.
struct HoldEvent {
    double time;
    double entryTime;    // closings with a known opening time
    std::uint32_t card;  // exact symbol and timeframe; the key group is looked up per card
    std::uint8_t slot;   // pattern
    bool isOpening;
    bool hasEntryTime;
};

// The openings and closings of the events, in list order, with the cards numbered.
struct HoldInput {
    std::vector<HoldEvent> events;
    bool ordered = true;  // already in time order
};

void addHoldEvent(HoldInput& input, const TradeActivityEvent& e, std::uint32_t card) {
    // Comparing with the previous record alone is enough to know whether the whole list is in
    // order, and so whether the sort can be skipped.
    if (!input.events.empty() && timeBefore(e.time, input.events.back().time))
        input.ordered = false;
    input.events.push_back({e.time, e.entryTime.value_or(0), card,
                            static_cast<std::uint8_t>(patternSlot(e.pattern)),
                            e.kind == Kind::opened, e.entryTime.has_value()});
}

// The hold key is the text symbol + "_" + timeframe + "_" + pattern raw value, so cards whose
// joined texts are equal share their queues. Each card gets the number of its joined text;
// the texts are built once per card, never per event.
struct HoldGroups {
    std::vector<std::uint32_t> ofCard;
    std::size_t count = 0;
};
HoldGroups holdGroups(const PairInterner& cards) {
    std::unordered_map<std::string, std::uint32_t> numbers;
    HoldGroups groups;
    groups.ofCard.resize(cards.size());
    for (std::uint32_t card = 0; card < cards.size(); ++card) {
        // For example, "A_B" with "C" and "A" with "B_C" both join to "A_B_C" and get one number,
        // though they are two cards.
        std::string joined(cards.first(card));
        joined += '_';
        joined += cards.second(card);
        const auto next = static_cast<std::uint32_t>(numbers.size());
        // An equal text already present keeps its earlier number, and next is then unused, so the
        // group numbers have no gaps.
        groups.ofCard[card] = numbers.emplace(std::move(joined), next).first->second;
    }
    groups.count = numbers.size();
    return groups;
}

std::optional<SessionActivitySummary::HoldStatistics> holdFigures(HoldInput input,
                                                                  const PairInterner& cards) {
    // Walk in time order; equal times keep list order.
    if (!input.ordered)
        std::stable_sort(
            input.events.begin(), input.events.end(),
            [](const HoldEvent& a, const HoldEvent& b) { return timeBefore(a.time, b.time); });
    const HoldGroups groups = holdGroups(cards);
    // One queue per group and pattern, in one flat vector: group 2 with slot 18 is queue 66.
    std::vector<OpenQueue> queues(groups.count * kPatternSlots);
    std::vector<double> durations;
    double sum = 0;
    for (const HoldEvent& e : input.events) {
        OpenQueue& queue = queues[groups.ofCard[e.card] * kPatternSlots + e.slot];
        if (e.isOpening) {
            // A closing that finds no waiting opening is left out of the figures, as are openings
            // that never close.
            queue.times.push_back(e.time);
        } else if (!queue.empty()) {
            const auto entry = e.hasEntryTime ? std::optional(e.entryTime) : std::nullopt;
            const double duration = e.time - queue.take(entry);
            // A hold of zero seconds counts. A negative one is left out, but its opening has been
            // taken from the queue all the same.
            if (duration >= 0) {
                durations.push_back(duration);
                sum += duration;
            }
        }
    }
    if (durations.empty()) return std::nullopt;

    SessionActivitySummary::HoldStatistics stats;
    const std::size_t count = durations.size();
    stats.mean = sum / static_cast<double>(count);
    stats.longest = *std::max_element(durations.begin(), durations.end());
    const auto middle = durations.begin() + static_cast<std::ptrdiff_t>(count / 2);
    // Only the middle element has to be in its sorted place, so a full sort is spared. For 40, 10,
    // 30, 20 the middle is 30, the largest before it is 20, and the median is 25.
    std::nth_element(durations.begin(), middle, durations.end());
    stats.median = *middle;
    if (count % 2 == 0) stats.median = (*std::max_element(durations.begin(), middle) + *middle) / 2;
    return stats;
}

template <typename Events>
SessionActivitySummary summarize(const Events& events, double unrealizedPnL) {
    SessionActivitySummary s;
    PairInterner cards;
    HoldInput holds;
    holds.events.reserve(events.size());
    std::vector<std::int64_t> closingsPerCard;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& e = events[i];
        // Forgone events are counted and left before a card is numbered, so they touch neither the
        // hold matching nor the closings per symbol.
        if (e.kind == Kind::forgone) {
            ++s.forgoneEvents;
            if (e.forgoneReason == TradeActivityEvent::ForgoneReason::capitalLimit)
                ++s.forgoneCapitalLimit;
            continue;
        }
        const std::uint32_t card = cards.intern(e.symbol, e.granularity);
        addHoldEvent(holds, e, card);
        if (e.kind == Kind::opened) {
            ++s.openEvents;
            continue;
        }
        ++s.closedTrades;
        // Wins follow the event's own flag, while the gross sums follow the sign of the profit; a
        // closing without a profit, or with zero, counts as a trade but adds to neither sum.
        if (e.isWin) ++s.wins;
        if (e.profit && *e.profit > 0) s.grossProfit += *e.profit;
        if (e.profit && *e.profit < 0) s.grossLoss += *e.profit;
        // Grows only when a card closes, so cards with nothing but openings hold zero or lie past
        // the end.
        if (card >= closingsPerCard.size()) closingsPerCard.resize(card + 1, 0);
        ++closingsPerCard[card];
    }
    // Every closing not flagged as a win is a loss here, including one with zero or unknown
    // profit.
    s.losses = s.closedTrades - s.wins;
    if (s.closedTrades > 0)
        s.winRate = static_cast<double>(s.wins) / static_cast<double>(s.closedTrades) * 100;
    // grossLoss is zero or negative, so the net is a sum: 50 and -20 give 30.
    s.netPnL = s.grossProfit + s.grossLoss;

    if (const auto hold = holdFigures(std::move(holds), cards)) {
        s.averageHoldMinutes = hold->mean / 60;
        s.medianHoldMinutes = hold->median / 60;
        s.longestHoldMinutes = hold->longest / 60;
    }

    // Closings per symbol (a symbol may span several timeframes); ties go to the smallest text.
    std::vector<std::pair<std::string_view, std::int64_t>> perSymbol;
    for (std::uint32_t card = 0; card < closingsPerCard.size(); ++card)
        if (closingsPerCard[card] > 0)
            perSymbol.emplace_back(cards.first(card), closingsPerCard[card]);
    // Brings the entries of one symbol together for the adding up below, and puts the symbols in
    // text order.
    std::sort(perSymbol.begin(), perSymbol.end());
    std::optional<std::pair<std::string_view, std::int64_t>> best;
    for (std::size_t i = 0; i < perSymbol.size();) {
        std::int64_t count = 0;
        std::size_t j = i;
        for (; j < perSymbol.size() && perSymbol[j].first == perSymbol[i].first; ++j)
            count += perSymbol[j].second;
        // Strictly greater, so the first symbol in text order keeps a tie: A with 1 + 2 closings
        // on two timeframes stays ahead of B with 3.
        if (!best || count > best->second) best = std::make_pair(perSymbol[i].first, count);
        i = j;
    }
    if (best) s.mostActiveSymbol = std::string(best->first);

    s.unrealizedPnL = unrealizedPnL;
    return s;
}

// "long" or "short" in any letter case; kNone for any other text.
std::uint32_t sideSlot(const std::optional<std::string>& side) {
    if (!side) return kNone;
    auto equalsIgnoringCase = [](std::string_view text, std::string_view lower) {
        if (text.size() != lower.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != lower[i]) return false;
        }
        return true;
    };
    if (equalsIgnoringCase(*side, "long")) return 0;
    if (equalsIgnoringCase(*side, "short")) return 1;
    return kNone;
}
}  // namespace

SessionActivitySummary::SessionActivitySummary(std::span<const TradeActivityEvent> events,
                                               double unrealizedPnL)
    : SessionActivitySummary(summarize(AllEvents{events}, unrealizedPnL)) {}

// Matches holds exactly as a summary of the same events does, but leaves the figures in seconds,
// where the summary has minutes.
std::optional<SessionActivitySummary::HoldStatistics> SessionActivitySummary::holdStatistics(
    std::span<const TradeActivityEvent> events) {
    PairInterner cards;
    HoldInput holds;
    for (const auto& e : events)
        if (e.kind != Kind::forgone) addHoldEvent(holds, e, cards.intern(e.symbol, e.granularity));
    return holdFigures(std::move(holds), cards);
}

std::vector<TimeframeActivitySummary> SessionActivitySummary::perTimeframe(
    std::span<const TradeActivityEvent> events) {
    PairInterner timeframes;
    std::vector<std::vector<std::uint32_t>> picked;
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        const std::uint32_t t = timeframes.intern(events[i].granularity, {});
        // Numbers come without gaps, so a number equal to the list count means a timeframe seen
        // for the first time.
        if (t == picked.size()) picked.emplace_back();
        picked[t].push_back(i);
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> order;
    for (std::uint32_t t = 0; t < timeframes.size(); ++t)
        order.emplace_back(signals::timeframeMinutes(timeframes.first(t)), t);
    // Shortest timeframe first; those with equal minutes are ordered by text, so the result
    // doesn't depend on which came first in the list.
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return timeframes.first(a.second) < timeframes.first(b.second);
    });
    std::vector<TimeframeActivitySummary> out;
    out.reserve(order.size());
    // Forgone events are picked too, so a timeframe with nothing else still gets a row. The
    // unrealized figure is given as 0, as no share of it per timeframe is known here.
    for (const auto& [minutes, t] : order)
        out.push_back(
            {std::string(timeframes.first(t)), summarize(PickedEvents{events, picked[t]}, 0)});
    return out;
}

std::vector<SideActivitySummary> SessionActivitySummary::perSide(
    std::span<const TradeActivityEvent> events) {
    std::vector<std::uint32_t> picked[2];
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        // Forgone events are left out, so the forgone counts of a side's summary stay at their
        // initial values.
        if (events[i].kind == Kind::forgone) continue;
        const std::uint32_t slot = sideSlot(events[i].side);
        if (slot != kNone) picked[slot].push_back(i);
    }
    std::vector<SideActivitySummary> out;
    const char* names[2] = {"long", "short"};
    for (int slot = 0; slot < 2; ++slot) {
        if (picked[slot].empty()) continue;
        SessionActivitySummary summary = summarize(PickedEvents{events, picked[slot]}, 0);
        // A side with openings but no closing gets no row, so the result holds none, one or both,
        // with long before short.
        if (summary.closedTrades > 0) out.push_back({names[slot], std::move(summary)});
    }
    return out;
}

}  // namespace quillex::session
