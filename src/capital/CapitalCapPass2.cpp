/*
 * Replays the captured openings and closings of all cards as one portfolio under a capital cap,
 * then rebuilds each card's result from what was admitted. The filter walks the events in order
 * and leaves a set of admitted ids together with the event index it built. The rebuild reuses that
 * index to list refusals, copy admitted records, add up figures per card and walk each card's
 * deployed capital. Events, cards and ids are handled as numbers into shared arrays, so the order
 * in which those arrays are filled matters.
 */
#include "capital/CapitalCapPass2.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "capital/EventOrder.h"
#include "capital/HugeBuffers.h"
#include "capital/Pass2Cards.h"

namespace quillex::capital {

namespace {

constexpr double kFilterFraction = 0.08;
constexpr double kCardsFrom = 0.12;
// Card k of n reports 0.12 + 0.78 × k / n: with four cards the first reports 0.315 and the last
// 0.90, leaving the rest of the range to the caller.
constexpr double kCardsSpan = 0.78;
constexpr std::size_t kAhead = 8;

// One record's share of a card's figures; the grouped rebuild and cappedCardStats share it,
// so both add in the same order and give the same bits.
void addRecord(CappedCardStats& s, const BacktestCapitalTradeRecord& r) {
    // A record that is neither settled nor open adds nothing. A settled one that is not a win
    // counts as a loss, so wins and losses add up to closedCount.
    if (r.isSettled()) {
        ++s.closedCount;
        s.netProfit += *r.netProfit;
        if (r.countsAsWin())
            ++s.wins;
        else
            ++s.losses;
    } else if (r.isOpen()) {
        ++s.openCount;
        s.deployedAtEnd += r.notional;
        // An open record without an unrealized figure still counts as open and deployed, with a
        // profit of 0.
        const double unrealized = r.unrealizedPnL.value_or(0);
        s.unrealizedAtEnd += unrealized;
        s.netProfit += unrealized;
    }
}

// A card's curve, fed its events in event order. Per-id state lives in arrays indexed by id
// number, shared across cards: `touched` lists what this card set so it can be undone.
class CurveWalk {
public:
    explicit CurveWalk(std::size_t idCount)
        : open_(detail::hugeVector<std::uint8_t>(idCount)),
          notional_(detail::hugeVector<double>(idCount)) {}

    void closing(std::uint32_t id, double time) {
        // Callers pass on closings of refused openings too; those ids were never marked open, so
        // nothing is freed for them.
        if (!open_[id]) return;
        open_[id] = 0;
        // Frees the amount stored at the opening, so the closing needs no notional of its own.
        deployed_ -= notional_[id];
        step(time);
    }
    void opening(std::uint32_t id, double time, double notional) {
        if (!open_[id]) touched_.push_back(id);
        open_[id] = 1;
        notional_[id] = notional;
        deployed_ += notional;
        step(time);
    }
    // The card's curve; the walk is then ready for the next card.
    CappedCardTimeline finish() {
        // Undoing only the touched ids keeps the cost per card in line with its own openings, not
        // with all ids. Old notionals may stay, as they are read only for an id marked open.
        for (std::uint32_t id : touched_) open_[id] = 0;
        touched_.clear();
        deployed_ = 0;
        last_ = -1;
        CappedCardTimeline out = std::move(curve_);
        // Moving the curve out leaves its plain numbers in place, so without this the next card
        // would start with the previous card's peak.
        curve_ = {};
        return out;
    }

private:
    void step(double time) {
        // Openings of 100 and 50 followed by the closing of the first give the points 100, 150 and
        // 50. Starting from -1 lets a first opening with notional 0 still record a point.
        if (deployed_ != last_) {
            curve_.events.push_back(session::DeploymentEvent{time, deployed_});
            last_ = deployed_;
        }
        // The strict comparison keeps the earliest time when the same peak is reached again.
        if (deployed_ > curve_.peak) {
            curve_.peak = deployed_;
            curve_.peakTime = time;
        }
    }

