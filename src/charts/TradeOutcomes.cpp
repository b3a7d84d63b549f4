/*
 * Turns a list of trade events into the numbers a win/loss scatter needs. prepareTradeOutcomes
 * filters out the closes, counts wins and losses over the full set, then hands their indices to
 * sampleEvenly; the value range and the time span come from the thinned points. Indices into the
 * caller's vector travel between the steps, so the events themselves are not copied. Nothing is
 * kept between calls.
 */
#include "charts/TradeOutcomes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "charts/TimeAxis.h"

namespace quillex::charts {
namespace {

using session::TradeActivityEvent;

constexpr std::size_t kCloseReserveCap = 8192;

// printf's "%+.Nf" in the C locale, whatever the process locale is.
std::string signedFixed(double value, int precision, const char* suffix) {
    // The number is written from the second byte, which leaves room to put a plus sign in front
    // without moving the digits.
    char buffer[64];
    char* start = buffer + 1;
    const auto [end, error] =
        std::to_chars(start, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // A value too long for the buffer gives an empty label instead of a cut-off one.
    if (error != std::errc{}) return {};
    if (*start != '-') {
        *--start = '+';
    }
    return std::string(start, end) + suffix;
}

}  // namespace

PreparedTradeOutcomes prepareTradeOutcomes(const std::vector<TradeActivityEvent>& events) {
    PreparedTradeOutcomes result;
    std::vector<std::size_t> closes;
    closes.reserve(std::min(events.size(), kCloseReserveCap));
    long long wins = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& event = events[i];
        if (event.kind != TradeActivityEvent::Kind::closed || !event.profit) continue;
        closes.push_back(i);
        if (event.isWin) ++wins;
    }
    result.totalCloses = static_cast<long long>(closes.size());
    result.wins = wins;
    // Whatever is not flagged as a win is a loss, so a close at exactly 0 without the flag lands
    // here.
    result.losses = result.totalCloses - wins;

    const std::vector<std::size_t> picked = sampleEvenly(events, closes, kOutcomePointLimit);
    result.plotted.resize(picked.size());
    std::vector<double> times(picked.size());
    for (std::size_t i = 0; i < picked.size(); ++i) {
        const TradeActivityEvent& event = events[picked[i]];
        // The dereference relies on the filter above, which dropped events without a profit.
        result.plotted[i] = {event.id, event.time, *event.profit, event.isWin};
        times[i] = event.time;
    }
    result.yDomain = outcomeYDomain(result.plotted);
    result.spanDays = spanInDays(times);
    return result;
}

std::vector<std::size_t> sampleEvenly(const std::vector<TradeActivityEvent>& events,
                                      std::span<const std::size_t> candidates, std::size_t limit) {
    const std::size_t n = candidates.size();
    limit = std::max<std::size_t>(limit, 2);
    if (limit >= n) return {candidates.begin(), candidates.end()};
    // The divisor is at least 1 because the limit was raised to 2 or more. With 6 candidates and a
    // limit of 3 the step is 2.5 and the picked positions are 0, 3 and 5.
    const double step = static_cast<double>(n - 1) / static_cast<double>(limit - 1);
    std::vector<std::size_t> picked;
    picked.reserve(limit);
    std::unordered_set<platform::Uuid> taken;
    taken.reserve(limit);
    for (std::size_t i = 0; i < limit; ++i) {
        const double x = std::round(static_cast<double>(i) * step);  // halves away from zero
        const std::size_t at = std::min(n - 1, static_cast<std::size_t>(x));
        const std::size_t index = candidates[at];
        if (taken.insert(events[index].id).second) picked.push_back(index);
    }
    return picked;
}

OutcomeRange outcomeYDomain(std::span<const PreparedTradeOutcomes::PlotPoint> points) {
    if (points.empty()) return {-1, 1};
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const auto& a, const auto& b) { return a.profit < b.profit; });
    const double lo = low->profit;
    const double hi = high->profit;
    if (lo == hi) {
        // Equal profits would give a range of zero height. Closes that all made 100 get a pad of
        // 15, so the range is 85 to 115.
        const double pad = std::max(1.0, 0.15 * std::abs(lo));
        return {lo - pad, hi + pad};
    }
    const double pad = std::max(1.0, 0.08 * (hi - lo));
    // Profits from 50 to 250 get a pad of 16; the range becomes -16 to 266, which keeps break-even
    // in view.
    return {std::min(-pad, lo - pad), std::max(pad, hi + pad)};
}

std::string outcomeAxisLabel(double dollars) {
    if (!std::isfinite(dollars)) return {};
    const double magnitude = std::abs(dollars);
    if (magnitude >= 1'000'000) return signedFixed(dollars / 1'000'000, 1, "M");
    if (magnitude >= 1000) return signedFixed(dollars / 1000, 0, "k");
    return signedFixed(dollars, 0, "");
}

}  // namespace quillex::charts
