/*
 * Turns a run's page and window counts into the short line shown while history downloads. Each
 * call of text() moves the marks of the first and newest page, works out the time per page between
 * them, extends it over the pages left and blends the result into the time shown before. The marks
 * and the shown time carry over from call to call and are not reset, so a new download needs a new
 * object.
 */
#include "runall/RunAllDownloadProgress.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/NumberText.h"

namespace quillex::runall {

std::string downloadTimeLeftText(std::chrono::seconds left) {
    const double seconds = static_cast<double>(left.count());
    if (seconds < 60) return "< 1 min left";
    // The unit is chosen after rounding: 3590 s rounds to 60 minutes, so it skips the minute form
    // and comes out below as "~1 h left", never as "~60 min left".
    const auto minutes = static_cast<std::int64_t>(std::llround(seconds / 60));
    if (minutes < 60) return "~" + platform::integerText(minutes) + " min left";
    // Rounds in steps of 300 s: 5000 s gives 17 steps, so 85 minutes, shown as 1 h 25 min.
    const auto rounded = static_cast<std::int64_t>(std::llround(seconds / 300)) * 5;
    const std::int64_t hours = rounded / 60;
    const std::int64_t rest = rounded % 60;
    if (rest == 0) return "~" + platform::integerText(hours) + " h left";
    return "~" + platform::integerText(hours) + " h " + platform::integerText(rest) + " min left";
}

RunAllDownloadProgress::RunAllDownloadProgress(const platform::Clock& clock) : clock_(clock) {}

std::optional<std::string> RunAllDownloadProgress::text(
    const marketdata::HistoryDownloadCounts& counts) {
    // Cleared before the early returns, so lastTimeLeft() cannot keep a value from an earlier call
    // when this one gives no estimate.
    lastTimeLeft_.reset();
    if (counts.pages == 0) return std::nullopt;
    const int toFetch = counts.windowsToFetch();
    const int done = counts.windowsDownloaded;
    if (toFetch <= 0 || done >= toFetch) return std::nullopt;

    const auto now = clock_.monotonicNow();
    // The hold time as it stood at the newest page.
    const double heldAtPage = counts.secondsHeld - counts.secondsHeldSinceLastPage;
    if (!firstPageSeen_) {
        firstPageSeen_ = now;
        pagesAtFirstSight_ = counts.pages;
        heldAtFirstSight_ = heldAtPage;
        lastPages_ = counts.pages;
        lastPageSeen_ = now;
        heldAtLastPage_ = heldAtPage;
    }
    // Between pages these marks stand still, so a silence does not lengthen the measured time.
    if (counts.pages != lastPages_) {
        lastPages_ = counts.pages;
        lastPageSeen_ = now;
        heldAtLastPage_ = heldAtPage;
    }
    std::string line =
        platform::integerText(done) + "/" + platform::integerText(toFetch) + " windows";

    // The pages that came in while the clock ran, and the time they took.
    // (A wait asked for since the newest page counts in whole.)
    const double elapsed =
        std::max(0.0, std::chrono::duration<double>(lastPageSeen_ - *firstPageSeen_).count() -
                          std::max(0.0, heldAtLastPage_ - heldAtFirstSight_) +
                          std::max(0.0, counts.secondsPacedSinceLastPage));
    const double sinceFirstSight = std::chrono::duration<double>(now - *firstPageSeen_).count();
    // Pages already in at the first sight came before the clock started and are left out. The min
    // keeps the unsigned subtraction from wrapping if the count is ever lower than it was then.
    const std::uint64_t measured = counts.pages - std::min(counts.pages, pagesAtFirstSight_);
    if (measured < kPagesBeforeEstimate ||
        sinceFirstSight < std::chrono::duration<double>(kTimeBeforeEstimate).count() ||
        counts.pagesLeft <= 0 || !(elapsed > 0))
        return line;
    // A wait asked for runs down while it lasts, as the time it was counted in.
    const double waited = std::min(std::max(0.0, counts.secondsPacedSinceLastPage),
                                   std::chrono::duration<double>(now - lastPageSeen_).count());
    // With 20 pages measured in 60 s and 100 left, this gives 300 s, less any wait already sat
    // through. The upper bound keeps the later conversion to whole seconds in range.
    const double estimate = std::clamp(
        elapsed * static_cast<double>(counts.pagesLeft) / static_cast<double>(measured) - waited,
        0.0, 1e8);
    if (!shownSeconds_) {
        shownSeconds_ = estimate;
    } else {
        const double since = std::max(0.0, std::chrono::duration<double>(now - shownAt_).count());
        const double counted = std::max(0.0, *shownSeconds_ - since);
        // The share depends on the time passed, not on the number of calls. One second after
        // showing 300 s, a new estimate of 400 s has a share of about 0.05, so the time shown
        // becomes 299 + 0.05 * 101, about 304 s.
        const double follow =
            1 - std::exp(-since / std::chrono::duration<double>(kFollowTime).count());
        shownSeconds_ = counted + follow * (estimate - counted);
    }
    shownAt_ = now;
    lastTimeLeft_ = std::chrono::seconds(static_cast<std::int64_t>(*shownSeconds_));
    return line + " · " + downloadTimeLeftText(*lastTimeLeft_);
}

}  // namespace quillex::runall
