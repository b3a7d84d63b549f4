#pragma once
// The download part of Run All's progress line: how many of the windows to fetch are done and,
// once enough is measured, about how long the rest will take at the rate of the pages received
// so far ("41/160 windows · ~18 min left", short enough to stay whole in the header). Main
// thread; the counts come from the run's marketdata::HistoryDownloadRun, the time from an
// injected clock.
//
// The rate is measured up to the newest page, less the time the service held the downloads up
// (a page given up and its back-off): a silence is not taken as slow pages. A wait the server
// asked for (a rate limit) is its pace and counts in whole from its start. The time shown counts
// down
// between readings and moves towards each new estimate gradually, so a rate limit's bursts and
// waits or a window's end do not make it jump.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "marketdata/HistoryDownloadRun.h"

namespace quillex::platform {
class Clock;
}

namespace quillex::runall {

// "< 1 min left", "~18 min left", "~1 h 25 min left" (minutes to the nearest one below an
// hour, to the nearest five above).
std::string downloadTimeLeftText(std::chrono::seconds left);

class RunAllDownloadProgress {
public:
    // No estimate before this many pages have come in and this long has passed since the
    // first call that saw one: the first pages alone say little about the rate.
    static constexpr std::uint64_t kPagesBeforeEstimate = 5;
    static constexpr std::chrono::seconds kTimeBeforeEstimate{10};
    // How quickly the time shown follows a new estimate: about two thirds of the way in this.
    static constexpr std::chrono::seconds kFollowTime{20};

    explicit RunAllDownloadProgress(const platform::Clock& clock);

    // Nothing while no page has come in, and once every window to fetch has ended. The rate is
    // measured from the first call that sees a page, so call it about once a second.
    std::optional<std::string> text(const marketdata::HistoryDownloadCounts& counts);
    // The time left the last text gave, if it gave one.
    std::optional<std::chrono::seconds> lastTimeLeft() const { return lastTimeLeft_; }

private:
    const platform::Clock& clock_;
    using TimePoint = std::chrono::steady_clock::time_point;
    std::optional<TimePoint> firstPageSeen_;
    std::uint64_t pagesAtFirstSight_ = 0;
    double heldAtFirstSight_ = 0;
    // When a page was last seen arriving, and the hold time then.
    std::uint64_t lastPages_ = 0;
    TimePoint lastPageSeen_{};
    double heldAtLastPage_ = 0;
    // The time shown, and when.
    std::optional<double> shownSeconds_;
    TimePoint shownAt_{};
    std::optional<std::chrono::seconds> lastTimeLeft_;
};

}  // namespace quillex::runall
