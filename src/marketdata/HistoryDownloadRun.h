#pragma once
// What the history requests of one Run All share: the run's cancel, which stops their
// downloads and retry waits at once, and whether the market-data service was found
// unreachable, after which the run's remaining requests do not wait on the network (cached
// histories are used as they are; requests without one fail saying the run is offline).
//
// Run All installs one for its run (main thread) and removes it when its cards are done; a
// history request takes the one installed when it is made and keeps it to its end. Requests
// made outside a run (a card's own backtest) take none and keep their retries.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Cancellation.h"

namespace quillex::marketdata {

class HistoryDownloadRun {
public:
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
};

// The run whose history requests are being made, if any. Any thread; a copy is returned.
std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun();
void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run);

}  // namespace quillex::marketdata
