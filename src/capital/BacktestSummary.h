#pragma once
// One card's backtest result, made at the end of a card replay, by the capital-cap pass and by
// the compounding walk. A plain value, immutable once built; times are Unix seconds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/DeploymentEvent.h"

namespace quillex::capital {

struct BacktestSummary {
    std::string symbol;
    std::string granularity;  // "5m"
    std::int64_t months = 0;
    std::int64_t candleCount = 0;
    std::int64_t totalTrades = 0;  // closed trades
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double netPnL = 0;   // realized, plus the unrealized profit of positions open at the end
    double winRate = 0;  // percent; 0 without trades
    std::int64_t openPositionsAtEnd = 0;
    double deployedAtEnd = 0;
    double unrealizedPnL = 0;  // after the entry fees of the positions still open
    double maxDeployedPeak = 0;
    std::optional<double> peakDeployedAt;                    // when the peak was first reached
    std::vector<session::DeploymentEvent> deploymentEvents;  // one point per change
    // The candles were the generated samples shipped with the application, not market data.
    bool generatedSampleCandles = false;
    // The cached history was stale and served as it was (the service could not be used): the
    // time of its newest candle.
    std::optional<double> historyNotUpdatedThrough;

    // Field by field: numbers compare numerically, so a NaN is unequal to itself and 0 == -0.
    bool operator==(const BacktestSummary&) const = default;

    // The watchlist card's lines, formatted without the locale:
    //   XYZ 5m · 2Y · 9000 candles
    //   Trades: 10 · Wins: 6 · Losses: 4
    //   Win rate: 60.0%
    //   Net P/L: $123.46
    //   Still open: 2 · Deployed ~$1500 · Unrealized $-3.20   (only with open positions)
    //   Peak deployed: ~$2500                                  (only with a peak above 0)
    std::string cardText() const;
};

}  // namespace quillex::capital
