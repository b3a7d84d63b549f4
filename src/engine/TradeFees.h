#pragma once
// The fees of the backtest's simulated fills, charged on a fill's notional (price × shares):
// the one definition every entry, exit and open-position figure uses.
namespace quillex::engine {

// A resting (maker) order's rate and a crossing (taker) one's.
inline constexpr double kMakerFeeRate = 0.0002;
inline constexpr double kTakerFeeRate = 0.0006;

inline double fillFeeOf(double notional, bool maker) {
    return (maker ? kMakerFeeRate : kTakerFeeRate) * notional;
}

// Every backtest entry fills at the maker rate. A trade's result counts this fee as well as
// its exit costs, closed or still open, so a card's net, the portfolio passes, the activity
// log and the run logs all add the same figures.
inline double entryFeeOf(double notional) {
    return fillFeeOf(notional, true);
}

}  // namespace quillex::engine
