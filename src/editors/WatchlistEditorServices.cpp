/*
 * Backs the watchlist editor's service interface with the split watch, candle cache, ticker-name
 * hook and defaults store. Calls are passed straight on, and the sources' change signals are
 * forwarded as the interface's own, so the editor connects to one object only.
 */
#include "editors/WatchlistEditorServices.h"

#include "marketdata/CandleProvider.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SplitWatch.h"
#include "platform/DefaultsStore.h"
#include "session/SymbolListStore.h"
#include "settings/UserDefaultsManager.h"

namespace quillex::editors {

// Leaves all four pointers null, so each falls back to its shared or standard instance.
SharedWatchlistEditorServices::SharedWatchlistEditorServices()
    : SharedWatchlistEditorServices(Instances{}) {}

// Each pointer falls back on its own, so a partly filled Instances mixes given and shared objects.
// None of them is owned here, and those given must outlive this object.
SharedWatchlistEditorServices::SharedWatchlistEditorServices(Instances instances, QObject* parent)
    : WatchlistEditorServices(parent),
      splitWatch_(instances.splitWatch != nullptr ? instances.splitWatch
                                                  : &marketdata::SplitWatch::shared()),
      cache_(instances.candleCache != nullptr ? instances.candleCache
                                              : &marketdata::HistoricalCandleCache::shared()),
      writer_(instances.writer != nullptr ? instances.writer
                                          : &settings::UserDefaultsManager::shared()),
      defaults_(instances.defaults != nullptr ? instances.defaults
                                              : &platform::DefaultsStore::standard()) {
    connect(splitWatch_, &marketdata::SplitWatch::splitsBySymbolChanged, this,
            &WatchlistEditorServices::splitsChanged);
    connect(splitWatch_, &marketdata::SplitWatch::lastErrorChanged, this,
            &WatchlistEditorServices::lastSplitErrorChanged);
    connect(cache_, &marketdata::HistoricalCandleCache::entryCountChanged, this,
            &WatchlistEditorServices::cacheEntryCountChanged);
}

void SharedWatchlistEditorServices::refreshSplits(const std::vector<std::string>& symbols) {
    splitWatch_->refreshSplits(symbols);
}

std::vector<marketdata::StockSplit> SharedWatchlistEditorServices::reverseSplitsInWindow(
    const std::string& symbol, int months) const {
    return splitWatch_->reverseSplitsInWindow(symbol, months);
}

std::optional<std::string> SharedWatchlistEditorServices::lastSplitError() const {
    return splitWatch_->lastError();
}

qint64 SharedWatchlistEditorServices::cacheEntryCount() const {
    return cache_->entryCount();
}

WatchlistCoverageLookup SharedWatchlistEditorServices::coverageLookup() const {
    // The cache is the shared one (never destroyed) or one its owner keeps beyond the editor.
    auto* cache = cache_;
    // Captures the cache pointer and not this, because a background job may still call the look-up
    // after the editor and its services are gone.
    return [cache](const std::vector<std::string>& symbols,
                   const std::vector<std::string>& granularities) {
        return cache->cacheCoverages(symbols, granularities);
    };
}

std::optional<std::string> SharedWatchlistEditorServices::tickerName(
    const std::string& symbol) const {
    // The hook is fetched on each call, so one installed later is picked up. With no hook the
    // result is nullopt and the row has no name.
    const auto lookup = marketdata::tickerDisplayNameLookup();
    return lookup ? lookup(symbol) : std::nullopt;
}

// Reads the defaults store directly, while writeWatchlist() goes through the writer under the same
// key. Replacing only one of the two would make the editor compare against a different store than
// it writes to.
std::optional<std::vector<std::string>> SharedWatchlistEditorServices::storedWatchlist() const {
    return defaults_->stringList(session::SymbolListStore::kDefaultsKey);
}

void SharedWatchlistEditorServices::writeWatchlist(const std::vector<std::string>& symbols) {
    writer_->set(session::SymbolListStore::kDefaultsKey, platform::DefaultsValue(symbols));
}

}  // namespace quillex::editors
