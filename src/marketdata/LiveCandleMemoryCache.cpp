/*
 * Holds one bounded candle list per key in a map and does all its work on that map inside
 * queue_.sync, so a seed's loader call and its store form one step that no merge can split. A feed
 * usually seeds a key, then merges each fetch into it; both trim from the front. Callers receive
 * copies, never references into the map. The shared instance's loader takes its months from an
 * atomic that the main thread keeps current.
 */
#include "marketdata/LiveCandleMemoryCache.h"

#include <QObject>

#include "marketdata/HistoricalCandleCache.h"
#include "platform/MainThread.h"
#include "platform/SymbolGuard.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::marketdata {
namespace {

// The backtest-months setting as the memory cache's queue may read it: the store is
// main-thread only, and the queue may be entered from the main thread itself, so it must
// never wait for the main thread. A copy follows the setting through its notification.
std::atomic<std::int64_t> gBacktestMonths{0};

// Runs on the main thread, where the store lives: the first copy and the connection happen in one
// call, so no change of the setting can fall between them.
void followBacktestMonths() {
    auto& store = settings::TradingSettingsStore::shared();
    gBacktestMonths.store(store.backtestMonths());
    QObject::connect(&store, &settings::TradingSettingsStore::backtestMonthsChanged, &store,
                     [&store] { gBacktestMonths.store(store.backtestMonths()); });
}

}  // namespace

LiveCandleMemoryCache& LiveCandleMemoryCache::shared() {
    // Allocated once and never deleted, so no static destructor runs while other threads may still
    // use the queue.
    static LiveCandleMemoryCache* cache = [] {
        if (platform::isMainThread())
            followBacktestMonths();
        else
            platform::postToMain(followBacktestMonths);
        return new LiveCandleMemoryCache([](const std::string& symbol,
                                            const std::string& granularity) {
            const std::int64_t months = gBacktestMonths.load();
            // Months are 0 until a posted followBacktestMonths has run. The loader then gives
            // nothing, the seed stores nothing, and a later seed can try again.
            if (months <= 0) return std::optional<std::vector<Candlestick>>();
            return HistoricalCandleCache::shared().loadCachedCandles(symbol, granularity, months);
        });
    }();
    return *cache;
}

LiveCandleMemoryCache::LiveCandleMemoryCache(HistoryLoader loader) : loader_(std::move(loader)) {}

std::string LiveCandleMemoryCache::key(const std::string& symbol, const std::string& granularity) {
    return platform::upperCasedSymbol(symbol) + "_" + granularity;
}

std::vector<Candlestick> LiveCandleMemoryCache::mergeAndTrim(
    const std::string& symbol, const std::string& granularity,
    const std::vector<Candlestick>& candles, std::size_t maxCount) {
    std::vector<Candlestick> result;
    queue_.sync([&] {
        // Creates the entry when the key is new, so after a merge of no candles candles() returns
        // an empty list rather than nothing.
        auto& stored = store_[key(symbol, granularity)];
        std::vector<Candlestick> merged = mergeCandlesByTime(stored, candles);
        // With 500 stored, 3 new of which one shares a stored time, and maxCount 500, the merge
        // holds 502 and the oldest 2 go.
        if (merged.size() > maxCount)
            merged.erase(merged.begin(),
                         merged.begin() + static_cast<std::ptrdiff_t>(merged.size() - maxCount));
        stored = std::move(merged);
        result = stored;
    });
    return result;
}

void LiveCandleMemoryCache::seedFromHistoricalCache(const std::string& symbol,
                                                    const std::string& granularity,
                                                    std::size_t maxCount) {
    queue_.sync([&] {
        const std::string k = key(symbol, granularity);
        // An empty list counts as not seeded, but any merged candle blocks the disk load, so seed
        // before the first merge.
        if (auto it = store_.find(k); it != store_.end() && !it->second.empty()) return;
        if (!loader_) return;
        auto loaded = loader_(symbol, granularity);
        if (!loaded || loaded->empty()) return;
        if (loaded->size() > maxCount)
            loaded->erase(loaded->begin(),
                          loaded->begin() + static_cast<std::ptrdiff_t>(loaded->size() - maxCount));
        store_[k] = std::move(*loaded);
    });
}

std::optional<std::vector<Candlestick>> LiveCandleMemoryCache::candles(
    const std::string& symbol, const std::string& granularity) {
    std::optional<std::vector<Candlestick>> out;
    queue_.sync([&] {
        if (auto it = store_.find(key(symbol, granularity)); it != store_.end()) out = it->second;
    });
    return out;
}

}  // namespace quillex::marketdata
