#include "signals/Timeframes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/NumberText.h"

namespace quillex::signals {
namespace {

constexpr std::int64_t unreadableMinutes = 5;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isUnitLetter(char c) {
    return c == 'm' || c == 'M' || c == 'h' || c == 'H';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::int64_t timeframeMinutes(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);

    // The leftmost match of "(\d+)([mh])": a maximal digit run followed by the unit letter
    // (a start inside a run would end at the same letter, so the run's start is the match's).
    // Case folding only matters for the two unit letters, so it is done on the fly.
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i < text.size() && isUnitLetter(text[i])) {
            std::int64_t number = 0;
            // A digit run fails only by overflowing 64 bits.
            if (!platform::parseInt64(text.substr(start, i - start), number))
                return unreadableMinutes;
            if (text[i] == 'm' || text[i] == 'M') return number;
            // Hours beyond the 64-bit range read as unreadable rather than wrapping.
            if (number > std::numeric_limits<std::int64_t>::max() / 60) return unreadableMinutes;
            return number * 60;
        }
    }
    return unreadableMinutes;
}

std::int64_t requiredBaseCandleCount(std::string_view granularity,
                                     std::optional<std::string_view> targetGranularity) {
    const std::int64_t m = timeframeMinutes(targetGranularity ? *targetGranularity : granularity);
    const bool fetchedDirectly =
        m == 5 || m == 10 || m == 15 || m == 20 || m == 30 || m == 60 || m % 3 != 0;
    if (fetchedDirectly) return cardWindowLength;
    // 126 × (m / 3) + 20 + m, saturating instead of overflowing for absurd timeframes.
    std::int64_t count = 0;
    if (__builtin_mul_overflow(cardWindowLength, m / 3, &count) ||
        __builtin_add_overflow(count, 20 + m, &count))
        return std::numeric_limits<std::int64_t>::max();
    return count;
}

std::vector<Candlestick> mergeCandlesToTimeframe(std::span<const Candlestick> candles,
                                                 std::string_view baseGranularity,
                                                 std::string_view targetGranularity) {
    const std::int64_t a = timeframeMinutes(baseGranularity);
    const std::int64_t b = timeframeMinutes(targetGranularity);
    if (a < 1 || b < a) return {candles.begin(), candles.end()};

    const std::int64_t factor = std::max<std::int64_t>(1, b / a);
    const std::int64_t minimumCount = std::max<std::int64_t>(1, factor / 2);
    const double bucketSeconds = static_cast<double>(b) * 60.0;

    // Cached and downloaded lists are already in order; sort a copy only when they are not.
    std::vector<Candlestick> sortedCopy;
    std::span<const Candlestick> sorted = candles;
    if (!candlesAreSortedByTime(candles)) {
        sortedCopy.assign(candles.begin(), candles.end());
        sortCandlesByTime(sortedCopy);
        sorted = sortedCopy;
    }

    std::vector<Candlestick> merged;
    merged.reserve(sorted.size() / static_cast<std::size_t>(factor) + 2);

    // Equal keys are contiguous in sorted order and come in ascending key order, so one pass
    // over the list visits every bucket in order.
    std::size_t i = 0;
    const std::size_t n = sorted.size();
    while (i < n) {
        const double key = std::floor(sorted[i].timestamp / bucketSeconds) * bucketSeconds;
        if (!std::isfinite(key)) {  // a NaN or infinite timestamp fits no clock-aligned bucket
            ++i;
            continue;
        }
        const Candlestick& first = sorted[i];
        double high = first.high;
        double low = first.low;
        double volume = first.volume;
        std::size_t j = i + 1;
        for (; j < n; ++j) {
            const Candlestick& c = sorted[j];
            if (std::floor(c.timestamp / bucketSeconds) * bucketSeconds != key) break;
            if (c.high > high) high = c.high;
            if (c.low < low) low = c.low;
            volume += c.volume;
        }
        if (static_cast<std::int64_t>(j - i) >= minimumCount)
            merged.push_back(
                Candlestick::make(first.open, high, low, sorted[j - 1].close, key, volume));
        i = j;
    }
    return merged;
}

}  // namespace quillex::signals
