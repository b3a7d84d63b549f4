/*
 * Keeps a running estimate of the bars pages still to come. expectWindow files each announced
 * window under its timeframe as pending, windowFetches turns a pending window into the current
 * one, and windowEnded closes it and feeds what it really took back into the timeframe. Page and
 * wait events only add to counters; counts() does the estimating, from sums the other methods
 * keep. The order matters: pages received between windowFetches and windowEnded are credited to
 * the one current window.
 */
#include "marketdata/HistoryDownloadPages.h"

#include <algorithm>
#include <cmath>

#include "marketdata/AlpacaWireFormat.h"
#include "platform/MarketCalendar.h"
#include "signals/Timeframes.h"

namespace quillex::marketdata {
namespace {

constexpr std::int64_t kSessionsPerMonth = 21;  // 252 a year
constexpr double kSessionsPerCalendarDay = 252.0 / 365.25;

// Rounds up, since one bar beyond a full page costs another request. The cap comes before the cast
// because converting a double outside the integer's range is undefined; zero bars still make one
// page.
std::int64_t pagesOfBars(double bars) {
    const double pages = std::ceil(bars / static_cast<double>(kBarsPerPage));
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(pages, 1e9)));
}

}  // namespace

std::int64_t HistoryDownloadPages::barsPerSession(std::string_view timeframe) {
    // The inner minimum keeps the division from dividing by zero. The division drops a partial
    // bar, so 390 minutes at 60 give 6, and a timeframe longer than the session would give 0
    // without the outer minimum.
    const std::int64_t minutes = std::max<std::int64_t>(1, signals::timeframeMinutes(timeframe));
    return std::max<std::int64_t>(1, platform::kRegularSessionMinutes / minutes);
}

namespace {
// For "15m" and 12 months this is 26 * 21 * 12 = 6552 bars. Negative months count as 0, and the
// upper clamp keeps the product far from overflow.
std::int64_t windowBars(std::string_view timeframe, std::int64_t months) {
    return HistoryDownloadPages::barsPerSession(timeframe) * kSessionsPerMonth *
           std::clamp<std::int64_t>(months, 0, 1200);
}
}  // namespace

std::int64_t HistoryDownloadPages::expectedWindowPages(std::string_view timeframe,
                                                       std::int64_t months) {
    return pagesOfBars(static_cast<double>(windowBars(timeframe, months)));
}

std::int64_t HistoryDownloadPages::expectedRangePages(std::string_view timeframe, double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also takes this exit.
    if (!(seconds > 0)) return 1;
    // Calendar time becomes trading time: 7 days are about 4.8 sessions, or about 126 bars at
    // "15m". The cap also turns an infinite range into a finite one.
    const double sessions = std::min(seconds, 1e11) / 86'400.0 * kSessionsPerCalendarDay;
    return pagesOfBars(sessions * static_cast<double>(barsPerSession(timeframe)));
}

void HistoryDownloadPages::expectWindow(std::string_view timeframe, std::int64_t months) {
    const std::int64_t pages = expectedWindowPages(timeframe, months);
    ++counts_.windowsExpected;
    auto found = timeframes_.find(timeframe);
    if (found == timeframes_.end())
        found = timeframes_.emplace(std::string(timeframe), TimeframeWindows{}).first;
    ++found->second.pending;
    // Windows of different lengths share one entry per timeframe, so the longest sets the figure:
    // after 3 and 12 months, both pending windows count as 12.
    found->second.pagesPerWindow = std::max(found->second.pagesPerWindow, pages);
    found->second.barsPerWindow =
        std::max(found->second.barsPerWindow, windowBars(timeframe, months));
}

void HistoryDownloadPages::windowFetches(std::string_view timeframe, std::int64_t pages,
                                         bool wholeWindow, double spanShare) {
    auto found = timeframes_.find(timeframe);
    if (found == timeframes_.end())
        found = timeframes_.emplace(std::string(timeframe), TimeframeWindows{}).first;
    // A window still current means this call replaces it, so its sums are taken back and pending
    // stays as it is. Pages already received for it keep counting.
    if (current_) {
        // The same window again: what it was first said to need no longer counts.
        const auto before = timeframes_.find(current_->timeframe);
        if (before != timeframes_.end())
            addBegun(before->second, -current_->pages, -current_->wholePages);
        spanShares_ -= current_->spanShare;
        --windowsBegun_;
    } else if (found->second.pending > 0) {
        --found->second.pending;
    }
    pages = std::max<std::int64_t>(1, pages);
    // A whole window is never expected to take less than the longest one measured or announced for
    // its timeframe.
    if (wholeWindow) pages = std::max(pages, found->second.pagesPerWindow);
    // The minimum guards the division below when the timeframe was never announced and its
    // pagesPerWindow is still 0.
    const std::int64_t wholePages = std::max<std::int64_t>(1, found->second.pagesPerWindow);
    if (wholeWindow)
        spanShare = 1;
    else if (!(spanShare >= 0))  // not given (or NaN): as a share of the whole window's pages
        spanShare = static_cast<double>(pages) / static_cast<double>(wholePages);
    spanShare = std::min(spanShare, 1.0);
    current_ = CurrentWindow{std::string(timeframe), pages, wholePages, wholeWindow, spanShare};
    addBegun(found->second, pages, wholePages);
    spanShares_ += spanShare;
    ++windowsBegun_;
}

