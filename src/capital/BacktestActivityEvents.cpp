/*
 * Orders small keys first and builds the full events last. tradeOrder decides in which order
 * trades are visited, makeBacktestEvents appends one Appended entry and one time key per coming
 * event, and a stable sort then orders the keys by time alone. Ties therefore fall back to the
 * order of the append calls. openingOf, closingOf and refusalOf make each event only once its
 * final place is known, so no event with all its strings is moved by a sort.
 */
#include "capital/BacktestActivityEvents.h"

#include <algorithm>
#include <cstdint>

#include "capital/HugeBuffers.h"
#include "capital/OrderKeys.h"
#include "capital/RadixOrder.h"
#include "platform/Uuid.h"
#include "signals/Pattern.h"

namespace quillex::capital {

namespace {

using session::TradeActivityEvent;

// The trades' positions by open time, then bracket id, then list order.
std::vector<std::uint32_t> tradeOrder(std::span<const BacktestCapitalTradeRecord> trades) {
    const std::size_t n = trades.size();
    auto keyed = detail::hugeVector<detail::KeyedPosition>(n);
    auto prefix = detail::hugeVector<detail::TextPrefix>(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        keyed[i] = {detail::timeKey(trades[i].openTime), i};
        prefix[i] = detail::TextPrefix::of(trades[i].bracketId);
    }
    // Sorts by time only. Being stable, it leaves equal times in list order, and the loop below
    // then reorders each such group by bracket id.
    detail::radixSortStable(keyed);
    auto order = detail::hugeVector<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = keyed[k].position;
    // Differing prefixes decide without reading the ids themselves; equal ones settle nothing, so
    // the whole ids are compared. The position comes last and makes every pair differ, so the
    // unstable std::sort still has just one possible result.
    const auto byId = [&](const detail::PrefixedPosition& a, const detail::PrefixedPosition& b) {
        if (const int c = a.prefix.compare(b.prefix); c != 0) return c < 0;
        if (const int c = trades[a.position].bracketId.compare(trades[b.position].bracketId);
            c != 0)
            return c < 0;
        return a.position < b.position;
    };
    std::vector<detail::PrefixedPosition> run;
    for (std::size_t from = 0; from < n;) {
        // Finds the end of a group of equal times. Keys 5, 5, 7 give the groups [0, 2) and [2, 3),
        // and only the first needs sorting.
        std::size_t to = from + 1;
        while (to < n && keyed[to].key == keyed[from].key) ++to;
        if (to - from > 1) {
            run.clear();
            // The group is copied out first because the sorted positions are written back over the
            // same stretch of order.
            for (std::size_t k = from; k < to; ++k) run.push_back({prefix[order[k]], order[k]});
            std::sort(run.begin(), run.end(), byId);
            for (std::size_t k = from; k < to; ++k) order[k] = run[k - from].position;
        }
        from = to;
    }
    return order;
}

enum class Source : std::uint8_t { opening, closing, refusal };

struct Appended {
    std::uint32_t index;  // into trades or forgone
    Source source;
    signals::Pattern pattern;
};

TradeActivityEvent openingOf(const BacktestCapitalTradeRecord& t, signals::Pattern pattern) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    e.time = t.openTime;
    e.symbol = t.symbol;
    e.granularity = t.granularity;
    e.pattern = pattern;
    e.kind = TradeActivityEvent::Kind::opened;
    e.side = t.side;
    // The notional set by the compounding walk wins over the pass-1 one when present.
    e.notional = t.effectiveNotional.value_or(t.notional);
    return e;
}

TradeActivityEvent closingOf(const BacktestCapitalTradeRecord& t, signals::Pattern pattern) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    // Needs a settled trade: closeTime is dereferenced here, and countsAsWin reads netProfit when
    // there is no win flag. The caller checks isSettled first.
    e.time = *t.closeTime;
    e.symbol = t.symbol;
    e.granularity = t.granularity;
    e.pattern = pattern;
    e.kind = TradeActivityEvent::Kind::closed;
    e.isWin = t.countsAsWin();
    e.profit = t.netProfit;
    e.entryTime = t.openTime;
    e.side = t.side;
    return e;
}

TradeActivityEvent refusalOf(const ForgoneOpenEvent& f, signals::Pattern pattern) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
    e.time = f.event.time;
    e.symbol = f.event.symbol;
    e.granularity = f.event.granularity;
    e.pattern = pattern;
    e.kind = TradeActivityEvent::Kind::forgone;
    e.forgoneReason = f.reason;
    e.side = f.event.side;
    return e;
}

}  // namespace

std::vector<TradeActivityEvent> makeBacktestEvents(
    std::span<const BacktestCapitalTradeRecord> trades, std::span<const ForgoneOpenEvent> forgone) {
    std::vector<Appended> appended;
    std::vector<detail::KeyedPosition> keys;  // time, then append order
    // Two entries per trade and one per refusal is the upper bound, so neither list has to grow
    // while appending.
    detail::reserveHuge(appended, trades.size() * 2 + forgone.size());
    detail::reserveHuge(keys, trades.size() * 2 + forgone.size());
    const auto append = [&](double time, Appended a) {
        // The key stores the index the entry is about to get, so it must be pushed before the
        // entry.
        keys.push_back({detail::timeKey(time), static_cast<std::uint32_t>(appended.size())});
        appended.push_back(a);
    };
    for (std::uint32_t i : tradeOrder(trades)) {
        const auto& t = trades[i];
        const auto pattern = signals::patternFromRawValue(t.pattern);
        // Drops the closing together with its opening, so no closing appears alone.
        if (!pattern) continue;
        // The opening goes in before the closing. A trade opened and closed at time 10 gets two
        // equal keys, and the stable sort keeps them in this order.
        append(t.openTime, {i, Source::opening, *pattern});
        if (t.isSettled()) append(*t.closeTime, {i, Source::closing, *pattern});
    }
    for (std::uint32_t i = 0; i < forgone.size(); ++i) {
        const auto pattern = signals::patternFromRawValue(forgone[i].event.pattern);
        if (pattern) append(forgone[i].event.time, {i, Source::refusal, *pattern});
    }
    detail::radixSortStable(keys);

    std::vector<TradeActivityEvent> events;
    detail::reserveHuge(events, keys.size());
    for (const auto& k : keys) {
        const Appended& a = appended[k.position];
        switch (a.source) {
            case Source::opening:
                events.push_back(openingOf(trades[a.index], a.pattern));
                break;
            case Source::closing:
                events.push_back(closingOf(trades[a.index], a.pattern));
                break;
            case Source::refusal:
                events.push_back(refusalOf(forgone[a.index], a.pattern));
                break;
        }
    }
    return events;
}

}  // namespace quillex::capital
