#pragma once
// The equity panel's preparation, free of any view: the key that fingerprints its input (the
// identity of the preparation and of the shared cache entry) and the curve prepared off the
// main thread from a copy of that input.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "capital/EquityCapitalBasis.h"
#include "capital/PreparedEquityCurve.h"
#include "session/ActivityMode.h"
#include "session/TradeActivityEvent.h"

namespace quillex::charts {

inline constexpr int kEquityCurveDisplayPoints = 480;

// "<count>-<last id>-<unrealized>-<mode>-<basis / 100>": the unrealized amount rounded to
// whole dollars (halves away from zero), the basis in hundreds of dollars truncated toward
// zero (0 without one). A part that is not finite reads "nan", "inf" or "-inf".
std::string equityCurveKey(std::size_t eventCount, const std::string& lastEventId,
                           double unrealizedPnL, session::ActivityMode mode,
                           std::optional<double> capitalBasis);

// The curve of the events with its statistics and display points; null when it has fewer
// than two points. The unrealized point sits at valuationTime, or without one at the last
// closing. Pure: runs on a worker thread.
std::shared_ptr<const capital::PreparedEquityCurve> prepareEquityCurve(
    std::span<const session::TradeActivityEvent> events, std::optional<double> valuationTime,
    double unrealizedPnL, const std::optional<capital::EquityCapitalBasis>& basis);

}  // namespace quillex::charts
