#include "marketdata/HistoryDownloadRun.h"

#include <utility>

namespace quillex::marketdata {
namespace {

std::mutex gCurrentMutex;
std::shared_ptr<HistoryDownloadRun> gCurrent;

}  // namespace

bool HistoryDownloadRun::markOffline(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (offline_.load(std::memory_order_relaxed)) return false;
    offlineReason_ = reason;
    offline_.store(true, std::memory_order_release);
    return true;
}

std::optional<std::string> HistoryDownloadRun::offlineReason() const {
    std::lock_guard lock(mutex_);
    if (!offline_.load(std::memory_order_relaxed)) return std::nullopt;
    return offlineReason_;
}

std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun() {
    std::lock_guard lock(gCurrentMutex);
    return gCurrent;
}

void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run) {
    std::shared_ptr<HistoryDownloadRun> previous;
    {
        std::lock_guard lock(gCurrentMutex);
        previous = std::exchange(gCurrent, std::move(run));
    }
}

}  // namespace quillex::marketdata
