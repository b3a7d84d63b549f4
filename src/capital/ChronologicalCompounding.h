#pragma once
// Pass 2 of a Run All with compounding: every pass-1 opening and closing of every card in
// event order (see EventOrder) as one portfolio. Each opening is re-sized with the per-trade
// notional in force at its moment and admitted while the moving cap (capital limit on) and
// the card's bankroll (per-card bankroll in option-hold mode) hold it; each admitted trade's
// profit is scaled to its new size; at every month or quarter end the period's profit is
// reinvested through the compounding state, which also takes the year-end tax. The result
// has the form of the capital-cap pass's.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"
#include "capital/BacktestCompoundingState.h"
#include "capital/CapitalCapPass2.h"
#include "capital/CappedBacktestBatchResult.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::capital {

namespace BacktestChronologicalCompounding {

// One admitted opening.
struct AcceptedTrade {
    BacktestCapitalTradeRecord record;  // netProfit scaled once closed; unrealized scaled if open
    double effectiveNotional = 0;       // dollars allocated in pass 2
    std::optional<double> scaledNetProfit;      // absent until the closing is walked
    std::optional<double> scaledUnrealizedPnL;  // open at the end: scaled; else the record's

    bool operator==(const AcceptedTrade&) const = default;
};

// What the walk reads of the run besides the events: the run's settings and whether the
// option-hold simulation is active (the per-card bankroll applies only then).
struct WalkSettings {
    settings::TradingSettingsSnapshot trading;
    bool optionHoldSimulationActive = false;
};
// The walk settings of a Run All on this product.
WalkSettings walkSettingsOf(const settings::TradingSettingsSnapshot& trading);

// The walk. symbolCount is the number of watchlist symbols, months the run's length. With the
// period off, no symbols or no events, it filters under the capital-limit amount instead and
// leaves the state alone.
CappedBacktestBatchResult run(const TimedEventList& events, const TradeRecordList& trades,
                              const Pass1Summaries& summaries, const WalkSettings& settings,
                              std::int64_t symbolCount, std::int64_t months,
                              const Pass2Reporter& reporter,
                              BacktestCompoundingState& state = BacktestCompoundingState::shared());

// A card's figures from its accepted trades, in order. An open trade's scaled unrealized
// profit counts in the net profit too.
CappedCardStats cardTradeStats(std::span<const AcceptedTrade> trades);

}  // namespace BacktestChronologicalCompounding

// The walk over the stores' current contents.
CappedBacktestBatchResult runCompoundingPass2(
    const BacktestCapitalEventCollector& collector, const BacktestCapitalPass1Archive& archive,
    const BacktestChronologicalCompounding::WalkSettings& settings, std::int64_t symbolCount,
    std::int64_t months, const Pass2Reporter& reporter,
    BacktestCompoundingState& state = BacktestCompoundingState::shared());

}  // namespace quillex::capital
