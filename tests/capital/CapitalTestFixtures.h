#pragma once
// Fixtures the capital tests share: the user's zone and local wall times, trade records of
// one test card, and the summary fields a reference rebuild takes from a card's figures.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestCapitalTradeRecord.h"
#include "capital/BacktestSummary.h"
#include "capital/CapitalCapPass2.h"
#include "platform/LocalCalendar.h"

namespace quillex::capital::fixtures {

// Sets the process's zone (TZ) and makes the calendar read it again.
inline void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    platform::LocalCalendar::resetForTesting();
}

// A local wall time through the C library, independent of the code under test.
inline double local(int y, int mo, int d, int h = 10, int mi = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

// An open long trade of pattern 101 on XYZ 5m (or `card`).
inline BacktestCapitalTradeRecord openRecord(std::string id, double openTime,
                                             double notional = 1000, std::string card = "XYZ_5m") {
    BacktestCapitalTradeRecord r;
    r.bracketId = std::move(id);
    r.cardId = std::move(card);
    r.symbol = "XYZ";
    r.granularity = "5m";
    r.pattern = 101;
    r.side = "long";
    r.openTime = openTime;
    r.notional = notional;
    return r;
}

// The pass-1 summaries in card order: symbol, then granularity, in text order.
inline std::vector<std::pair<std::string, const BacktestSummary*>> referenceCardOrder(
    const Pass1Summaries& summaries) {
    std::vector<std::pair<std::string, const BacktestSummary*>> cards;
    for (const auto& [id, s] : summaries) cards.emplace_back(id, s.get());
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
        if (a.second->symbol != b.second->symbol) return a.second->symbol < b.second->symbol;
        return a.second->granularity < b.second->granularity;
    });
    return cards;
}

// A rebuilt summary as the rules read literally: the pass-1 card, the run's months and the
// card's figures; the deployment fields are left to the caller.
inline BacktestSummary referenceSummary(const BacktestSummary& pass1, std::int64_t months,
                                        const CappedCardStats& stats) {
    BacktestSummary s;
    s.symbol = pass1.symbol;
    s.granularity = pass1.granularity;
    s.candleCount = pass1.candleCount;
    s.months = months;
    s.totalTrades = stats.closedCount;
    s.wins = stats.wins;
    s.losses = stats.losses;
    s.netPnL = stats.netProfit;
    s.winRate = stats.closedCount > 0 ? static_cast<double>(stats.wins) /
                                            static_cast<double>(stats.closedCount) * 100.0
                                      : 0.0;
    s.openPositionsAtEnd = stats.openCount;
    s.deployedAtEnd = stats.deployedAtEnd;
    s.unrealizedPnL = stats.unrealizedAtEnd;
    return s;
}

}  // namespace quillex::capital::fixtures
