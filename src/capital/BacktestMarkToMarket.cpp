#include "capital/BacktestMarkToMarket.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/NewYorkTime.h"
#include "platform/SerialQueue.h"
#include "platform/SymbolGuard.h"
#include "session/ActivityTimeOrder.h"

namespace quillex::capital::BacktestMarkToMarket {

namespace {

using session::TradeActivityEvent;
using signals::Candlestick;
using signals::EquityCurvePoint;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// Candle times outside about ±3,000 years are damaged data, not days to value.
constexpr double kTimeLimitSeconds = 1e11;
// Twelve hours into the next day: every New York day is 23 to 25 hours long.
constexpr std::int64_t kIntoNextDaySeconds = 36 * 3600;

// The candles' daily closes. The New York day is worked out only when a candle passes the
// current day's end, not once per candle.
std::vector<DailyClose> closesOfDays(std::vector<Candlestick>& candles) {
    if (!signals::candlesAreSortedByTime(candles)) signals::sortCandlesByTime(candles);
    std::vector<DailyClose> days;
    std::int32_t key = 0;
    double dayEnd = -std::numeric_limits<double>::infinity();
    for (const Candlestick& candle : candles) {
        const double t = candle.timestamp;
        if (!(std::fabs(t) < kTimeLimitSeconds)) continue;  // NaN or far outside
        if (t >= dayEnd) {
            const auto seconds = static_cast<std::int64_t>(std::floor(t));
            key = platform::NewYorkTime::dayKey(seconds);
            const std::int64_t start = platform::NewYorkTime::startOfDay(seconds);
            dayEnd =
                static_cast<double>(platform::NewYorkTime::startOfDay(start + kIntoNextDaySeconds));
        }
        if (!days.empty() && days.back().dayKey == key)
            days.back() = DailyClose{key, t, candle.close};
        else
            days.push_back(DailyClose{key, t, candle.close});
    }
    return days;
}

struct Position {
    std::uint32_t symbol = 0;  // dense index
    bool isLong = true;
    double openTime = 0;
    double closeTime = kNoValue;  // NaN: no matching closing
    double entryPrice = 0;
    double exposure = 0;
};

bool isShort(const std::optional<std::string>& side) {
    return side && *side == "short";
}

// Loads every symbol's closes into its own slot. Pool tasks and the calling thread take
// symbols from one counter; the caller then waits only for symbols already being loaded, which
// always finish, so it never waits on a task that has not started.
std::vector<std::optional<std::vector<DailyClose>>> loadDailyCloses(
    const std::vector<std::string>& symbols, std::int64_t months,
    const MarkToMarketCandleSource& source, bool parallel) {
    struct Shared {
        const std::vector<std::string> symbols;
        const std::int64_t months;
        const MarkToMarketCandleSource source;
        std::vector<std::optional<std::vector<DailyClose>>> results;
        std::atomic<std::size_t> next{0};
        std::latch done;
        std::mutex failureLock;
        std::exception_ptr failure;

        Shared(const std::vector<std::string>& s, std::int64_t m, MarkToMarketCandleSource src)
            : symbols(s),
              months(m),
              source(std::move(src)),
              results(s.size()),
              done(static_cast<std::ptrdiff_t>(s.size())) {}

        void work() {
            for (;;) {
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= symbols.size()) return;
                try {
                    results[i] = dailyClosesForSymbol(symbols[i], months, source);
                } catch (...) {
                    std::lock_guard guard(failureLock);
                    if (!failure) failure = std::current_exception();
                }
                done.count_down();
            }
        }
    };
    auto shared = std::make_shared<Shared>(symbols, months, source);
    if (parallel && symbols.size() > 1) {
        const std::size_t helpers = std::min<std::size_t>(
            symbols.size() - 1, std::max(1u, std::thread::hardware_concurrency()));
        for (std::size_t i = 0; i < helpers; ++i)
            platform::GlobalQueue::userInitiated().async([shared] { shared->work(); });
    }
    shared->work();
    shared->done.wait();
    if (shared->failure) std::rethrow_exception(shared->failure);
    return std::move(shared->results);
}

}  // namespace

