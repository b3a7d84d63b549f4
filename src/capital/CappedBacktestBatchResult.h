#pragma once
// What the capital-cap pass (and the compounding walk) hands back: the refused openings, the
// admitted trades and every card's summary rebuilt from its admitted trades.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capital/BacktestCapitalTradeRecord.h"
#include "capital/BacktestSummary.h"
#include "capital/TimedEvent.h"

namespace quillex::capital {

struct CappedBacktestBatchResult {
    double totalNetPnL = 0;  // sum of the card results' netPnL, in card order
    std::int64_t forgoneCapitalLimit = 0;
    std::int64_t approvedOpenCount = 0;                      // distinct admitted ids
    std::vector<ForgoneOpenEvent> forgoneEvents;             // capture order
    std::vector<BacktestCapitalTradeRecord> approvedTrades;  // archive order, unchanged
    std::map<std::string, BacktestSummary> cardResults;      // card id → rebuilt summary

    bool operator==(const CappedBacktestBatchResult&) const = default;
};

}  // namespace quillex::capital
