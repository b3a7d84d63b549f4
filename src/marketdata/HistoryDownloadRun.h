#pragma once
// What the history requests of one Run All share: the run's cancel, which stops their
// downloads and retry waits at once, and whether the market-data service was found
// unreachable, after which the run's remaining requests do not wait on the network (cached
// histories are used as they are; requests without one fail saying the run is offline).
//
// Run All installs one for its run (main thread) and removes it when its cards are done; a
// history request takes the one installed when it is made and keeps it to its end. Requests
// made outside a run (a card's own backtest) take none and keep their retries.
//
// It also counts the run's windows as their requests end and the bars pages they receive, so
// the run can say how far its downloads are and how long the rest will take. Pages are the
// measure: each takes about as long as the next, and they arrive all through a window, so an
// estimate from them moves with every page instead of with every window.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Cancellation.h"

namespace quillex::marketdata {

// A copy of a run's window counts, all taken at one moment.
struct HistoryDownloadCounts {
    int windowsExpected = 0;         // one per history request the run will make
    int windowsWithoutDownload = 0;  // ended without going to the network (cache, no key, …)
    int windowsDownloaded = 0;       // ended after going to the network, saved or not
    std::uint64_t pages = 0;         // bars pages received
    // The pages still to come, estimated: each window not yet ended at the pages a whole
    // window of its timeframe takes, less what the window downloading now has received.
    std::int64_t pagesLeft = 0;

    int windowsToFetch() const { return windowsExpected - windowsWithoutDownload; }
    bool operator==(const HistoryDownloadCounts&) const = default;
};

class HistoryDownloadRun {
public:
    // The bars of one regular session at the timeframe ("15m" → 26).
    static std::int64_t barsPerSession(std::string_view timeframe);
    // The pages a window of that many months takes at the most bars a page, before any is
    // measured: 21 sessions a month, at least one page.
    static std::int64_t expectedWindowPages(std::string_view timeframe, std::int64_t months);

    // Any thread. The run announces each window it will request before the requests start;
    // every request then says once how it ended, and counts the pages it received. Downloads
    // go one at a time, so the pages since the last downloaded window ended are the current
    // window's; once a window of a timeframe is downloaded, the most pages one took stands for
    // the rest of them when that is more than expected.
    void expectWindow(std::string_view timeframe, std::int64_t months);
    void noteWindowEnded(std::string_view timeframe, bool downloaded);
    void notePageReceived();
    HistoryDownloadCounts counts() const;

    // Any thread.
    void cancel() { cancellation_.cancel(); }
    bool isCancelled() const { return cancellation_.isCancelled(); }
    platform::Cancellation& cancellation() { return cancellation_; }

    // The first call records why the service could not be reached; true for that call only.
    bool markOffline(const std::string& reason);
    bool isOffline() const { return offline_.load(std::memory_order_acquire); }
    // The transport's description of the failure that made the run offline.
    std::optional<std::string> offlineReason() const;

private:
    platform::Cancellation cancellation_;
    std::atomic<bool> offline_{false};
    struct TimeframeWindows {
        int pending = 0;                  // expected and not yet ended
        std::int64_t pagesPerWindow = 0;  // expected, or the most one took
    };

    mutable std::mutex mutex_;
    std::string offlineReason_;
    // Under mutex_.
    HistoryDownloadCounts counts_;  // pagesLeft is worked out by counts()
    std::map<std::string, TimeframeWindows, std::less<>> timeframes_;
    std::int64_t pagesOfCurrentWindow_ = 0;
};

// The run whose history requests are being made, if any. Any thread; a copy is returned.
std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun();
void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run);

}  // namespace quillex::marketdata
