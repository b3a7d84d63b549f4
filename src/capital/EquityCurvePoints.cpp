/*
 * Builds a cumulative profit curve from trade activity, rescales a curve to percent of capital and
 * thins a curve for display. Each function returns a new vector and shares no state, so the steps
 * can be chained. The building step alone orders by time; the other two keep the order they are
 * given.
 */
#include "capital/EquityCurvePoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "session/ActivityTimeOrder.h"

namespace quillex::capital {

using session::TradeActivityEvent;
using signals::EquityCurvePoint;

namespace {
constexpr double kUnrealizedThreshold = 0.005;
}

std::string_view rawValue(EquityCurveYAxisMode mode) {
    return mode == EquityCurveYAxisMode::returnOnCapital ? "returnOnCapital" : "dollars";
}

// Searches the texts rawValue gives, so a new mode must also be added to kAllEquityCurveYAxisModes
// to be found.
std::optional<EquityCurveYAxisMode> equityCurveYAxisModeFromRawValue(std::string_view raw) {
    for (EquityCurveYAxisMode mode : kAllEquityCurveYAxisModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

std::vector<EquityCurvePoint> equityCurveFromActivityEvents(
    std::span<const TradeActivityEvent> events, std::optional<double> asOf, double unrealized) {
    // Holds indexes because the events are a read-only view; sorting these leaves the caller's
    // list as it is.
    std::vector<std::uint32_t> closings;
    // NaN stands for no time yet; the first replacement relies on timeBefore ordering a real time
    // ahead of it.
    double earliest = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& e = events[i];
        if (e.kind == TradeActivityEvent::Kind::forgone) continue;
        if (session::timeBefore(e.time, earliest)) earliest = e.time;
        if (e.kind == TradeActivityEvent::Kind::closed) closings.push_back(i);
    }
    if (closings.empty()) return {};
    // The activity list is kept in time order, so the sort is usually skipped.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return session::timeBefore(events[a].time, events[b].time);
    };
    if (!std::is_sorted(closings.begin(), closings.end(), before))
        std::stable_sort(closings.begin(), closings.end(), before);

    std::vector<EquityCurvePoint> points;
    // Room for the starting point and the possible unrealized one besides the closings.
    points.reserve(closings.size() + 2);
    points.push_back(EquityCurvePoint::make(earliest, 0));
    double sum = 0;
    for (std::uint32_t i : closings) {
        // A closing without a profit still adds a point at the unchanged sum. Profits of 100, none
        // and -40 with 25 unrealized give 0, 100, 100, 60 and 85.
        sum += events[i].profit.value_or(0);
        points.push_back(EquityCurvePoint::make(events[i].time, sum));
    }
    if (std::fabs(unrealized) > kUnrealizedThreshold)
        points.push_back(EquityCurvePoint::make(asOf.value_or(events[closings.back()].time),
                                                sum + unrealized, true));
    return points;
}

std::vector<EquityCurvePoint> returnOnCapitalPoints(std::vector<EquityCurvePoint> points,
                                                    EquityCurveYAxisMode mode,
                                                    std::optional<double> basis) {
    if (mode != EquityCurveYAxisMode::returnOnCapital || !basis || !(*basis > 0)) return points;
    // Scales profit only, keeping time and the unrealized flag: 500 on a basis of 50000 becomes 1.
    for (EquityCurvePoint& point : points)
        point = EquityCurvePoint::make(point.timestamp, point.cumulativePnL * 100 / *basis,
                                       point.includesUnrealized);
    return points;
}

std::vector<EquityCurvePoint> downsampleEquityCurve(const std::vector<EquityCurvePoint>& points,
                                                    int maximumCount) {
    const std::size_t n = points.size();
    // Testing for less than 2 first keeps a negative count out of the unsigned cast and makes
    // `steps` below at least 1, so the division is defined.
    if (maximumCount < 2 || static_cast<std::size_t>(maximumCount) >= n) return points;
    // The indices floor(i × (n − 1) / (maximum − 1)) rise with i, so they come out ascending;
    // only repeats are skipped, and the last point is added should rounding stop short of it.
    std::vector<EquityCurvePoint> result;
    result.reserve(static_cast<std::size_t>(maximumCount));
    const double last = static_cast<double>(n - 1);
    const double steps = static_cast<double>(maximumCount - 1);
    std::size_t next = 0;  // the smallest index not taken yet
    for (int i = 0; i < maximumCount; ++i) {
        // With 5 points and a maximum of 3, the indexes are 0, 2 and 4. The min keeps the index
        // inside the curve whatever the rounding does.
        const auto index = std::min(n - 1, static_cast<std::size_t>(std::floor(i * last / steps)));
        if (index < next) continue;
        result.push_back(points[index]);
        next = index + 1;
    }
    // `next` equals n exactly when the last point has been taken.
    if (next != n) result.push_back(points[n - 1]);
    return result;
}

}  // namespace quillex::capital
