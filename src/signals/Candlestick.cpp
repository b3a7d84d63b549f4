#include "signals/Candlestick.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quillex::signals {
namespace {
// splitmix64 seeded once per thread from the system random source.
struct IdGenerator {
    std::uint64_t state;
    IdGenerator()
        : state((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                std::random_device{}()) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// NaN compares as larger than every number, so sorting never sees an inconsistent order.
bool earlier(const Candlestick& a, const Candlestick& b) {
    if (std::isnan(a.timestamp)) return false;
    if (std::isnan(b.timestamp)) return true;
    return a.timestamp < b.timestamp;
}
}  // namespace

CandleId makeCandleId() {
    thread_local IdGenerator gen;
    CandleId id{gen.next(), gen.next()};
    id.high = (id.high & ~0xF000ULL) | 0x4000ULL;                       // version 4
    id.low = (id.low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    return id;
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
