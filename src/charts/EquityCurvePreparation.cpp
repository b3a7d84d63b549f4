/*
 * Turns the inputs of the equity panel into a text key and a finished curve. The key joins five
 * parts with dashes and coarsens the amounts, so a small move in them can leave it unchanged. The
 * curve goes from events to points, from points to statistics, and then to a thinned copy for
 * drawing, with null returned when an early step yields too little. Neither function keeps state
 * between calls.
 */
#include "charts/EquityCurvePreparation.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "capital/EquityCurvePoints.h"
#include "capital/EquityCurveStats.h"
#include "platform/NumberText.h"

namespace quillex::charts {

namespace {

// A whole number as text. The cast to an integer is taken only when the value is finite and
// in range; anything else keeps its decimal text ("inf", or the digits of a huge amount).
void appendWhole(std::string& out, double whole) {
    constexpr double kLimit = 9.0e18;  // inside the int64 range
    // Casting NaN or a double outside the int64 range is undefined behaviour, so this test has to
    // come before the cast.
    if (std::isfinite(whole) && std::fabs(whole) < kLimit) {
        platform::appendInteger(out, static_cast<std::int64_t>(whole));
    } else {
        platform::appendFixed(out, whole, 0);
    }
}

}  // namespace

std::string equityCurveKey(std::size_t eventCount, const std::string& lastEventId,
                           double unrealizedPnL, session::ActivityMode mode,
                           std::optional<double> capitalBasis) {
    std::string key;
    key.reserve(64 + lastEventId.size());
    platform::appendInteger(key, static_cast<std::int64_t>(eventCount));
    key += '-';
    key += lastEventId;
    key += '-';
    appendWhole(key, std::round(unrealizedPnL));
    key += '-';
    key += session::rawValue(mode);
    key += '-';
    // A basis of 25,090 gives 250.9 and is written as 250, so it shares its key part with a basis
    // of 25,000.
    appendWhole(key, capitalBasis ? std::trunc(*capitalBasis / 100) : 0.0);
    return key;
}

std::shared_ptr<const capital::PreparedEquityCurve> prepareEquityCurve(
    std::span<const session::TradeActivityEvent> events, std::optional<double> valuationTime,
    double unrealizedPnL, const std::optional<capital::EquityCapitalBasis>& basis) {
    std::vector<signals::EquityCurvePoint> points =
        capital::equityCurveFromActivityEvents(events, valuationTime, unrealizedPnL);
    if (points.size() < 2) return nullptr;
    std::optional<capital::EquityCurveStats> stats = capital::EquityCurveStats::compute(points);
    // Missing statistics also end in null, so a curve that is returned has its stats filled.
    if (!stats) return nullptr;

    auto curve = std::make_shared<capital::PreparedEquityCurve>();
    curve->returnStats = capital::EquityCurveStats::returnOnCapital(basis, points, *stats);
    curve->displayPoints = capital::downsampleEquityCurve(points, kEquityCurveDisplayPoints);
    // Takes off the first point, and the last one when it carries the unrealized amount: 12 points
    // ending in an unrealized one give 10 closed trades.
    curve->closedTradeCount =
        static_cast<int>(points.size()) - 1 - (points.back().includesUnrealized ? 1 : 0);
    curve->stats = *stats;
    if (basis) {
        curve->capitalBasis = basis->basis;
        curve->capitalBasisLabel = basis->label;
    }
    // Moved last, because the statistics, the thinning and the count above all read the full list.
    curve->allPoints = std::move(points);
    return curve;
}

}  // namespace quillex::charts
