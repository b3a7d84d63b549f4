#include "marketdata/CandleMergeAndTrim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>

namespace quillex::marketdata {

namespace {

constexpr double kSecondsPerCacheMonth = 30.0 * 86'400.0;

bool byTime(const Candlestick& x, const Candlestick& y) {
    return x.timestamp < y.timestamp;
}

}  // namespace

std::vector<Candlestick> mergeCandlesByTime(const std::vector<Candlestick>& a,
                                            const std::vector<Candlestick>& b) {
    // A candle without a real time cannot be ordered; it has no place in a time series.
    auto timed = [](const Candlestick& c) { return !std::isnan(c.timestamp); };
    std::vector<Candlestick> all;
    all.reserve(a.size() + b.size());
    bool sortedA =
        std::is_sorted(a.begin(), a.end(), byTime) && std::all_of(a.begin(), a.end(), timed);
    bool sortedB =
        std::is_sorted(b.begin(), b.end(), byTime) && std::all_of(b.begin(), b.end(), timed);
    if (sortedA && sortedB) {
        // std::merge is stable: on equal times a's candles come before b's.
        std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all), byTime);
    } else {
        std::copy_if(a.begin(), a.end(), std::back_inserter(all), timed);
        std::copy_if(b.begin(), b.end(), std::back_inserter(all), timed);
        std::stable_sort(all.begin(), all.end(), byTime);
    }
    // Keep the last candle of every run of equal times: later inserts replace earlier ones.
    std::size_t w = 0;
    for (std::size_t r = 0; r < all.size(); ++r) {
        if (r + 1 < all.size() && all[r + 1].timestamp == all[r].timestamp) continue;
        if (w != r) all[w] = all[r];
        ++w;
    }
    all.resize(w);
    return all;
}

std::vector<Candlestick> trimCandlesToMonths(std::vector<Candlestick> candles, std::int64_t months,
                                             double referenceSeconds) {
    if (candles.empty()) return candles;
    double cutoff = referenceSeconds - static_cast<double>(months) * kSecondsPerCacheMonth;
    if (std::is_sorted(candles.begin(), candles.end(), byTime)) {
        auto first =
            std::lower_bound(candles.begin(), candles.end(), cutoff,
                             [](const Candlestick& c, double t) { return c.timestamp < t; });
        candles.erase(candles.begin(), first);
        return candles;
    }
    std::erase_if(candles, [cutoff](const Candlestick& c) { return !(c.timestamp >= cutoff); });
    std::stable_sort(candles.begin(), candles.end(), byTime);
    return candles;
}

std::vector<Candlestick> trimCandlesToMonths(std::vector<Candlestick> candles,
                                             std::int64_t months) {
    // Measured back from the newest candle, not from the clock: the same cache then gives the
    // same window at any hour (a window measured from now starts a candle later every few
    // minutes of a session, and so changes a replay's results), and the window moves only
    // when newer bars arrive. A session-close reference would still move at every close, and
    // would cut a stale or sample window that no newer data has replaced.
    double newest = -std::numeric_limits<double>::infinity();
    for (const Candlestick& c : candles)
        if (c.timestamp > newest) newest = c.timestamp;  // NaN never compares greater
    if (!std::isfinite(newest)) return trimCandlesToMonths(std::move(candles), months, 0.0);
    return trimCandlesToMonths(std::move(candles), months, newest);
}

}  // namespace quillex::marketdata
