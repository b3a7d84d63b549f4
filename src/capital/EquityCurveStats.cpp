/*
 * Reduces a curve to its peak, trough, drawdown and final profit, in dollars or as percent of a
 * capital basis. The percent form takes the dollar result as input, so that is computed first from
 * the same points.
 */
#include "capital/EquityCurveStats.h"

#include <algorithm>

#include "capital/EquityCurveRiskSummary.h"

namespace quillex::capital {

std::optional<EquityCurveStats> EquityCurveStats::compute(
    std::span<const signals::EquityCurvePoint> points) {
    if (points.empty()) return std::nullopt;
    EquityCurveStats stats;
    for (const signals::EquityCurvePoint& point : closedTradePoints(points)) {
        const double x = point.cumulativePnL;
        // The peak is raised before the drawdown is taken, so a new high counts as no fall.
        stats.peakPnL = std::max(stats.peakPnL, x);
        stats.maxDrawdown = std::min(stats.maxDrawdown, x - stats.peakPnL);
        stats.troughPnL = std::min(stats.troughPnL, x);
    }
    // Taken from the full curve, so a last point with open positions counts here though the loop
    // leaves it out.
    stats.finalPnL = points.back().cumulativePnL;
    return stats;
}

std::optional<EquityCurveStats> EquityCurveStats::returnOnCapital(
    const std::optional<EquityCapitalBasis>& basis,
    std::span<const signals::EquityCurvePoint> points, const EquityCurveStats& dollars) {
    if (!basis || !(basis->basis > 0)) return std::nullopt;
    const double b = basis->basis;
    EquityCurveStats stats;
    stats.peakPnL = dollars.peakPnL * 100 / b;
    stats.finalPnL = dollars.finalPnL * 100 / b;
    stats.troughPnL = dollars.troughPnL * 100 / b;
    // Drawdown cannot be scaled like the others, since its percent is of the running peak equity:
    // on a basis of 1000, falling from 200 to -100 is -25%, not -30%.
    const auto risk = EquityCurveRiskSummary::closedTrades(points, b);
    // No result means no closed-trade points, which counts as no drawdown.
    stats.maxDrawdown = risk ? risk->maxDrawdownPercent : 0;
    return stats;
}

}  // namespace quillex::capital