    std::vector<std::uint8_t> open_;
    std::vector<double> notional_;
    std::vector<std::uint32_t> touched_;
    double deployed_ = 0;
    double last_ = -1;
    CappedCardTimeline curve_;
};

// Card id → slot in card order, with the previous look-up remembered: lists are mostly runs
// of one card.
class CardSlots {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    explicit CardSlots(const std::vector<detail::CardEntry>& cards) {
        // The keys are views of the card ids, so the strings behind the card list must outlive
        // this object.
        for (std::uint32_t k = 0; k < cards.size(); ++k) slots_.emplace(*cards[k].cardId, k);
    }
    std::uint32_t of(std::string_view cardId) {
        // The remembered id is a view as well: the string passed to the previous call must still
        // exist here. The flag keeps an empty id from matching before the first look-up.
        if (hasLast_ && cardId == lastId_) return lastSlot_;
        auto it = slots_.find(cardId);
        lastId_ = cardId;
        lastSlot_ = it == slots_.end() ? kNone : it->second;
        hasLast_ = true;
        return lastSlot_;
    }

private:
    std::unordered_map<std::string_view, std::uint32_t> slots_;
    std::string_view lastId_;
    std::uint32_t lastSlot_ = kNone;
    bool hasLast_ = false;
};

// What describes the card and its candles is carried over from pass 1; trade figures and the curve
// come from the admitted trades, and the months from the caller.
BacktestSummary rebuiltSummary(const BacktestSummary& pass1, std::int64_t months,
                               const CappedCardStats& stats, CappedCardTimeline curve) {
    BacktestSummary s;
    s.symbol = pass1.symbol;
    s.granularity = pass1.granularity;
    s.months = months;
    s.candleCount = pass1.candleCount;
    s.generatedSampleCandles = pass1.generatedSampleCandles;
    s.historyNotUpdatedThrough = pass1.historyNotUpdatedThrough;
    detail::applyCardStats(s, stats);
    s.maxDeployedPeak = curve.peak;
    s.peakDeployedAt = curve.peakTime;
    s.deploymentEvents = std::move(curve.events);
    return s;
}

}  // namespace

AdmittedIds capitalCapAdmittedIds(const TimedEventList& events, double cap) {
    AdmittedIds set;
    if (events.empty()) return set;
    auto index = AdmittedIds::indexEvents(events);
    const std::size_t idCount = index->ids.size();
    auto open = detail::hugeVector<std::uint8_t>(idCount);
    auto openNotional = detail::hugeVector<double>(idCount);
    set.flags_ = detail::hugeVector<std::uint8_t>(idCount);
    // With a cap of 1000, an opening of 600 is admitted, one of 500 is refused since 1100 exceeds
    // the cap, and one of 400 is admitted at exactly 1000. A refusal is final for that event:
    // capital freed later does not bring it back.
    double deployed = 0;
    for (std::size_t k = 0; k < index->order.size(); ++k) {
        const std::uint32_t id = index->sortedId[k];
        if (!index->sortedOpening[k]) {
            // The closing of a refused opening finds the id not open and must not lower the
            // deployed sum.
            if (open[id]) {
                deployed -= openNotional[id];
                open[id] = 0;
            }
        } else if (const double notional = index->sortedNotional[k];
                   cap > 0 && deployed + notional <= cap) {
            deployed += notional;
            // An id admitted again after its closing is counted once, so the count is of distinct
            // ids.
            if (!set.flags_[id]) ++set.count_;
            set.flags_[id] = 1;
            open[id] = 1;
            openNotional[id] = notional;
        }
    }
    // The index goes along with the set so that the rebuild can use the same id numbers and order
    // without sorting again.
    set.index_ = std::move(index);
    return set;
}

CappedCardStats cappedCardStats(std::span<const BacktestCapitalTradeRecord> records,
                                const AdmittedIds& admitted) {
    CappedCardStats stats;
    if (admitted.empty()) return stats;
    for (const auto& r : records)
        if (admitted.contains(r.bracketId)) addRecord(stats, r);
    return stats;
}

CappedCardTimeline cappedCardTimeline(std::string_view cardId, const TimedEventList& events,
                                      const AdmittedIds& admitted) {
    std::vector<const TimedEvent*> mine;
    events.forEach([&](const TimedEvent& e) {
        if (e.cardId == cardId) mine.push_back(&e);
    });
    // Ids are numbered among this card's events alone, which keeps the walk's arrays as small as
    // the card needs.
    IdTable ids;
    std::vector<std::uint32_t> idOf(mine.size());
    for (std::size_t i = 0; i < mine.size(); ++i) idOf[i] = ids.intern(mine[i]->id);
    CurveWalk walk(ids.size());
    // Each position refers to the list of this card's events, so it serves for both the event and
    // its id number. Closings are passed on unchecked because the walk ignores ids that are not
    // open.
    for (std::uint32_t position : eventOrder(mine)) {
        const TimedEvent& e = *mine[position];
        if (e.kind == TimedEvent::Kind::close)
            walk.closing(idOf[position], e.time);
        else if (admitted.contains(e.id))
            walk.opening(idOf[position], e.time, e.notional);
    }
    return walk.finish();
}

CappedBacktestBatchResult buildCappedBatchResult(
    const AdmittedIds& admitted, const TimedEventList& events, const TradeRecordList& trades,
    const Pass1Summaries& summaries, std::int64_t months, const Pass2Reporter& reporter) {
    CappedBacktestBatchResult result;

    // The events' id numbers and event order: the filter's when it ran over these events.
    std::shared_ptr<const AdmittedIds::EventIndex> ownIndex;
    // A null index means the set's numbers do not fit these events. A new index is then built and
    // admission is worked out once per id by text, so the loops below can still test a number.
    const AdmittedIds::EventIndex* index = admitted.indexFor(events);
    std::vector<std::uint8_t> idAdmitted;
    if (!index) {
        ownIndex = AdmittedIds::indexEvents(events);
        index = ownIndex.get();
        idAdmitted.resize(index->ids.size());
        for (std::uint32_t n = 0; n < index->ids.size(); ++n)
            idAdmitted[n] = admitted.contains(index->ids.text(n)) ? 1 : 0;
    }
    // Id numbers mean something only within their own index, so the test must use the flags that
    // belong to the index in use.
    const auto isAdmitted = [&](std::uint32_t n) {
        return ownIndex ? idAdmitted[n] != 0 : admitted.admittedNumber(n);
    };

    const std::vector<detail::CardEntry> cards = detail::cardsInOrder(summaries);
    const std::size_t n = index->items.size();

    // Refusals in capture order; each card's openings, which a replay writes in the order of
    // its records.
    std::vector<std::uint32_t> slotOfCard(index->cards.size());
    {
        CardSlots slots(cards);
        for (std::size_t c = 0; c < index->cards.size(); ++c)
            slotOfCard[c] = slots.of(index->cards[c]);
    }
    std::vector<std::vector<std::uint32_t>> openingsOfCard(index->cards.size());
    std::size_t refusals = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!index->opening[i]) continue;
        // Going through the items in capture order keeps each card's openings in that order, which
        // the record matching below depends on.
        openingsOfCard[index->cardOf[i]].push_back(i);
        if (!isAdmitted(index->idOf[i])) ++refusals;
    }
    // Counting the refusals first allows one exact reservation instead of repeated growth while
    // copying.
    detail::reserveHuge(result.forgoneEvents, refusals);
    for (std::uint32_t i = 0; i < n; ++i)
        if (index->opening[i] && !isAdmitted(index->idOf[i]))
            result.forgoneEvents.push_back(
                {*index->items[i], session::TradeActivityEvent::ForgoneReason::capitalLimit});

    // Admitted records in archive order, and each card's figures in the same pass. A record's
    // id is usually that of its card's next opening; otherwise it is looked up.
    std::vector<CappedCardStats> stats(cards.size());
    if (!admitted.empty()) {
        std::unordered_map<std::string_view, std::uint32_t> cardNumber;
        for (std::uint32_t c = 0; c < index->cards.size(); ++c)
            cardNumber.emplace(index->cards[c], c);
        std::vector<std::size_t> matched(index->cards.size(), 0);
        CardSlots recordSlots(cards);
        std::string_view lastCard;
        std::uint32_t card = IdTable::kNone;
        bool looked = false;
        const auto recordAdmitted = [&](const BacktestCapitalTradeRecord& r) {
            // The card number is looked up only when the card changes; the flag covers a first
            // record whose card id is empty.
            if (!looked || r.cardId != lastCard) {
                lastCard = r.cardId;
                auto it = cardNumber.find(lastCard);
                card = it == cardNumber.end() ? IdTable::kNone : it->second;
                looked = true;
            }
            if (card != IdTable::kNone && matched[card] < openingsOfCard[card].size()) {
                const auto& openings = openingsOfCard[card];
                const std::size_t m = matched[card];
                // The openings the next records will be compared with, fetched early.
                if (m + kAhead < openings.size())
                    __builtin_prefetch(index->items[openings[m + kAhead]]);
                if (m + 2 < openings.size())
                    __builtin_prefetch(index->items[openings[m + 2]]->id.data());
                const std::uint32_t p = openings[m];
                // The cursor moves only on a match. With openings a, b, c and records a, c, b, the
                // record c is looked up by id while the cursor waits at b, and b then matches
                // directly.
                if (index->items[p]->id == r.bracketId) {
                    ++matched[card];
                    return isAdmitted(index->idOf[p]);
                }
            }
            const std::uint32_t number = index->ids.find(r.bracketId);
            // An id that no event carries has no number here, so the set itself is asked by text.
            return number != IdTable::kNone ? isAdmitted(number) : admitted.contains(r.bracketId);
        };
        // Room for every record; only the pages written become resident.
        detail::reserveHuge(result.approvedTrades, trades.size());
        trades.forEach([&](const BacktestCapitalTradeRecord& r) {
            if (!recordAdmitted(r)) return;
            result.approvedTrades.push_back(r);
            // A record whose card has no pass-1 summary stays in the approved trades but enters no
            // card's figures.
            const std::uint32_t slot = recordSlots.of(r.cardId);
            if (slot != CardSlots::kNone) addRecord(stats[slot], r);
        });
    }

    // Each card's events in event order: one counting pass over the sorted list.
    std::vector<std::uint32_t> cardFrom(cards.size() + 1, 0);
    auto sortedSlot = detail::hugeVector<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        sortedSlot[k] = slotOfCard[index->sortedCard[k]];
        if (sortedSlot[k] != CardSlots::kNone) ++cardFrom[sortedSlot[k] + 1];
    }
    for (std::size_t c = 0; c < cards.size(); ++c) cardFrom[c + 1] += cardFrom[c];
    auto byCard = detail::hugeVector<std::uint32_t>(cardFrom.back());
    {
        // A copy serves as the write cursors because the offsets themselves are still needed as
        // each card's bounds. Taking k in ascending order keeps event order within a card; the
        // example above fills byCard with 0, 2, 1.
        std::vector<std::uint32_t> fill(cardFrom.begin(), cardFrom.end() - 1);
        for (std::uint32_t k = 0; k < n; ++k)
            if (sortedSlot[k] != CardSlots::kNone) byCard[fill[sortedSlot[k]]++] = k;
    }

    // One walk serves every card, so finish() must run after each, even one without events, before
    // the next begins.
    CurveWalk walk(index->ids.size());
    const std::size_t count = cards.size();
    for (std::size_t k = 0; k < count; ++k) {
        for (std::uint32_t j = cardFrom[k]; j < cardFrom[k + 1]; ++j) {
            const std::uint32_t at = byCard[j];
            const std::uint32_t id = index->sortedId[at];
            if (!index->sortedOpening[at])
                walk.closing(id, index->sortedTime[at]);
            else if (isAdmitted(id))
                walk.opening(id, index->sortedTime[at], index->sortedNotional[at]);
        }
        BacktestSummary summary = rebuiltSummary(*cards[k].pass1, months, stats[k], walk.finish());
        // Summing in card order keeps the rounding of the total the same from run to run for the
        // same cards.
        result.totalNetPnL += summary.netPnL;
        if (reporter) {
            const double fraction = std::clamp(
                static_cast<double>(k + 1) * kCardsSpan / static_cast<double>(count) + kCardsFrom,
                0.0, 1.0);
            reporter(detail::cardProgressText(k + 1, count, summary), fraction, false);
        }
        // The summary is moved away here, so the total and the progress text have to read it
        // first.
        result.cardResults.insert_or_assign(*cards[k].cardId, std::move(summary));
    }

    result.forgoneCapitalLimit = static_cast<std::int64_t>(result.forgoneEvents.size());
    result.approvedOpenCount = static_cast<std::int64_t>(admitted.size());
    return result;
}

CappedBacktestBatchResult runCapitalCapPass2(const BacktestCapitalEventCollector& collector,
                                             const BacktestCapitalPass1Archive& archive,
                                             std::int64_t months, const Pass2Reporter& reporter,
                                             double cap) {
    if (reporter)
        reporter("Pass 2/2 \u00b7 filtering opens under cap\u2026", kFilterFraction, false);
    // The same event list goes to the filter and to the rebuild, which is what lets the rebuild
    // take over the filter's index. The lists stay in locals for the whole call because the
    // rebuild works with views and pointers into them.
    const TimedEventList events = collector.events();
    const AdmittedIds admitted = capitalCapAdmittedIds(events, cap);
    const TradeRecordList trades = archive.trades();
    const Pass1Summaries summaries = archive.pass1Summaries();
    return buildCappedBatchResult(admitted, events, trades, summaries, months, reporter);
}

}  // namespace quillex::capital
