#pragma once
// One OHLCV bar. Every candle list handed between parts of the system is in ascending
// timestamp order; the last candle is the newest.
#include <cstdint>
#include <span>

namespace quillex::signals {

// A 128-bit random identity in the UUID version-4 layout. Never persisted.
struct CandleId {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const CandleId&) const = default;
};

// A fresh id from a fast per-thread generator (the system random source is too slow for
// the millions of candles a load makes).
CandleId makeCandleId();

struct Candlestick {
    CandleId id;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double timestamp = 0;  // start of the interval, Unix seconds
    double volume = 0;

    // A candle with a fresh id.
    static Candlestick make(double open, double high, double low, double close, double timestamp,
                            double volume) {
        return Candlestick{makeCandleId(), open, high, low, close, timestamp, volume};
    }

    // Strict directions: a candle whose open equals its close, or whose open or close is NaN,
    // is neither bullish nor bearish (every comparison with NaN is false).
    bool isBullish() const { return close > open; }
    bool isBearish() const { return open > close; }
};

// The candles from max(0, end - count + 1) through end, both included, as a view into
// `candles` (the replay cuts one window per step, so no copy is made). Empty when end lies
// outside the list. count must be at least 1.
std::span<const Candlestick> candleWindow(std::span<const Candlestick> candles, std::int64_t end,
                                          std::int64_t count);

// Stable ascending sort on timestamp; candles with equal timestamps keep their order. NaN
// timestamps sort last so the order stays a strict weak ordering.
void sortCandlesByTime(std::span<Candlestick> candles);
// Ascending by the same order (equal timestamps allowed).
bool candlesAreSortedByTime(std::span<const Candlestick> candles);

}  // namespace quillex::signals
