#include "marketdata/HistoryDownloadRun.h"

#include <algorithm>
#include <string>
#include <utility>

#include "marketdata/AlpacaWireFormat.h"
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

std::int64_t HistoryDownloadRun::barsPerSession(std::string_view timeframe) {
    const std::int64_t minutes = std::max<std::int64_t>(1, signals::timeframeMinutes(timeframe));
    return std::max<std::int64_t>(1, platform::kRegularSessionMinutes / minutes);
}

std::int64_t HistoryDownloadRun::expectedWindowPages(std::string_view timeframe,
                                                     std::int64_t months) {
    constexpr std::int64_t kSessionsPerMonth = 21;  // 252 a year
    const std::int64_t bars =
        barsPerSession(timeframe) * kSessionsPerMonth * std::clamp<std::int64_t>(months, 0, 1200);
    return std::max<std::int64_t>(1, (bars + kBarsPerPage - 1) / kBarsPerPage);
}

void HistoryDownloadRun::expectWindow(std::string_view timeframe, std::int64_t months) {
    const std::int64_t pages = expectedWindowPages(timeframe, months);
    std::lock_guard lock(mutex_);
    ++counts_.windowsExpected;
    auto found = timeframes_.find(timeframe);
    if (found == timeframes_.end())
        found = timeframes_.emplace(std::string(timeframe), TimeframeWindows{}).first;
    ++found->second.pending;
    found->second.pagesPerWindow = std::max(found->second.pagesPerWindow, pages);
}

void HistoryDownloadRun::noteWindowEnded(std::string_view timeframe, bool downloaded) {
    std::lock_guard lock(mutex_);
    const auto found = timeframes_.find(timeframe);
    if (found != timeframes_.end() && found->second.pending > 0) --found->second.pending;
    if (downloaded) {
        ++counts_.windowsDownloaded;
        if (found != timeframes_.end())
            found->second.pagesPerWindow =
                std::max(found->second.pagesPerWindow, pagesOfCurrentWindow_);
        pagesOfCurrentWindow_ = 0;
    } else {
        ++counts_.windowsWithoutDownload;
    }
}

void HistoryDownloadRun::notePageReceived() {
    std::lock_guard lock(mutex_);
    ++counts_.pages;
    ++pagesOfCurrentWindow_;
}

HistoryDownloadCounts HistoryDownloadRun::counts() const {
    std::lock_guard lock(mutex_);
    HistoryDownloadCounts counts = counts_;
    std::int64_t left = 0;
    std::int64_t largest = 0;
    for (const auto& [timeframe, windows] : timeframes_) {
        if (windows.pending <= 0) continue;
        left += windows.pending * windows.pagesPerWindow;
        largest = std::max(largest, windows.pagesPerWindow);
    }
    // The current window has at least one page to come, and a window that runs past what
    // was expected takes nothing from the windows after it.
    const std::int64_t credit =
        std::min(pagesOfCurrentWindow_, std::max<std::int64_t>(0, largest - 1));
    counts.pagesLeft = std::max<std::int64_t>(0, left - credit);
    return counts;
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
