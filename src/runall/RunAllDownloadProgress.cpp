#include "runall/RunAllDownloadProgress.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/NumberText.h"

namespace quillex::runall {

std::string downloadTimeLeftText(std::chrono::seconds left) {
    const double seconds = static_cast<double>(left.count());
    if (seconds < 60) return "< 1 min left";
    const auto minutes = static_cast<std::int64_t>(std::llround(seconds / 60));
    if (minutes < 60) return "~" + platform::integerText(minutes) + " min left";
    const auto rounded = static_cast<std::int64_t>(std::llround(seconds / 300)) * 5;
    const std::int64_t hours = rounded / 60;
    const std::int64_t rest = rounded % 60;
    if (rest == 0) return "~" + platform::integerText(hours) + " h left";
    return "~" + platform::integerText(hours) + " h " + platform::integerText(rest) + " min left";
}

RunAllDownloadProgress::RunAllDownloadProgress(const platform::Clock& clock) : clock_(clock) {}

std::optional<std::string> RunAllDownloadProgress::text(
    const marketdata::HistoryDownloadCounts& counts) {
    lastTimeLeft_.reset();
    if (counts.pages == 0) return std::nullopt;
    const int toFetch = counts.windowsToFetch();
    const int done = counts.windowsDownloaded;
    if (toFetch <= 0 || done >= toFetch) return std::nullopt;

    const auto now = clock_.monotonicNow();
    if (!firstPageSeen_) {
        firstPageSeen_ = now;
        pagesAtFirstSight_ = counts.pages;
    }
    std::string line =
        platform::integerText(done) + "/" + platform::integerText(toFetch) + " windows";

    // The pages that came in while the clock ran, and the time they took.
    const double elapsed = std::chrono::duration<double>(now - *firstPageSeen_).count();
    const std::uint64_t measured = counts.pages - std::min(counts.pages, pagesAtFirstSight_);
    if (measured < kPagesBeforeEstimate ||
        elapsed < std::chrono::duration<double>(kTimeBeforeEstimate).count() ||
        counts.pagesLeft <= 0)
        return line;
    const double secondsLeft =
        elapsed * static_cast<double>(counts.pagesLeft) / static_cast<double>(measured);
    lastTimeLeft_ = std::chrono::seconds(static_cast<std::int64_t>(std::min(secondsLeft, 1e8)));
    return line + " · " + downloadTimeLeftText(*lastTimeLeft_);
}

}  // namespace quillex::runall
