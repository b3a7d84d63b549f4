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
// It also counts the run's windows as their requests end, so the run can say how far its
// downloads are and how long the rest will take. A window's work is its bars per session
// (26 for 15m, 130 for 3m): its pages, and so its download time, grow with it.
#include <atomic>
#include <cstdint>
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
    std::int64_t workExpected = 0;
    std::int64_t workWithoutDownload = 0;
    std::int64_t workDownloaded = 0;

    int windowsToFetch() const { return windowsExpected - windowsWithoutDownload; }
    std::int64_t workToFetch() const { return workExpected - workWithoutDownload; }
    bool operator==(const HistoryDownloadCounts&) const = default;
};

class HistoryDownloadRun {
public:
    // The work of one window of the timeframe ("15m"): its bars per regular session.
    static std::int64_t windowWork(std::string_view timeframe);

    // Any thread. The run announces each window it will request before the requests start;
    // every request then says once how it ended, and counts the pages it received.
    void expectWindow(std::string_view timeframe);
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
    mutable std::mutex mutex_;
    std::string offlineReason_;
    HistoryDownloadCounts counts_;  // under mutex_
};

// The run whose history requests are being made, if any. Any thread; a copy is returned.
std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun();
void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run);

}  // namespace quillex::marketdata
