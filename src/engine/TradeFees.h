#pragma once
// The fees of the backtest's simulated fills, charged on a fill's notional (price × shares),
// and the spread of an option-hold position's simulated option: the one definition every
// entry, exit and open-position figure uses.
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

// An option-hold position pays 1 % of its premium when it buys the option and 1 % of the
// option's value when it sells it; an option worth this much or less is sold without spread.
inline constexpr double kOptionSpreadRate = 0.01;
inline constexpr double kOptionSpreadFreeValue = 0.5;

// Both sides of the spread, for an option bought for `premium` and now worth `value`.
inline double optionSpreadOf(double premium, double value) {
    return kOptionSpreadRate * premium +
           (value > kOptionSpreadFreeValue ? kOptionSpreadRate * value : 0);
}

}  // namespace quillex::engine
