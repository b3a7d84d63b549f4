#pragma once
// Candle lists of whole windows (up to hundreds of thousands of candles, tens of MB) are
// filled by every cache read and dropped when the replay that used them ends. A fresh buffer
// each time is faulted in page by page, and the faults of readers on several threads queue on
// the kernel's lock of the address space; so a few emptied buffers are kept for the next
// reads, and new ones are advised onto huge pages.
#include <cstddef>
#include <memory>
#include <vector>

#include "marketdata/MarketCandles.h"

namespace quillex::marketdata {

// An empty list with room for at least `count` candles, a kept buffer when one is free.
std::vector<Candlestick> takeCandleBuffer(std::size_t count);
// Keeps the buffer for a later take (emptied), or frees it when enough are kept.
void recycleCandleBuffer(std::vector<Candlestick>&& buffer);
// A shared read-only list whose buffer is recycled when the last holder drops it.
std::shared_ptr<const std::vector<Candlestick>> shareRecyclingCandles(
    std::vector<Candlestick>&& candles);

}  // namespace quillex::marketdata
