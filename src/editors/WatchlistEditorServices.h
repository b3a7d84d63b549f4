#pragma once
// What the watchlist editor reads and drives besides the watchlist store: the split watch,
// the candle cache's coverage, the ticker names and the stored list. The application's own
// instances in production (SharedWatchlistEditorServices); tests hand in their own.
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "marketdata/CandleCacheCoverage.h"
#include "marketdata/StockSplit.h"

namespace quillex::marketdata {
class HistoricalCandleCache;
class SplitWatch;
}  // namespace quillex::marketdata
namespace quillex::platform {
class DefaultsStore;
}
namespace quillex::settings {
class DefaultsWriter;
}

namespace quillex::editors {

// cacheCoverage of every (symbol, timeframe) pair, symbol-major; safe on any thread.
using WatchlistCoverageLookup =
    std::function<std::vector<std::optional<marketdata::CandleCacheCoverage>>(
        const std::vector<std::string>& symbols, const std::vector<std::string>& granularities)>;

// Every member but coverageLookup's result is called on the main thread.
class WatchlistEditorServices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WatchlistEditorServices() override = default;

    // Asks the split watch about the symbols (never forced, no completion).
    virtual void refreshSplits(const std::vector<std::string>& symbols) = 0;
    virtual std::vector<marketdata::StockSplit> reverseSplitsInWindow(const std::string& symbol,
                                                                      int months) const = 0;
    virtual std::optional<std::string> lastSplitError() const = 0;

    virtual qint64 cacheEntryCount() const = 0;
    // A look-up that stays valid while the job that calls it runs, whatever happens to the
    // editor meanwhile.
    virtual WatchlistCoverageLookup coverageLookup() const = 0;

    virtual std::optional<std::string> tickerName(const std::string& symbol) const = 0;

    // The list as stored under "watchlist_symbols", and its write through the defaults writer.
    virtual std::optional<std::vector<std::string>> storedWatchlist() const = 0;
    virtual void writeWatchlist(const std::vector<std::string>& symbols) = 0;

Q_SIGNALS:
    void splitsChanged();
    void lastSplitErrorChanged();
    void cacheEntryCountChanged();
};

// Over the shared split watch, candle cache, ticker-name hook, defaults manager and defaults
// store; a member left null takes the shared one.
class SharedWatchlistEditorServices final : public WatchlistEditorServices {
    Q_OBJECT

public:
    struct Instances {
        marketdata::SplitWatch* splitWatch = nullptr;
        marketdata::HistoricalCandleCache* candleCache = nullptr;
        settings::DefaultsWriter* writer = nullptr;
        const platform::DefaultsStore* defaults = nullptr;
    };

    SharedWatchlistEditorServices();
    explicit SharedWatchlistEditorServices(Instances instances, QObject* parent = nullptr);

    void refreshSplits(const std::vector<std::string>& symbols) override;
    std::vector<marketdata::StockSplit> reverseSplitsInWindow(const std::string& symbol,
                                                              int months) const override;
    std::optional<std::string> lastSplitError() const override;
    qint64 cacheEntryCount() const override;
    WatchlistCoverageLookup coverageLookup() const override;
    // The ticker-name hook that start-up installs (marketdata::tickerDisplayNameLookup).
    std::optional<std::string> tickerName(const std::string& symbol) const override;
    std::optional<std::vector<std::string>> storedWatchlist() const override;
    void writeWatchlist(const std::vector<std::string>& symbols) override;

private:
    marketdata::SplitWatch* splitWatch_;
    marketdata::HistoricalCandleCache* cache_;
    settings::DefaultsWriter* writer_;
    const platform::DefaultsStore* defaults_;
};

}  // namespace quillex::editors
