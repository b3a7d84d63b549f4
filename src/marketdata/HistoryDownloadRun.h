#pragma once
// What the history requests of one run share: the run's cancel, which stops their downloads
// and retry waits at once, and whether the market-data service was found unreachable or
// failing, after which the run's remaining requests do not wait on the network (cached
// histories are used as they are; requests without one fail saying why).
//
// Run All installs one for its run (main thread) and removes it when its cards are done; a
// history request takes the one installed when it is made and keeps it to its end. A request
// made outside a run (a card's own backtest) gets one of its own, so an unreachable service
// ends it at once in the same way.
//
// The service counts as failing once two windows in a row have failed on server errors (HTTP
// 5xx) after their retries; a window the service served in between starts the count again.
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

    // The first call records why the service could not be reached; true for that call only
    // (and false once the run counts the service as failing).
    bool markOffline(const std::string& reason);
    // A window failed on HTTP `status` (5xx) after its retries. True for the call that makes
    // the run count the service as failing.
    bool noteServerFailure(int status);
    // A window's download was answered: server failures count from 0 again.
    void noteServiceAnswered();
    // The service refused the key (HTTP 401 or 403).
    void noteKeyRefused(int status);

    enum class Problem { none, unreachable, failing };
    // Whether the run stopped asking the service (unreachable or failing).
    bool isOffline() const { return offline_.load(std::memory_order_acquire); }
    Problem problem() const;
    // Why the run stopped asking: the transport's description of the failure, or "HTTP 500".
    std::optional<std::string> offlineReason() const;
    // What the run's failures come from, for its status: "market data unreachable", "Alpaca
    // failing (HTTP 500)" or "Alpaca key refused"; nothing when none of these was met.
    std::optional<std::string> problemText() const;

private:
    platform::Cancellation cancellation_;
    std::atomic<bool> offline_{false};
    struct TimeframeWindows {
        int pending = 0;                  // expected and not yet ended
        std::int64_t pagesPerWindow = 0;  // expected, or the most one took
    };

    mutable std::mutex mutex_;
    std::string offlineReason_;
    Problem problem_ = Problem::none;
    int failingStatus_ = 0;
    int serverFailuresInARow_ = 0;
    bool keyRefused_ = false;
    // Under mutex_.
    HistoryDownloadCounts counts_;  // pagesLeft is worked out by counts()
    std::map<std::string, TimeframeWindows, std::less<>> timeframes_;
    std::int64_t pagesOfCurrentWindow_ = 0;
};

// The run whose history requests are being made, if any. Any thread; a copy is returned.
std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun();
void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run);

}  // namespace quillex::marketdata
