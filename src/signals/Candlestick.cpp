#include "signals/Candlestick.h"

#include <algorithm>
#include <cmath>

#include "platform/Uuid.h"

namespace quillex::signals {
namespace {

// NaN compares as larger than every number, so sorting never sees an inconsistent order.
bool earlier(const Candlestick& a, const Candlestick& b) {
    if (std::isnan(a.timestamp)) return false;
    if (std::isnan(b.timestamp)) return true;
    return a.timestamp < b.timestamp;
}
}  // namespace

// Same layout and per-thread generator as every other random id of the application.
CandleId makeCandleId() {
    const platform::Uuid id = platform::makeUuid();
    return CandleId{id.high, id.low};
}

std::span<const Candlestick> candleWindow(std::span<const Candlestick> candles, std::int64_t end,
                                          std::int64_t count) {
    const auto size = static_cast<std::int64_t>(candles.size());
    if (end < 0 || end >= size || count < 1) return {};
    const std::int64_t first = std::max<std::int64_t>(0, end - count + 1);
    return candles.subspan(static_cast<std::size_t>(first),
                           static_cast<std::size_t>(end - first + 1));
}

void sortCandlesByTime(std::span<Candlestick> candles) {
    std::stable_sort(candles.begin(), candles.end(), earlier);
}

bool candlesAreSortedByTime(std::span<const Candlestick> candles) {
    return std::is_sorted(candles.begin(), candles.end(), earlier);
}

}  // namespace quillex::signals
