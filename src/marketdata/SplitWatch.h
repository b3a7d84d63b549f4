#pragma once
// The split watch: for every watchlist symbol, its forward and reverse splits over the last
// ten years and the coming two months, from the Alpaca corporate-actions service. Fetches are
// grouped (50 symbols a request), windowed (365 days), paced (0.35 s after every response),
// coalesced while one runs, and skipped for six hours per symbol; the result is cached in
// "SplitCache/splits.json" so freshness survives a relaunch. Replays on any thread read the
// cumulative split factor from an immutable snapshot without taking a lock.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/CandleProvider.h"
#include "marketdata/SplitReplayTable.h"
#include "marketdata/StockSplit.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Result.h"
#include "platform/SerialQueue.h"

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::marketdata {

using OptionalText = std::optional<std::string>;

// Why a corporate-actions fetch failed.
struct SplitFetchError {
    enum class Kind { http, invalidResponse, transport };
    Kind kind = Kind::invalidResponse;
    int status = 0;                    // http
    std::string body;                  // http: the body as UTF-8 text, empty when it is not
    std::string transportDescription;  // transport: the HTTP client's description
    // transport: how the request failed (could not connect, stalled, …).
    platform::HttpTransportError transportError = platform::HttpTransportError::none;

    static SplitFetchError http(int status, std::string body);
    static SplitFetchError invalidResponse();
    static SplitFetchError transport(
        std::string description,
        platform::HttpTransportError error = platform::HttpTransportError::other);
    // "Alpaca corporate actions 429: <body>", "Could not parse Alpaca corporate actions.", or
    // the transport description.
    std::string description() const;
};

// The splits found (duplicates removed, in no fixed order), or why the fetch failed; nothing
// gathered is kept on a failure.
using SplitFetchResult = platform::Result<std::vector<StockSplit>, SplitFetchError>;

// One page of the corporate-actions answer; nothing when the body is not a JSON object.
struct CorporateActionsPage {
    std::vector<StockSplit> splits;
    std::string nextPageToken;  // empty: last page
};
std::optional<CorporateActionsPage> parseCorporateActionsPage(std::string_view body);

// The request plan of one fetch: New York day texts of each 365-day window (inclusive) from
// 122 months ago to 60 days ahead of nowUnix.
struct SplitRequestWindow {
    std::string start;
    std::string end;
};
std::vector<SplitRequestWindow> corporateActionWindows(std::int64_t nowUnixSeconds);

struct SplitFetchConfig {
    std::shared_ptr<platform::HttpClient> http;
    std::string baseUrl;  // "https://data.alpaca.markets" (no trailing slash)
    platform::Clock* clock = nullptr;
    std::function<void(platform::Duration)> pause;  // the pacing pause; default clock sleep
    double stallSeconds = 15;                       // see SplitWatch::kStallSeconds
};

// The whole fetch for symbols (sorted, valid, upper case), blocking the calling queue.
SplitFetchResult fetchCorporateActionSplits(const std::vector<std::string>& symbols,
                                            const AlpacaKeyPair& credentials,
                                            const SplitFetchConfig& config);

class SplitWatch final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillex::marketdata::SplitsBySymbol splitsBySymbol READ splitsBySymbol NOTIFY
                   splitsBySymbolChanged)
    Q_PROPERTY(quillex::marketdata::OptionalText lastError READ lastError WRITE setLastError NOTIFY
                   lastErrorChanged)

