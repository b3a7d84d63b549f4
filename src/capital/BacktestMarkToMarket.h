#pragma once
// The daily mark-to-market of a run: every position rebuilt from the run's activity events and
// the position registry, valued at each New York trading day's close from the cached candles.
// The run log derives its mark-to-market drawdown from the result.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capital/BacktestPositionRegistry.h"
#include "capital/MarkToMarketCandleSource.h"
#include "session/TradeActivityEvent.h"
#include "signals/EquityCurvePoint.h"

namespace quillex::capital {

struct MarkToMarketResult {
    // The start point and one point per trading day; every point has includesUnrealized false
    // although the daily values include the open positions.
    std::vector<signals::EquityCurvePoint> points;
    int pricedPositions = 0;   // positions with a registry entry whose symbol has daily closes
    int totalPositions = 0;    // openings among the events
    double worstOpenLoss = 0;  // lowest daily unrealized total, 0 if never below
    std::optional<double> worstOpenLossAt;  // that day's stamp, Unix seconds
};

// The last candle of one New York calendar day.
struct DailyClose {
    std::int32_t dayKey = 0;  // yyyymmdd
    double time = 0;          // Unix seconds
    double close = 0;
    bool operator==(const DailyClose&) const = default;
};

namespace BacktestMarkToMarket {

// The timeframes tried for a symbol's candles, in order; the first with candles is used.
inline constexpr std::array<const char*, 8> kTimeframes{"1h",  "30m", "15m", "20m",
                                                        "10m", "5m",  "3m",  "1m"};

// One entry per New York day that has a candle, ascending; nothing when no timeframe has a
// candle with a usable time. Only the closes are kept; the candles are let go.
std::optional<std::vector<DailyClose>> dailyClosesForSymbol(const std::string& symbol,
                                                            std::int64_t months,
                                                            const MarkToMarketCandleSource& source);

struct Sources {
    MarkToMarketCandleSource candles;              // cachedCandleSource() when empty
    BacktestPositionRegistry* registry = nullptr;  // the shared registry when null
    // Load the symbols on the user-initiated pool as well as on the calling thread; false
    // loads them all on the calling thread.
    bool parallelLoads = true;
    // When set, the positions are read from this snapshot instead of the registry.
    std::shared_ptr<const BacktestPositionRegistry::Entries> positions = nullptr;
};

// Nothing when the events hold no opening or no closing, or no position could be priced.
// The symbols' closes load in parallel (the calling thread takes its share, so it may even be
// a pool thread); the day walk runs on the calling thread. The same events, registry and
// candles give the same result, ids aside, whatever order the loads finish in.
std::optional<MarkToMarketResult> dailyEquityCurve(
    std::span<const session::TradeActivityEvent> events, std::int64_t months,
    const Sources& sources = {});

}  // namespace BacktestMarkToMarket

}  // namespace quillex::capital
