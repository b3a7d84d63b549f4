#include "capital/BacktestActivityEvents.h"

#include <algorithm>
#include <cstdint>

#include "capital/OrderKeys.h"
#include "platform/Uuid.h"
#include "signals/Pattern.h"

namespace quillex::capital {

namespace {

using session::TradeActivityEvent;

struct TradeKey {
    std::uint64_t time;
    detail::TextPrefix id;
    std::uint32_t index;
};

// The trades' positions by open time, then bracket id, then list order.
std::vector<std::uint32_t> tradeOrder(std::span<const BacktestCapitalTradeRecord> trades) {
    std::vector<TradeKey> keys(trades.size());
    for (std::uint32_t i = 0; i < trades.size(); ++i)
        keys[i] = {detail::timeKey(trades[i].openTime), detail::TextPrefix::of(trades[i].bracketId),
                   i};
    std::sort(keys.begin(), keys.end(), [&](const TradeKey& a, const TradeKey& b) {
        if (a.time != b.time) return a.time < b.time;
        if (const int c = a.id.compare(b.id); c != 0) return c < 0;
        if (const int c = trades[a.index].bracketId.compare(trades[b.index].bracketId); c != 0)
            return c < 0;
        return a.index < b.index;
    });
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

enum class Source : std::uint8_t { opening, closing, refusal };

struct Appended {
    std::uint32_t index;  // into trades or forgone
    Source source;
    signals::Pattern pattern;
};

// The time order of the appended events: time, then append order (a stable sort).
struct TimeKey {
    std::uint64_t time;
    std::uint32_t sequence;
    bool operator<(const TimeKey& o) const {
        return time != o.time ? time < o.time : sequence < o.sequence;
    }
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
    e.notional = t.effectiveNotional.value_or(t.notional);
    return e;
}

TradeActivityEvent closingOf(const BacktestCapitalTradeRecord& t, signals::Pattern pattern) {
    TradeActivityEvent e;
    e.id = platform::makeUuid();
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
    std::vector<TimeKey> keys;
    appended.reserve(trades.size() * 2 + forgone.size());
    keys.reserve(trades.size() * 2 + forgone.size());
    const auto append = [&](double time, Appended a) {
        keys.push_back({detail::timeKey(time), static_cast<std::uint32_t>(appended.size())});
        appended.push_back(a);
    };
    for (std::uint32_t i : tradeOrder(trades)) {
        const auto& t = trades[i];
        const auto pattern = signals::patternFromRawValue(t.pattern);
        if (!pattern) continue;
        append(t.openTime, {i, Source::opening, *pattern});
        if (t.isSettled()) append(*t.closeTime, {i, Source::closing, *pattern});
    }
    for (std::uint32_t i = 0; i < forgone.size(); ++i) {
        const auto pattern = signals::patternFromRawValue(forgone[i].event.pattern);
        if (pattern) append(forgone[i].event.time, {i, Source::refusal, *pattern});
    }
    std::sort(keys.begin(), keys.end());

    std::vector<TradeActivityEvent> events;
    events.reserve(keys.size());
    for (const TimeKey& k : keys) {
        const Appended& a = appended[k.sequence];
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