std::optional<std::vector<DailyClose>> dailyClosesForSymbol(
    const std::string& symbol, std::int64_t months, const MarkToMarketCandleSource& source) {
    for (const char* timeframe : kTimeframes) {
        auto candles = source(symbol, timeframe, months);
        if (!candles || candles->empty()) continue;
        auto days = closesOfDays(*candles);
        if (days.empty()) return std::nullopt;
        return days;
    }
    return std::nullopt;
}

std::optional<MarkToMarketResult> dailyEquityCurve(std::span<const TradeActivityEvent> events,
                                                   std::int64_t months, const Sources& sources) {
    // 1. Openings in event order; closings in time order, equal times in event order.
    std::vector<std::uint32_t> openings;
    std::vector<std::uint32_t> closings;
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == TradeActivityEvent::Kind::opened) openings.push_back(i);
        if (events[i].kind == TradeActivityEvent::Kind::closed) closings.push_back(i);
    }
    if (openings.empty() || closings.empty()) return std::nullopt;
    const auto closingBefore = [&](std::uint32_t a, std::uint32_t b) {
        return session::timeBefore(events[a].time, events[b].time);
    };
    if (!std::is_sorted(closings.begin(), closings.end(), closingBefore))
        std::stable_sort(closings.begin(), closings.end(), closingBefore);

    // 2. Close times by registry key, each key's times in a first-in first-out run of one
    // shared array (keys by dense id, runs laid out by counting).
    std::unordered_map<std::string, std::uint32_t> keyIds;
    keyIds.reserve(closings.size());
    std::vector<std::uint32_t> closingKey(closings.size(), UINT32_MAX);
    std::vector<std::uint32_t> runEnd;  // per key id: count, then the run's end
    for (std::size_t j = 0; j < closings.size(); ++j) {
        const TradeActivityEvent& e = events[closings[j]];
        if (!e.side) continue;
        auto [it, added] =
            keyIds.try_emplace(positionRegistryKey(e.symbol, e.granularity, e.pattern,
                                                   !isShort(e.side), e.entryTime.value_or(e.time)),
                               static_cast<std::uint32_t>(runEnd.size()));
        if (added) runEnd.push_back(0);
        closingKey[j] = it->second;
        ++runEnd[it->second];
    }
    std::vector<std::uint32_t> runHead(runEnd.size());
    for (std::uint32_t id = 0, sum = 0; id < runEnd.size(); ++id) {
        runHead[id] = sum;
        sum += runEnd[id];
        runEnd[id] = runHead[id];
    }
    std::vector<double> closeTimes(closings.size());
    for (std::size_t j = 0; j < closings.size(); ++j)
        if (closingKey[j] != UINT32_MAX)
            closeTimes[runEnd[closingKey[j]]++] = events[closings[j]].time;

    // 3. Positions: one registry look-up per opening, under the registry's lock.
    BacktestPositionRegistry& registry =
        sources.registry ? *sources.registry : BacktestPositionRegistry::shared();
    std::unordered_map<std::string, std::uint32_t> symbolIds;
    std::vector<std::string> symbols;
    std::vector<Position> positions;
    double earliestOpening = kNoValue;
    for (std::uint32_t index : openings) {
        const TradeActivityEvent& e = events[index];
        if (session::timeBefore(e.time, earliestOpening)) earliestOpening = e.time;
        if (!e.side) continue;
        const bool isLong = !isShort(e.side);
        const std::string key =
            positionRegistryKey(e.symbol, e.granularity, e.pattern, isLong, e.time);
        std::optional<BacktestPositionRegistry::Entry> entry;
        if (sources.positions) {
            if (auto it = sources.positions->find(key); it != sources.positions->end())
                entry = it->second;
        } else {
            entry = registry.entry(key);
        }
        if (!entry) continue;
        const double scale =
            e.notional && entry->notional > 0 ? *e.notional / entry->notional : 1.0;
        double closeTime = kNoValue;
        if (auto it = keyIds.find(key);
            it != keyIds.end() && runHead[it->second] < runEnd[it->second])
            closeTime = closeTimes[runHead[it->second]++];
        auto [symbolIt, added] = symbolIds.try_emplace(platform::upperCasedSymbol(e.symbol),
                                                       static_cast<std::uint32_t>(symbols.size()));
        if (added) symbols.push_back(symbolIt->first);
        positions.push_back(Position{symbolIt->second, isLong, e.time, closeTime, entry->entryPrice,
                                     entry->exposure * scale});
    }

    // 4. Daily closes, loaded in parallel and kept in symbol order.
    const MarkToMarketCandleSource candles =
        sources.candles ? sources.candles : cachedCandleSource();
    auto series = loadDailyCloses(symbols, months, candles, sources.parallelLoads);
    std::erase_if(positions, [&](const Position& p) { return !series[p.symbol]; });
    if (positions.empty()) return std::nullopt;

    // 5. Trading days: every day key of a priced symbol, with the latest stamp among them;
    // closes in a day × symbol array, NaN where a symbol has no candle that day.
    std::vector<std::int32_t> days;
    for (const auto& s : series)
        if (s)
            for (const DailyClose& d : *s) days.push_back(d.dayKey);
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    const std::size_t symbolCount = symbols.size();
    std::vector<double> stamps(days.size(), -std::numeric_limits<double>::infinity());
    std::vector<double> closes(days.size() * symbolCount, kNoValue);
    for (std::size_t sym = 0; sym < symbolCount; ++sym) {
        if (!series[sym]) continue;
        std::size_t day = 0;
        for (const DailyClose& d : *series[sym]) {
            while (days[day] < d.dayKey) ++day;
            stamps[day] = std::max(stamps[day], d.time);
            closes[day * symbolCount + sym] = d.close;
        }
    }

    // 6. The walk: a cursor over the sorted closings for realized profit, one over the
    // positions by opening time for the open set.
    const double firstClosing = events[closings.front()].time;
    const double start =
        session::timeBefore(earliestOpening, firstClosing) ? earliestOpening : firstClosing;
    std::stable_sort(positions.begin(), positions.end(), [](const Position& a, const Position& b) {
        return session::timeBefore(a.openTime, b.openTime);
    });
    MarkToMarketResult result;
    result.pricedPositions = static_cast<int>(positions.size());
    result.totalPositions = static_cast<int>(openings.size());
    result.points.reserve(days.size() + 1);
    result.points.push_back(EquityCurvePoint::make(start, 0));
    std::vector<double> lastPrice(positions.size(), kNoValue);
    std::vector<std::uint32_t> open;
    double realized = 0;
    std::size_t closingCursor = 0;
    std::size_t positionCursor = 0;
    for (std::size_t day = 0; day < days.size(); ++day) {
        const double stamp = stamps[day];
        if (stamp < start) continue;
        for (; closingCursor < closings.size() && events[closings[closingCursor]].time <= stamp;
             ++closingCursor)
            realized += events[closings[closingCursor]].profit.value_or(0);
        for (; positionCursor < positions.size() && positions[positionCursor].openTime <= stamp;
             ++positionCursor)
            open.push_back(static_cast<std::uint32_t>(positionCursor));
        // Closed positions leave the set; the others, in the order they joined, are valued.
        const double* dayCloses = closes.data() + day * symbolCount;
        double unrealized = 0;
        std::size_t kept = 0;
        for (std::uint32_t p : open) {
            const Position& position = positions[p];
            if (position.closeTime <= stamp) continue;  // false for NaN: still open
            double price = dayCloses[position.symbol];
            if (std::isnan(price)) price = lastPrice[p];
            if (std::isnan(price)) price = position.entryPrice;
            lastPrice[p] = price;
            double r = price / position.entryPrice - 1;
            if (!position.isLong) r = -r;
            unrealized += r * position.exposure;
            open[kept++] = p;
        }
        open.resize(kept);
        if (unrealized < result.worstOpenLoss) {
            result.worstOpenLoss = unrealized;
            result.worstOpenLossAt = stamp;
        }
        result.points.push_back(EquityCurvePoint::make(stamp, realized + unrealized));
    }
    return result;
}

}  // namespace quillex::capital::BacktestMarkToMarket
