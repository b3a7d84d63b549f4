#include "signals/RollingVolatility.h"

#include <algorithm>
#include <cmath>

namespace quillex::signals {

void RollingVolatility::update(std::span<const Candlestick> candles) {
    if (candles.empty()) return;
    const double newest = candles.back().timestamp;
    if (lastTime && newest < *lastTime) {
        // Kept capacity serves the replay that is starting over.
        times.clear();
        squares.clear();
        head = 0;
        sum = 0;
        lastTime.reset();
        lastClose.reset();
    }

    // The new candles are the trailing run later than the last one consumed.
    std::size_t firstNew = 0;
    if (lastTime) {
        firstNew = candles.size();
        while (firstNew > 0 && candles[firstNew - 1].timestamp > *lastTime) --firstNew;
        if (firstNew == candles.size()) return;
    }

    for (std::size_t i = firstNew; i < candles.size(); ++i) {
        const Candlestick& candle = candles[i];
        if (lastClose && *lastClose > 0 && candle.close > 0) {
            const double r = std::log(candle.close / *lastClose);
            const double square = r * r;
            times.push_back(candle.timestamp);
            squares.push_back(square);
            sum += square;
        }
        // A non-positive close adds no sample but still becomes the previous close, so the
        // candle after it adds none either.
        lastClose = candle.close;
        lastTime = candle.timestamp;
    }

    const double cutoff = newest - kWindowSeconds;
    while (head < times.size() && times[head] < cutoff) {
        sum -= squares[head];
        ++head;
    }

    // Reclaim storage once dead entries are both many and the majority; recomputing the sum
    // here also clears the rounding drift of many subtractions.
    if (head > kCompactionThreshold && times.size() < 2 * head) {
        const auto dead = static_cast<std::ptrdiff_t>(head);
        times.erase(times.begin(), times.begin() + dead);
        squares.erase(squares.begin(), squares.begin() + dead);
        head = 0;
        sum = 0;
        for (double square : squares) sum += square;
    }
}

std::optional<double> RollingVolatility::sigma() const {
    if (liveCount() < kMinimumSamples || !lastTime) return std::nullopt;
    const double years = (*lastTime - times[head]) / kSecondsPerYear;
    if (years * 365.25 < kMinimumSpanDays) return std::nullopt;
    const double value = std::sqrt(std::max(sum, 0.0) / years);
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace quillex::signals
