/*
 * Binds a candle cache and a sample-window choice, settled once from the credentials, into a
 * function that hands each request on to the cache.
 */
#include "capital/MarkToMarketCandleSource.h"

#include "marketdata/CandleProvider.h"
#include "marketdata/HistoricalCandleCache.h"

namespace quillex::capital {

MarkToMarketCandleSource cachedCandleSource(marketdata::HistoricalCandleCache& cache) {
    const auto keys = marketdata::alpacaCredentialsGetter()();
    // Half a key pair counts as no keys, so samples stay allowed.
    const bool withKeys = keys && !keys->keyID.empty() && !keys->secretKey.empty();
    const auto samples =
        withKeys ? marketdata::SampleWindowUse::skip : marketdata::SampleWindowUse::allow;
    // The cache is captured by reference and must outlive every copy of this function.
    return [&cache, samples](const std::string& symbol, const std::string& timeframe,
                             std::int64_t months) {
        return cache.loadCachedCandles(symbol, timeframe, months, samples);
    };
}

MarkToMarketCandleSource cachedCandleSource() {
    return cachedCandleSource(marketdata::HistoricalCandleCache::shared());
}

}  // namespace quillex::capital
