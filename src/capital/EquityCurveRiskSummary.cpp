/*
 * Walks a profit curve once, in the order given, and records its lowest equity and its deepest
 * percentage fall below the running peak. The closed-trade variant first trims the curve, then
 * runs the same walk.
 */
#include "capital/EquityCurveRiskSummary.h"

#include <algorithm>

namespace quillex::capital {

std::optional<EquityCurveRiskSummary> EquityCurveRiskSummary::compute(
    std::span<const signals::EquityCurvePoint> points, double basis) {
    if (!(basis > 0) || points.empty()) return std::nullopt;
    EquityCurveRiskSummary summary;
    summary.capitalBasis = basis;
    summary.troughEquity = basis;
    // Starting at the basis counts losses before any gain as drawdown and keeps the divisor above
    // 0. With basis 1000 and profits 0, 200, -100, the fall is 900 - 1200 = -300, or -25%, and the
    // trough return is -10%.
    double peak = basis;
    for (const signals::EquityCurvePoint& point : points) {
        const double equity = basis + point.cumulativePnL;
        // The second test dates a trough that only equals the basis, at its first point; later
        // ties leave it alone.
        if (equity < summary.troughEquity ||
            (equity == summary.troughEquity && !summary.troughAt)) {
            summary.troughPnL = point.cumulativePnL;
            summary.troughEquity = equity;
            summary.troughAt = point.timestamp;
        }
        peak = std::max(peak, equity);
        const double fall = equity - peak;
        const double percent = fall / peak * 100;
        // Chosen by percent, so the dollars belong to that same fall, which need not be the
        // largest in dollars.
        if (percent < summary.maxDrawdownPercent) {
            summary.maxDrawdownPercent = percent;
            summary.maxDrawdownDollars = fall;
            summary.maxDrawdownAt = point.timestamp;
        }
    }
    summary.troughReturnPercent = summary.troughPnL / basis * 100;
    return summary;
}

std::optional<EquityCurveRiskSummary> EquityCurveRiskSummary::closedTrades(
    std::span<const signals::EquityCurvePoint> points, double basis) {
    return compute(closedTradePoints(points), basis);
}

// Returns a view into the caller's points, which must outlive it. Only the last point is tested.
std::span<const signals::EquityCurvePoint> closedTradePoints(
    std::span<const signals::EquityCurvePoint> points) {
    if (!points.empty() && points.back().includesUnrealized)
        points = points.first(points.size() - 1);
    return points;
}

}  // namespace quillex::capital
