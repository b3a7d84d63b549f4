#pragma once
// How deep a curve fell: the deepest fall below its running peak and the lowest point reached,
// against a capital basis. Percentages are negative or zero for a loss.
#include <optional>
#include <span>

#include "signals/EquityCurvePoint.h"

namespace quillex::capital {

struct EquityCurveRiskSummary {
    double capitalBasis = 0;
    double maxDrawdownPercent = 0;  // of the running peak equity; 0 without a fall
    double maxDrawdownDollars = 0;
    std::optional<double> maxDrawdownAt;  // Unix seconds
    double troughPnL = 0;                 // lowest cumulative profit, the start of 0 counted
    double troughEquity = 0;              // basis + troughPnL
    double troughReturnPercent = 0;       // troughPnL / basis × 100
    std::optional<double> troughAt;

    bool operator==(const EquityCurveRiskSummary&) const = default;

    // None for a basis of 0 or less or no points.
    static std::optional<EquityCurveRiskSummary> compute(
        std::span<const signals::EquityCurvePoint> points, double basis);
    // The same over the closed trades only: a last point that counts open positions plays no
    // part. The activity pane and the run log both take their closed-trade figures from here,
    // so the two agree.
    static std::optional<EquityCurveRiskSummary> closedTrades(
        std::span<const signals::EquityCurvePoint> points, double basis);
};

// The points of the closed trades: the curve without a last point that counts open positions.
std::span<const signals::EquityCurvePoint> closedTradePoints(
    std::span<const signals::EquityCurvePoint> points);

}  // namespace quillex::capital
