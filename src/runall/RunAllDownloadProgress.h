#pragma once
// The download part of Run All's progress line: how many of the windows to fetch are done and,
// once enough is measured, about how long the rest will take at the rate seen so far
// ("Downloading 41/160 windows · about 18 min left"). Main thread; the counts come from the
// run's marketdata::HistoryDownloadRun, the time from an injected clock.
#include <chrono>
#include <optional>
#include <string>

#include "marketdata/HistoryDownloadRun.h"

namespace quillex::platform {
class Clock;
}

namespace quillex::runall {

// "under a minute left", "about 18 min left", "about 1 h 25 min left" (minutes to the
// nearest one below an hour, to the nearest five above).
std::string downloadTimeLeftText(std::chrono::seconds left);

class RunAllDownloadProgress {
public:
    // No estimate before this many windows are downloaded and this long has passed since the
    // first page: the first windows alone say little about the rate.
    static constexpr int kWindowsBeforeEstimate = 2;
    static constexpr std::chrono::seconds kTimeBeforeEstimate{10};

    explicit RunAllDownloadProgress(const platform::Clock& clock);

    // Nothing while no page has come in, and once every window to fetch has ended. The rate is
    // measured from the first call that sees a page, so call it about once a second.
    std::optional<std::string> text(const marketdata::HistoryDownloadCounts& counts);

private:
    const platform::Clock& clock_;
    std::optional<std::chrono::steady_clock::time_point> firstPageSeen_;
};

}  // namespace quillex::runall
