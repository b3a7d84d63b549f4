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
// The service counts as failing once two windows in a row have failed after their retries on
// server errors (HTTP 5xx) or on answers that never came (stalls, read time-outs); a window the
// service served in between starts the count again.
//
// It also keeps the page accounting of the run's downloads (HistoryDownloadPages), so the run
// can say how far its downloads are and how long the rest will take.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "marketdata/HistoryDownloadPages.h"
#include "platform/Cancellation.h"

namespace quillex::marketdata {

class HistoryDownloadRun {
public:
    static std::int64_t barsPerSession(std::string_view timeframe) {
        return HistoryDownloadPages::barsPerSession(timeframe);
    }
    static std::int64_t expectedWindowPages(std::string_view timeframe, std::int64_t months) {
        return HistoryDownloadPages::expectedWindowPages(timeframe, months);
    }

    // Any thread: the run's page accounting (see HistoryDownloadPages). The run announces each
    // window it will request before the requests start; every request then says once how it
    // ended, and counts the pages it received and the holds the service made it wait.
    void expectWindow(std::string_view timeframe, std::int64_t months);
    void noteWindowFetches(std::string_view timeframe, std::int64_t pages, bool wholeWindow,
                           double spanShare = -1);
    void noteWindowEnded(std::string_view timeframe, bool downloaded);
    void notePageReceived();
    void noteHoldBegan(double seconds);
    void noteHoldEnded(double seconds);
    void notePacedWait(double seconds);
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
    // A window failed after its retries because the service took the requests and did not
    // answer them (`reason`: the transport's description). Counts as noteServerFailure does.
    bool noteNoAnswer(const std::string& reason);
    // A window's download was answered: server failures count from 0 again.
    void noteServiceAnswered();
    // The service refused the key (HTTP 401 or 403).
    void noteKeyRefused(int status);

    enum class Problem { none, unreachable, failing, notAnswering };
    // Whether the run stopped asking the service (unreachable or failing).
    bool isOffline() const { return offline_.load(std::memory_order_acquire); }
    Problem problem() const;
    // Why the run stopped asking: the transport's description of the failure, or "HTTP 500".
    std::optional<std::string> offlineReason() const;
    // What the run's failures come from, for its status: "market data unreachable", "Alpaca
    // failing (HTTP 500)", "Alpaca not answering" or "Alpaca key refused"; nothing when none
    // of these was met.
    std::optional<std::string> problemText() const;

private:
    platform::Cancellation cancellation_;
    std::atomic<bool> offline_{false};
    mutable std::mutex mutex_;
    std::string offlineReason_;
    Problem problem_ = Problem::none;
    int failingStatus_ = 0;
    int serverFailuresInARow_ = 0;
    bool keyRefused_ = false;
    // Under mutex_: one more window failed on the service; true when that makes it failing.
    bool countFailedWindow(Problem problem, std::string reason, int status);

    // Apart from the service's state: a page counted never waits on it.
    mutable std::mutex pagesMutex_;
    HistoryDownloadPages pages_;  // under pagesMutex_
};

// The run whose history requests are being made, if any. Any thread; a copy is returned.
std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun();
void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run);

// While one lives, history requests made on its thread outside a Run All belong to `run`: a
// card's own backtest makes its request in one, so the card can cancel the download.
class HistoryDownloadRunScope {
public:
    explicit HistoryDownloadRunScope(std::shared_ptr<HistoryDownloadRun> run);
    ~HistoryDownloadRunScope();
    HistoryDownloadRunScope(const HistoryDownloadRunScope&) = delete;
    HistoryDownloadRunScope& operator=(const HistoryDownloadRunScope&) = delete;

    // The run of the innermost scope on this thread, if any.
    static std::shared_ptr<HistoryDownloadRun> current();

private:
    std::shared_ptr<HistoryDownloadRun> previous_;
};

}  // namespace quillex::marketdata
