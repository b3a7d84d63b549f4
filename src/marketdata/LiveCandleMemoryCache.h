#pragma once
// The most recent candles of each symbol and timeframe of a live card feed, kept in memory:
// seeded once from the disk cache, then extended with every fetch and trimmed to the newest
// maxCount. Every read and write of the store runs on the serial queue
// "LiveCandleMemoryCache" (inline when the caller is already on it).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "marketdata/MarketCandles.h"
#include "platform/SerialQueue.h"

namespace quillex::marketdata {

class LiveCandleMemoryCache {
public:
    // The disk-cache window of (symbol, granularity) for the backtest months in force, or
    // nothing. Runs on the memory cache's queue.
    using HistoryLoader = std::function<std::optional<std::vector<Candlestick>>(
        const std::string& symbol, const std::string& granularity)>;

    // The process-wide cache over the shared disk cache; create it on the main thread, where
    // it starts following the backtest-months setting.
    static LiveCandleMemoryCache& shared();

    explicit LiveCandleMemoryCache(HistoryLoader loader);
    LiveCandleMemoryCache(const LiveCandleMemoryCache&) = delete;
    LiveCandleMemoryCache& operator=(const LiveCandleMemoryCache&) = delete;

    platform::SerialQueue& queue() { return queue_; }

    // Merges candles into the stored list by time (a new candle wins on an equal time), keeps
    // the newest maxCount and returns the stored list.
    std::vector<Candlestick> mergeAndTrim(const std::string& symbol, const std::string& granularity,
                                          const std::vector<Candlestick>& candles,
                                          std::size_t maxCount);
    // Stores the newest maxCount candles of the disk cache when the key holds none yet.
    void seedFromHistoricalCache(const std::string& symbol, const std::string& granularity,
                                 std::size_t maxCount);
    // The stored list, or nothing when the key was never seeded or merged.
    std::optional<std::vector<Candlestick>> candles(const std::string& symbol,
                                                    const std::string& granularity);

    // "AAPL_5m": the symbol upper-cased, "_", the granularity as given.
    static std::string key(const std::string& symbol, const std::string& granularity);

private:
    HistoryLoader loader_;
    std::map<std::string, std::vector<Candlestick>> store_;  // on queue_ only
    platform::SerialQueue queue_{"LiveCandleMemoryCache"};
};

}  // namespace quillex::marketdata
