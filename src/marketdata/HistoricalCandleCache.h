#pragma once
// The on-disk cache of downloaded candle histories. Each window is one compact JSON file
// "SYMBOL_granularity_monthsM.json" in the application folder's "CandleCache" folder, so a
// card backtest never downloads the same months twice. Loads run on the caller's thread;
// saves, the clear and the stats refresh run one at a time on the serial queue
// "HistoricalCandleCache". Every symbol and timeframe is checked before it becomes part of a
// file name: a text that could leave the folder is refused and nothing is read, written or
// deleted for it.
#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/CandleCacheCoverage.h"
#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/CandleMergeAndTrim.h"
#include "marketdata/CandleWindowFile.h"
#include "marketdata/MarketCandles.h"
#include "marketdata/SampleCandleWindows.h"
#include "platform/SerialQueue.h"

namespace quillex::marketdata {

// A byte count in the file-size style: "0 B", "999 B", "12 KB", "45.3 MB", "1.24 GB"
// (decimal units, as file managers show them).
std::string formattedByteCount(std::uint64_t bytes);

class HistoricalCandleCache final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 entryCount READ entryCount NOTIFY entryCountChanged)
    Q_PROPERTY(QString formattedSize READ formattedSize NOTIFY formattedSizeChanged)

public:
    // The process-wide cache over the application's "CandleCache" folder, created on first use.
    static HistoricalCandleCache& shared();

    // A cache over a fixed folder (tests, tools); without one, the application's
    // "CandleCache" folder, looked up on every use. Creation queues a first stats refresh.
    explicit HistoricalCandleCache(std::optional<std::filesystem::path> folder = std::nullopt,
                                   QObject* parent = nullptr);
    ~HistoricalCandleCache() override;

    // Number of ".json" files in the folder and their total size at the last refresh.
    qint64 entryCount() const { return entryCount_; }
    QString formattedSize() const { return formattedSize_; }

    // The window of exactly `months`, trimmed to them (possibly empty); else the longest
    // longer window trimmed to `months` when it keeps at least 100 candles with positive
    // prices; else nothing. With `skip`, sample windows count as absent. Runs on the
    // caller's thread. `fromSample`, when given, says whether the answer came from a window
    // seeded from the shipped samples.
    std::optional<std::vector<Candlestick>> loadCachedCandles(
        const std::string& symbol, const std::string& granularity, std::int64_t months,
        SampleWindowUse samples = SampleWindowUse::allow, bool* fromSample = nullptr);
    // Trims to `months`; refuses (silently) fewer than 100 candles or a price ≤ 0; otherwise
    // writes on the cache queue, into a longer readable window when one exists (never into a
    // sample window), and deletes the shorter windows after the write. The written and the
    // deleted windows leave the sample list.
    void saveCachedCandles(const std::string& symbol, const std::string& granularity,
                           std::int64_t months, std::vector<Candlestick> candles);
    // First and last time of the longest window, read from at most 8 KiB of its head and
    // 4 KiB of its tail and remembered until the next stats refresh lands.
    std::optional<CandleCacheCoverage> cacheCoverage(const std::string& symbol,
                                                     const std::string& granularity);
    // The newest `count` candles of the longest window, read from the end of its file (no
    // network, no whole-window parse); nothing when there is no readable window. Runs on the
    // caller's thread.
    std::optional<std::vector<Candlestick>> readNewestCachedCandles(const std::string& symbol,
                                                                    const std::string& granularity,
                                                                    std::size_t count);
    // cacheCoverage of every (symbol, granularity) pair, symbol-major, listing the folder at
    // most once for all the pairs not yet remembered, and remembering what it finds. Any
    // thread.
    std::vector<std::optional<CandleCacheCoverage>> cacheCoverages(
        const std::vector<std::string>& symbols, const std::vector<std::string>& granularities);
    // Deletes every ".json" file of the folder, the set-aside damaged windows, the temporary
    // files that killed writes left behind, the shipped-candle seeding flag and the sample window
    // list, on the cache queue; returns at once.
    void clearAll();

    // The cache folder, created when missing; nothing when there is no application folder.
    std::optional<std::filesystem::path> candleCacheDirectory() const;
    // The month counts of the windows on disk for (symbol, granularity), in listing order.
    std::vector<std::int64_t> cachedWindowMonths(const std::string& symbol,
                                                 const std::string& granularity) const;
    // The window of exactly `months` as stored, or nothing when it is missing, does not
    // decode, holds 99 candles or fewer or names other months inside. Such a damaged window is
    // set aside on the cache queue ("<name>.damaged", one copy per name) and the seeding flag
    // cleared, so it no longer blocks a download or the next launch's seeding.
    std::optional<std::vector<Candlestick>> readCachedWindow(const std::string& symbol,
                                                             const std::string& granularity,
                                                             std::int64_t months);
    // Queues a refresh of entryCount and formattedSize (which also forgets coverage).
    void scheduleCacheStatsRefresh();

    // Waits until the work queued so far has run (tests, benchmarks, shutdown).
    void waitForQueuedWork();

Q_SIGNALS:
    void entryCountChanged();
    void formattedSizeChanged();

private:
    void writeCachedWindow(const std::string& symbol, const std::string& granularity,
                           std::int64_t months, std::vector<Candlestick> candles);
    void refreshCacheStats();
    void applyCacheStats(qint64 count, const QString& text);
    void removeAllCachedFiles();
    void setAsideIfDamaged(const std::filesystem::path& file, std::int64_t months);

    std::optional<std::filesystem::path> fixedFolder_;
    qint64 entryCount_ = 0;
    QString formattedSize_ = QStringLiteral("0 B");
    std::mutex coverageLock_;
    std::map<std::string, CandleCacheCoverage> coverageCache_;
    // Moves when the stats refresh forgets the coverage, so a look-up that read the folder
    // before then does not put its older answer back.
    std::uint64_t coverageGeneration_ = 0;
    // Last member: destroyed first, so queued work finishes while the rest still exists.
    platform::SerialQueue queue_{"HistoricalCandleCache"};
};

}  // namespace quillex::marketdata
