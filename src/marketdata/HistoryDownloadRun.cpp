#include "marketdata/HistoryDownloadRun.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/MarketCalendar.h"
#include "signals/Timeframes.h"

namespace quillex::marketdata {
namespace {

constexpr int kServerFailuresMakingFailing = 2;

std::mutex gCurrentMutex;
std::shared_ptr<HistoryDownloadRun> gCurrent;

}  // namespace

bool HistoryDownloadRun::markOffline(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (offline_.load(std::memory_order_relaxed)) return false;
    offlineReason_ = reason;
    problem_ = Problem::unreachable;
    offline_.store(true, std::memory_order_release);
    return true;
}

bool HistoryDownloadRun::noteServerFailure(int status) {
    std::lock_guard lock(mutex_);
    if (offline_.load(std::memory_order_relaxed)) return false;
    if (++serverFailuresInARow_ < kServerFailuresMakingFailing) return false;
    offlineReason_ = "HTTP " + std::to_string(status);
    problem_ = Problem::failing;
    failingStatus_ = status;
    offline_.store(true, std::memory_order_release);
    return true;
}

void HistoryDownloadRun::noteServiceAnswered() {
    std::lock_guard lock(mutex_);
    serverFailuresInARow_ = 0;
}

void HistoryDownloadRun::noteKeyRefused(int) {
    std::lock_guard lock(mutex_);
    keyRefused_ = true;
}

HistoryDownloadRun::Problem HistoryDownloadRun::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::optional<std::string> HistoryDownloadRun::problemText() const {
    std::lock_guard lock(mutex_);
    switch (problem_) {
        case Problem::unreachable:
            return "market data unreachable";
        case Problem::failing:
            return "Alpaca failing (HTTP " + std::to_string(failingStatus_) + ")";
        case Problem::none:
            break;
    }
    if (keyRefused_) return "Alpaca key refused";
    return std::nullopt;
}

std::optional<std::string> HistoryDownloadRun::offlineReason() const {
    std::lock_guard lock(mutex_);
    if (!offline_.load(std::memory_order_relaxed)) return std::nullopt;
    return offlineReason_;
}

std::int64_t HistoryDownloadRun::windowWork(std::string_view timeframe) {
    const std::int64_t minutes = std::max<std::int64_t>(1, signals::timeframeMinutes(timeframe));
    return std::max<std::int64_t>(1, platform::kRegularSessionMinutes / minutes);
}

void HistoryDownloadRun::expectWindow(std::string_view timeframe) {
    const std::int64_t work = windowWork(timeframe);
    std::lock_guard lock(mutex_);
    ++counts_.windowsExpected;
    counts_.workExpected += work;
}

void HistoryDownloadRun::noteWindowEnded(std::string_view timeframe, bool downloaded) {
    const std::int64_t work = windowWork(timeframe);
    std::lock_guard lock(mutex_);
    if (downloaded) {
        ++counts_.windowsDownloaded;
        counts_.workDownloaded += work;
    } else {
        ++counts_.windowsWithoutDownload;
        counts_.workWithoutDownload += work;
    }
}

void HistoryDownloadRun::notePageReceived() {
    std::lock_guard lock(mutex_);
    ++counts_.pages;
}

HistoryDownloadCounts HistoryDownloadRun::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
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
