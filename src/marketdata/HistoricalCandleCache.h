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
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// What a load did about a damaged window on its way.
enum class CachedWindowRepair {
    none,
    restored,  // set aside, and the shipped copy of the window put in its place
    setAside,  // set aside with nothing to put in its place
};

// The steps of setting a damaged window aside, in their order; a kill after any of them
// leaves either a window under the name or an unset seeding flag.
enum class SetAsideStep { flagCleared, movedAside, sampleRecorded, restored };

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

    // Number of ".json" files in the folder and their total size at the last refresh; with
    // sample windows skipped, the sample windows are left out of both.
    qint64 entryCount() const { return entryCount_; }
    QString formattedSize() const { return formattedSize_; }

    // The window of exactly `months`, trimmed to them (possibly empty); else the longest
    // longer window trimmed to `months` when it keeps at least 100 candles with positive
    // prices; else nothing. With `skip`, sample windows count as absent. Runs on the
    // caller's thread.
    // A damaged window met on the way is repaired first (see readCachedWindow), and `repair`
    // (when given) says so. `fromSample`, when given, says whether the answer came from a
    // window seeded from the shipped samples.
    std::optional<std::vector<Candlestick>> loadCachedCandles(
        const std::string& symbol, const std::string& granularity, std::int64_t months,
        SampleWindowUse samples = SampleWindowUse::allow, CachedWindowRepair* repair = nullptr,
        bool* fromSample = nullptr);
    // Trims to `months`; refuses (silently) fewer than 100 candles or a price ≤ 0; otherwise
    // writes on the cache queue, into a longer readable window when one exists (never into a
    // sample window), and deletes the shorter windows after the write. The written and the
    // deleted windows leave the sample list.
    void saveCachedCandles(const std::string& symbol, const std::string& granularity,
                           std::int64_t months, std::vector<Candlestick> candles);
    // Whether the counts and the coverage take in the windows seeded from the shipped
    // samples. With market-data keys stored they are skipped: such a window is downloaded
    // again, so it is not history the user has. A change queues a stats refresh. Any thread.
    void setSampleWindowUse(SampleWindowUse use);
    SampleWindowUse sampleWindowUse() const;
    // First and last time of the longest window (sample windows left out while skipped),
    // read from at most 8 KiB of its head and 4 KiB of its tail and remembered until the next
    // stats refresh lands.
    std::optional<CandleCacheCoverage> cacheCoverage(const std::string& symbol,
                                                     const std::string& granularity);
    // The newest `count` candles of the longest window (sample windows left out while
    // skipped, so a card never draws a sample that is not its history), read from the end of
    // its file (no network, no whole-window parse); nothing when there is no readable window.
    // Runs on the caller's thread.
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
    // The month counts of the window files on disk for (symbol, granularity), in listing
    // order. Anything else under a window's name (a folder, a link, a FIFO) is left out and set
    // aside on the cache queue; a load that meets that window meanwhile waits for it.
    std::vector<std::int64_t> cachedWindowMonths(const std::string& symbol,
                                                 const std::string& granularity) const;
    // The window of exactly `months` as stored, or nothing when it is missing, is not a
    // regular file, is larger than kMaximumCachedWindowFileBytes (never read), does not decode,
    // holds 99 candles or fewer or names other months inside. Such a damaged window is set
    // aside on the cache queue ("<name>.damaged", one copy per name) and the seeding flag
    // cleared; when the install ships that window, its copy is put in place and read at once.
    // The load waits for this, so the repair is done when it returns. A load that finds the
    // window being set aside by a listing (moved away, not yet restored) waits for that too,
    // reads what it left and reports its repair.
    std::optional<std::vector<Candlestick>> readCachedWindow(const std::string& symbol,
                                                             const std::string& granularity,
                                                             std::int64_t months,
                                                             CachedWindowRepair* repair = nullptr);
    // Sets aside whatever lies under the window file name that is not a regular file, so a
    // window can be written there (seeding). Waits for the cache queue.
    void clearWayForWindow(const std::string& fileName);

    // The shipped windows that repairs copy from (tests); without one, shippedCandlesFolder().
    void setShippedCandlesFolder(std::optional<std::filesystem::path> folder);
    // Ends a set-aside after the step for which `stop` answers true, as a kill there would
    // (crash-point tests).
    void setSetAsideStopForTesting(std::function<bool(SetAsideStep)> stop);
    // Called on the loading thread when a load is about to wait for a set-aside that a listing
    // queued (race tests).
    void setSetAsideWaitHookForTesting(std::function<void()> hook);
    // Called on the loading thread with the window's file name before a window is read (a
    // probe may throw, as a failing read would: fault tests).
    void setWindowReadProbeForTesting(std::function<void(const std::string& fileName)> probe);
    // Queues a refresh of entryCount and formattedSize (which also forgets coverage).
    void scheduleCacheStatsRefresh();

    // Waits until the work queued so far has run (tests, benchmarks, shutdown).
    void waitForQueuedWork();

Q_SIGNALS:
    void entryCountChanged();
    void formattedSizeChanged();

private:
    // cachedWindowMonths without the sample windows while they are skipped.
    std::vector<std::int64_t> usableWindowMonths(const std::string& symbol,
                                                 const std::string& granularity);
    void writeCachedWindow(const std::string& symbol, const std::string& granularity,
                           std::int64_t months, std::vector<Candlestick> candles);
    void refreshCacheStats();
    void applyCacheStats(qint64 count, const QString& text);
    void removeAllCachedFiles();
    enum class RepairOutcome { gone, usable, failed, setAside, restored };
    RepairOutcome repairDamagedWindow(const std::filesystem::path& file, std::int64_t months,
                                      bool restore);
    bool restoreShippedWindow(const std::filesystem::path& file, std::int64_t months);
    bool stopsAfter(SetAsideStep step) const;
    // A listing's set-aside of the window `name`: queued, or finished after `finishedAfter`.
    bool listedSetAsideMet(const std::string& name, std::uint64_t finishedAfter) const;
    std::uint64_t listedSetAsidesFinished() const;

    std::optional<std::filesystem::path> fixedFolder_;
    std::optional<std::optional<std::filesystem::path>> shippedFolder_;
    std::function<bool(SetAsideStep)> setAsideStop_;
    std::function<void()> setAsideWaitHook_;
    std::function<void(const std::string&)> windowReadProbe_;
    // The set-asides that listings queued, by window name: how many are still to run, and
    // the outcome and finishing number of the last one. A load compares the numbers with the
    // count at its start to learn whether one ran while it looked.
    struct ListedSetAside {
        std::size_t queued = 0;
        std::uint64_t finished = 0;
        RepairOutcome outcome = RepairOutcome::gone;
    };
    mutable std::mutex listedSetAsidesLock_;
    mutable std::map<std::string, ListedSetAside> listedSetAsides_;
    mutable std::uint64_t listedSetAsidesFinished_ = 0;
    std::atomic<SampleWindowUse> sampleUse_{SampleWindowUse::allow};
    qint64 entryCount_ = 0;
    QString formattedSize_ = QStringLiteral("0 B");
    std::mutex coverageLock_;
    std::map<std::string, CandleCacheCoverage> coverageCache_;
    // Moves when the stats refresh forgets the coverage, so a look-up that read the folder
    // before then does not put its older answer back.
    std::uint64_t coverageGeneration_ = 0;
    // Last member: destroyed first, so queued work finishes while the rest still exists.
    // Mutable: a listing (const) hands what it finds in the way to the queue.
    mutable platform::SerialQueue queue_{"HistoricalCandleCache"};
};

}  // namespace quillex::marketdata