public:
    using Completion = std::function<void()>;
    using WatchlistSource = std::function<std::vector<std::string>()>;

    static constexpr double kFreshSeconds = 21600;  // also the re-check period
    static constexpr int kGroupSize = 50;
    static constexpr double kPacingSeconds = 0.35;
    static constexpr double kRequestTimeoutSeconds = 30;
    // A request is bounded as a bars page is: under 1 KiB/s for 15 s, waiting for the first
    // byte included, ends it, so a service that accepts and never answers holds a Run All
    // that waits for the check no longer than that.
    static constexpr std::size_t kStallBytesPerSecond = 1024;
    static constexpr double kStallSeconds = 15;
    // Decoded bytes of one corporate-actions page; a full page is a few hundred KB.
    static constexpr std::size_t kMaxResponseBytes = 8 * platform::HttpRequest::kMebibyte;
    static constexpr const char* kDefaultBaseUrl = "https://data.alpaca.markets";
    static constexpr const char* kAlertedKey = "splitwatch_alerted";

    // What the watch talks to; every empty member takes the application's own.
    struct Environment {
        platform::Clock* clock = nullptr;                  // Clock::shared()
        std::shared_ptr<platform::HttpClient> http;        // libcurl client (https only)
        std::string baseUrl;                               // kDefaultBaseUrl
        AlpacaCredentialsGetter credentials;               // the alpacaCredentialsGetter hook
        platform::DefaultsStore* defaults = nullptr;       // DefaultsStore::standard()
        std::optional<std::filesystem::path> cacheFolder;  // <app folder>/SplitCache
        std::function<void(platform::Duration)> pause;     // clock sleep
        std::optional<double> stallSeconds;                // kStallSeconds
    };

    // The process-wide watch, created on first use on the main thread.
    static SplitWatch& shared();

    SplitWatch();
    explicit SplitWatch(Environment environment, QObject* parent = nullptr);
    ~SplitWatch() override;

    // Where the watchlist comes from; start-up connects the watchlist store here. Until
    // then the watchlist is empty. Main thread.
    void setWatchlistSource(WatchlistSource source);

    // Main thread. Fetches the due symbols; the completion runs once on the main thread.
    void refreshSplits(const std::vector<std::string>& symbols, Completion completion = {});
    // Any thread: refreshes the watchlist on the main thread and restarts the 6-hour timer.
    void start();

    // Any thread, no lock: product of the factors of the symbol's splits whose ex-date is
    // after the New York day of the time; 1 when there is none.
    double replaySplitFactor(std::string_view symbol, double unixSeconds) const;

    // Main-thread look-ups over splitsBySymbol; the first match is the earliest ex-date.
    std::optional<StockSplit> splitNearEntry(std::string_view symbol, double unixSeconds) const;
    std::optional<StockSplit> splitNearDate(std::string_view symbol, double unixSeconds) const;
    std::vector<StockSplit> reverseSplitsInWindow(std::string_view symbol, int months) const;

    const SplitsBySymbol& splitsBySymbol() const { return splitsBySymbol_; }
    const OptionalText& lastError() const { return lastError_; }
    void setLastError(const OptionalText& text);  // the editor clears it
    // Why the last fetch failed (its kind and transport error), until one succeeds.
    const std::optional<SplitFetchError>& lastFetchError() const { return lastFetchError_; }
    bool isFetching() const { return inFlight_; }
    std::optional<platform::WallTime> fetchedAt(const std::string& symbol) const;
    std::filesystem::path cacheFile() const;

Q_SIGNALS:
    void splitsBySymbolChanged();
    void lastErrorChanged();

private:
    bool needsRefresh(const std::string& symbol, platform::WallTime now) const;
    void applyFetchResult(SplitFetchResult result, const std::vector<std::string>& symbols,
                          platform::WallTime requestTime, Completion completion);
    void assignSplits(SplitsBySymbol splits);
    void loadCache();
    void saveCache();
    void alertNewSplits(const std::vector<std::string>& symbols);
    void scheduleRecheck();
    std::vector<std::string> watchlistSymbols() const;
    platform::Clock& clock() const;
    platform::DefaultsStore& defaults() const;

    SplitsBySymbol splitsBySymbol_;
    OptionalText lastError_;
    std::optional<SplitFetchError> lastFetchError_;
    std::map<std::string, platform::WallTime> fetchedAt_;
    bool inFlight_ = false;
    std::set<std::string> pendingSymbols_;
    std::vector<Completion> pendingCompletions_;
    platform::TimerHandle timer_;
    WatchlistSource watchlist_;
    Environment env_;

    // The replay snapshot: replaced whole under replayLock_ with every assignment of
    // splitsBySymbol_; readers keep a per-thread copy of the pointer and refresh it only
    // when replayVersion_ moves.
    mutable std::mutex replayLock_;
    std::shared_ptr<const SplitReplayTable> replayTable_;
    std::uint64_t replayTableVersion_ = 0;  // guarded by replayLock_
    std::atomic<std::uint64_t> replayVersion_{0};

    // Last member: destroyed first, so a running fetch finishes while the rest still exists.
    platform::SerialQueue queue_{"com.fenx9.splitwatch"};
};

}  // namespace quillex::marketdata
