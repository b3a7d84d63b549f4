#pragma once
// One point of an equity or return curve: dollars on a profit-and-loss curve, percent on a
// return curve. Kept here, below both the capital code that draws strategy curves and the
// market data that builds the benchmark curve beside them.
#include "signals/Candlestick.h"

namespace quillex::signals {

struct EquityCurvePoint {
    CandleId id;                      // a fresh random identity (the fast per-thread generator)
    double timestamp = 0;             // Unix seconds
    double cumulativePnL = 0;         // the curve's value at that time
    bool includesUnrealized = false;  // the value counts open positions' unrealized result

    static EquityCurvePoint make(double timestamp, double value, bool includesUnrealized = false) {
        return EquityCurvePoint{makeCandleId(), timestamp, value, includesUnrealized};
    }
    bool operator==(const EquityCurvePoint&) const = default;
};

}  // namespace quillex::signals
