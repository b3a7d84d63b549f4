// The live candle memory cache: merge and trim by time, and the one-time seed from the disk
// cache.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/LiveCandleMemoryCache.h"
#include "support/TempDir.h"

using namespace quillex::marketdata;

namespace {

std::vector<Candlestick> bars(double firstTime, int count, double price, double step = 300) {
    std::vector<Candlestick> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Candlestick::make(price, price + 1, price - 1, price + 0.5,
                                        firstTime + i * step, 1000 + i));
    return out;
}

}  // namespace

TEST(LiveCandleMemoryCache, MergeKeepsTheNewestAndNewCandlesWinAtSharedTimes) {
    LiveCandleMemoryCache cache(nullptr);
    const double t0 = 1'700'000'000;
    const auto stored = bars(t0, 120, 10);
    EXPECT_EQ(cache.mergeAndTrim("aapl", "5m", stored, 126).size(), 120u);
    // 12 new candles, the first 4 at the last 4 stored times: 128 distinct times.
    const auto fresh = bars(t0 + 116 * 300, 12, 20);
    const auto merged = cache.mergeAndTrim("AAPL", "5m", fresh, 126);
    ASSERT_EQ(merged.size(), 126u);
    EXPECT_EQ(merged.front().timestamp, t0 + 2 * 300);  // the 2 oldest dropped
    EXPECT_EQ(merged.back().timestamp, t0 + 127 * 300);
    for (std::size_t i = 1; i < merged.size(); ++i)
        ASSERT_LT(merged[i - 1].timestamp, merged[i].timestamp);
    for (int k = 0; k < 4; ++k) {
        const auto& c = merged[114 + k];  // times t0 + 116..119 × 300
        EXPECT_EQ(c.timestamp, t0 + (116 + k) * 300);
        EXPECT_EQ(c.id, fresh[k].id);
        EXPECT_EQ(c.open, 20);
    }
    EXPECT_EQ(merged[113].id, stored[115].id);
    // The stored list is what was returned; keys are per symbol (upper-cased) and timeframe.
    EXPECT_EQ(cache.candles("aapl", "5m")->size(), 126u);
    EXPECT_FALSE(cache.candles("AAPL", "15m"));
    EXPECT_EQ(LiveCandleMemoryCache::key("brk.b", "1h"), "BRK.B_1h");
    // Callers may already be on the cache's queue.
    cache.queue().sync([&] { EXPECT_EQ(cache.mergeAndTrim("AAPL", "5m", {}, 10).size(), 10u); });
}

TEST(LiveCandleMemoryCache, SeedsOnceFromTheDiskCache) {
    quillex::testing::TempDir dir;
    HistoricalCandleCache disk(dir.path());
    // The disk cache keeps windows relative to the current time.
    const double now = std::floor(static_cast<double>(std::time(nullptr)) / 300) * 300;
    disk.saveCachedCandles("MSFT", "5m", 1, bars(now - 200 * 300, 200, 50));
    disk.waitForQueuedWork();
    int loads = 0;
    LiveCandleMemoryCache cache([&](const std::string& symbol, const std::string& granularity) {
        ++loads;
        EXPECT_TRUE(cache.queue().isCurrent());  // the disk load runs inside the cache's block
        return disk.loadCachedCandles(symbol, granularity, 1);
    });

    cache.seedFromHistoricalCache("msft", "5m", 126);
    const auto seeded = cache.candles("MSFT", "5m");
    ASSERT_TRUE(seeded);
    ASSERT_EQ(seeded->size(), 126u);
    EXPECT_EQ(seeded->back().timestamp, now - 300);

    // A key that holds candles is left alone; a key without a disk window stays absent.
    cache.seedFromHistoricalCache("MSFT", "5m", 126);
    EXPECT_EQ(loads, 1);
    cache.seedFromHistoricalCache("NVDA", "5m", 126);
    EXPECT_FALSE(cache.candles("NVDA", "5m"));
    cache.seedFromHistoricalCache("MSFT", "5m", 500);  // fewer on disk than asked: all of them
    cache.seedFromHistoricalCache("MSFT", "15m", 500);
    EXPECT_FALSE(cache.candles("MSFT", "15m"));
}