// Negative amounts withdraw an earlier contribution. Both numbers must be the ones added before,
// which is why CurrentWindow stores them.
void HistoryDownloadPages::addBegun(TimeframeWindows& windows, std::int64_t needed,
                                    std::int64_t whole) {
    windows.pagesNeeded += needed;
    windows.pagesOfWholeWindows += whole;
    pagesNeeded_ += needed;
    pagesOfWholeWindows_ += whole;
}

void HistoryDownloadPages::windowEnded(std::string_view timeframe, bool downloaded) {
    const auto found = timeframes_.find(timeframe);
    // A window served without the network gives up its pending place, so the estimate drops by its
    // share at once.
    if (!downloaded) {
        ++counts_.windowsWithoutDownload;
        if (found != timeframes_.end() && found->second.pending > 0) --found->second.pending;
        return;
    }
    ++counts_.windowsDownloaded;
    if (current_ && current_->timeframe == timeframe) {
        // Only a whole window may raise the figure, as a gap says nothing about full length. If 7
        // pages were expected and 9 came, the pending windows now count 9 each.
        if (current_->wholeWindow && found != timeframes_.end())
            found->second.pagesPerWindow =
                std::max(found->second.pagesPerWindow, pagesOfCurrentWindow_);
        current_.reset();
    } else if (found != timeframes_.end()) {
        // Begun without saying what it needed: a whole window.
        if (found->second.pending > 0) --found->second.pending;
        found->second.pagesPerWindow =
            std::max(found->second.pagesPerWindow, pagesOfCurrentWindow_);
        addBegun(found->second, found->second.pagesPerWindow, found->second.pagesPerWindow);
        spanShares_ += 1;
        ++windowsBegun_;
    }
    // The next window must start from zero, or its remaining pages would come out too low.
    pagesOfCurrentWindow_ = 0;
}

void HistoryDownloadPages::pageReceived() {
    ++counts_.pages;
    ++pagesOfCurrentWindow_;
    counts_.secondsHeldSinceLastPage = 0;
    counts_.secondsPacedSinceLastPage = 0;
}

// Adds the time already lost and raises the flag; the back-off itself is added only by holdEnded.
// A 30 s stall with a 5 s back-off thus adds 30, then 5.
void HistoryDownloadPages::holdBegan(double seconds) {
    addHeld(seconds);
    counts_.held = true;
}

void HistoryDownloadPages::holdEnded(double seconds) {
    addHeld(seconds);
    counts_.held = false;
}

void HistoryDownloadPages::addHeld(double seconds) {
    // One NaN or infinity would stay in the sums for the rest of the run, so such values are
    // dropped.
    if (!std::isfinite(seconds) || seconds <= 0) return;
    counts_.secondsHeld += seconds;
    counts_.secondsHeldSinceLastPage += seconds;
}

void HistoryDownloadPages::pacedWaitBegan(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return;
    counts_.secondsPaced += seconds;
    counts_.secondsPacedSinceLastPage += seconds;
}

HistoryDownloadCounts HistoryDownloadPages::counts() const {
    HistoryDownloadCounts counts = counts_;
    // The windows not begun need the share of a whole window that those of their timeframe
    // begun needed, in pages; in a timeframe none of whose windows has begun, the share of
    // their time spans that the run's begun windows fetched, in that timeframe's bars.
    const double runSpanShare =
        windowsBegun_ > 0 ? std::clamp(spanShares_ / windowsBegun_, 0.0, 1.0) : 1.0;
    double notBegun = 0;
    std::int64_t largest = 0;
    for (const auto& [timeframe, windows] : timeframes_) {
        if (windows.pending <= 0) continue;
        double perWindow = static_cast<double>(windows.pagesPerWindow);
        // With two windows begun that needed 1 page of 7 each, the ratio is 2/14, so a pending
        // window counts 7 * 2/14 = 1 page.
        if (windows.pagesOfWholeWindows > 0)
            perWindow *= static_cast<double>(windows.pagesNeeded) /
                         static_cast<double>(windows.pagesOfWholeWindows);
        else if (windowsBegun_ > 0 && windows.barsPerWindow > 0)
            perWindow = std::min(
                perWindow, std::ceil(runSpanShare * static_cast<double>(windows.barsPerWindow) /
                                     static_cast<double>(kBarsPerPage)));
        // Even a tiny share costs one request, hence the minimum per window.
        notBegun += windows.pending * std::max(1.0, perWindow);
        largest = std::max(largest, windows.pagesPerWindow);
    }
    auto left = static_cast<std::int64_t>(std::llround(std::min(notBegun, 1e15)));
    if (current_) {
        // At least one page to come, and a window that runs past what was expected takes
        // nothing from the windows after it.
        left += std::max<std::int64_t>(1, current_->pages - pagesOfCurrentWindow_);
    } else {
        // Pages came in but no window was declared, so they are taken off the pending ones. One
        // page of the largest is kept: with 14 left and a largest of 7, 4 received leave 10, while
        // 9 received take off only 6 and leave 8.
        left -= std::min(pagesOfCurrentWindow_, std::max<std::int64_t>(0, largest - 1));
    }
    counts.pagesLeft = std::max<std::int64_t>(0, left);
    return counts;
}

}  // namespace quillex::marketdata
