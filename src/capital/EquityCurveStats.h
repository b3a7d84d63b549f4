#pragma once
// Peak, deepest fall, final and lowest value of a curve, in dollars or, for the return view,
// in percent of the capital basis. The peak, the fall and the low point are the closed trades'
// (the run log's closed-trade figures); only the final value counts open positions.
#include <optional>
#include <span>

#include "capital/EquityCapitalBasis.h"
#include "signals/EquityCurvePoint.h"

namespace quillex::capital {

struct EquityCurveStats {
    double peakPnL = 0;      // highest closed-trade value, never below 0
    double maxDrawdown = 0;  // most negative distance below the running peak, never above 0
    double finalPnL = 0;     // the last point's value, open positions included
    double troughPnL = 0;    // lowest closed-trade value, never above 0

    bool operator==(const EquityCurveStats&) const = default;

    // None for an empty curve.
    static std::optional<EquityCurveStats> compute(
        std::span<const signals::EquityCurvePoint> points);
    // The dollar figures as percent of the basis, the fall being the closed-trade risk
    // summary's percent drawdown (0 when it gives none). None without a basis above 0.
    static std::optional<EquityCurveStats> returnOnCapital(
        const std::optional<EquityCapitalBasis>& basis,
        std::span<const signals::EquityCurvePoint> points, const EquityCurveStats& dollars);
};

}  // namespace quillex::capital
