#pragma once
// Curves over the equity-curve point record: the cumulative profit curve of a run's activity,
// its conversion to percent returns, and downsampling for display. Free functions, because the
// point is a signals record that cannot know activity events.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "session/TradeActivityEvent.h"
#include "signals/EquityCurvePoint.h"

namespace quillex::capital {

// How the chart shows a curve: as percent return on capital or in dollars.
enum class EquityCurveYAxisMode { returnOnCapital, dollars };
inline constexpr EquityCurveYAxisMode kAllEquityCurveYAxisModes[] = {
    EquityCurveYAxisMode::returnOnCapital, EquityCurveYAxisMode::dollars};
std::string_view rawValue(EquityCurveYAxisMode mode);
std::optional<EquityCurveYAxisMode> equityCurveYAxisModeFromRawValue(std::string_view raw);

// The cumulative realized profit: a start point of 0 at the earliest opening or closing, then
// one point per closing in time order (equal times in list order). With |unrealized| above
// half a cent, a last point adds it, at asOf or else at the last closing's time. Empty
// without a closing. Refused openings play no part.
std::vector<signals::EquityCurvePoint> equityCurveFromActivityEvents(
    std::span<const session::TradeActivityEvent> events, std::optional<double> asOf,
    double unrealized);

// In the return mode with a basis above 0, each point as percent of the basis with a fresh id;
// otherwise the same points.
std::vector<signals::EquityCurvePoint> returnOnCapitalPoints(
    std::vector<signals::EquityCurvePoint> points, EquityCurveYAxisMode mode,
    std::optional<double> basis);

// At most maximumCount points evenly spread over the curve, both ends always kept, in order;
// the curve unchanged when maximumCount is below 2 or not below its length.
std::vector<signals::EquityCurvePoint> downsampleEquityCurve(
    const std::vector<signals::EquityCurvePoint>& points, int maximumCount);

}  // namespace quillex::capital
