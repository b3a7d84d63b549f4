#include "runall/RunAllDownloadProgress.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/NumberText.h"

namespace quillex::runall {

std::string downloadTimeLeftText(std::chrono::seconds left) {
    const double seconds = static_cast<double>(left.count());
    if (seconds < 60) return "under a minute left";
    const auto minutes = static_cast<std::int64_t>(std::llround(seconds / 60));
    if (minutes < 60) return "about " + platform::integerText(minutes) + " min left";
    const auto rounded = static_cast<std::int64_t>(std::llround(seconds / 300)) * 5;
    const std::int64_t hours = rounded / 60;
    const std::int64_t rest = rounded % 60;
    if (rest == 0) return "about " + platform::integerText(hours) + " h left";
    return "about " + platform::integerText(hours) + " h " + platform::integerText(rest) +
           " min left";
}

RunAllDownloadProgress::RunAllDownloadProgress(const platform::Clock& clock) : clock_(clock) {}

std::optional<std::string> RunAllDownloadProgress::text(
    const marketdata::HistoryDownloadCounts& counts) {
    if (counts.pages == 0) return std::nullopt;
    const int toFetch = counts.windowsToFetch();
    const int done = counts.windowsDownloaded;
    if (toFetch <= 0 || done >= toFetch) return std::nullopt;

    const auto now = clock_.monotonicNow();
    if (!firstPageSeen_) firstPageSeen_ = now;
    std::string line = "Downloading " + platform::integerText(done) + "/" +
                       platform::integerText(toFetch) + " windows";

    const auto elapsed = std::chrono::duration<double>(now - *firstPageSeen_).count();
    const std::int64_t workLeft = counts.workToFetch() - counts.workDownloaded;
    if (done < kWindowsBeforeEstimate ||
        elapsed < std::chrono::duration<double>(kTimeBeforeEstimate).count() ||
        counts.workDownloaded <= 0 || workLeft <= 0)
        return line;
    const double secondsLeft =
        elapsed * static_cast<double>(workLeft) / static_cast<double>(counts.workDownloaded);
    const auto left = std::chrono::seconds(static_cast<std::int64_t>(std::min(secondsLeft, 1e8)));
    return line + " · " + downloadTimeLeftText(left);
}

}  // namespace quillex::runall
