#pragma once
// One OHLCV bar. Every candle list handed between parts of the system is in ascending
// timestamp order; the last candle is the newest.
#include <cstdint>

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
};

}  // namespace quillex::signals
