#pragma once
// Candle lists of whole windows (up to hundreds of thousands of candles, tens of MB) are
// filled by every cache read and dropped when the replay that used them ends. A fresh buffer
// each time is faulted in page by page, and the faults of readers on several threads queue on
// the kernel's lock of the address space; so while a batch of reads goes on (a Run All), a
// few emptied buffers are kept for the next reads, and new ones are advised onto huge pages.
// What is kept is bounded in bytes, not by the machine's threads, and is freed when the batch
// ends: an idle session holds none of it.
#include <cstddef>
#include <memory>
#include <vector>

#include "marketdata/MarketCandles.h"

namespace quillex::marketdata {

// At most this much is kept: about six 10-year 3-minute windows.
inline constexpr std::size_t kKeptCandleBufferBytes = std::size_t{128} << 20;

// While one lives, dropped buffers are kept for later reads; when the last one ends, the kept
// buffers are freed (on a background thread) and later drops are freed at once.
class CandleBufferKeeping {
public:
    CandleBufferKeeping();
    ~CandleBufferKeeping();
    CandleBufferKeeping(const CandleBufferKeeping&) = delete;
    CandleBufferKeeping& operator=(const CandleBufferKeeping&) = delete;
};

// An empty list with room for at least `count` candles, a kept buffer when one is free.
std::vector<Candlestick> takeCandleBuffer(std::size_t count);
// Keeps the buffer for a later take (emptied) while a keeping lives, the smallest kept ones
// freed past the bound; frees it otherwise.
void recycleCandleBuffer(std::vector<Candlestick>&& buffer);
// What the kept buffers hold.
std::size_t keptCandleBufferBytes();
// A shared read-only list whose buffer is recycled when the last holder drops it.
std::shared_ptr<const std::vector<Candlestick>> shareRecyclingCandles(
    std::vector<Candlestick>&& candles);

}  // namespace quillex::marketdata
