#pragma once
// The page accounting of one run's history downloads: how many windows it will request, how
// they ended, the bars pages received, and the pages still to come; also the time the service
// held the downloads up (a stalled or failed page, its retry's back-off), which says nothing
// of how long the next pages take, and the waits it asked for (a rate limit), which do.
//
// Pages are the measure: each takes about as long as the next, and they arrive all through a
// window, so an estimate from them moves with every page instead of with every window. A
// window's pages are what it actually fetches: the gap after its newest cached candle, or the
// whole window. Windows not yet begun are expected to need what those begun so far needed,
// as a share of a whole window (a returning user's windows are all a few days old, a first
// run's all absent).
//
// Not thread-safe: HistoryDownloadRun keeps it under a lock of its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::marketdata {

// A copy of a run's window counts, all taken at one moment.
struct HistoryDownloadCounts {
    int windowsExpected = 0;         // one per history request the run will make
    int windowsWithoutDownload = 0;  // ended without going to the network (cache, no key, …)
    int windowsDownloaded = 0;       // ended after going to the network, saved or not
    std::uint64_t pages = 0;         // bars pages received
    // The pages still to come, estimated (see HistoryDownloadPages).
    std::int64_t pagesLeft = 0;
    // Seconds the service held the downloads up so far (a page given up and its back-off),
    // and whether it holds them now.
    double secondsHeld = 0;
    bool held = false;
    // Seconds of the waits the service asked for (Retry-After), each counted in whole when it
    // begins: the server's pace, not a hold.
    double secondsPaced = 0;
    // Of both, what came after the newest page.
    double secondsHeldSinceLastPage = 0;
    double secondsPacedSinceLastPage = 0;

    int windowsToFetch() const { return windowsExpected - windowsWithoutDownload; }
    bool operator==(const HistoryDownloadCounts&) const = default;
};

class HistoryDownloadPages {
public:
    // The bars of one regular session at the timeframe ("15m" → 26).
    static std::int64_t barsPerSession(std::string_view timeframe);
    // The pages a window of that many months takes at the most bars a page, before any is
    // measured: 21 sessions a month, at least one page.
    static std::int64_t expectedWindowPages(std::string_view timeframe, std::int64_t months);
    // The pages a range of that many seconds takes (a gap after a cached window), at least one.
    static std::int64_t expectedRangePages(std::string_view timeframe, double seconds);

    // The run announces each window before its requests start.
    void expectWindow(std::string_view timeframe, std::int64_t months);
    // The window whose download starts now needs about `pages` (a second call for the same
    // window, a gap fill that turned into a whole download, replaces the first). Downloads go
    // one at a time, so the pages from here to the window's end are its own. `spanShare`: the
    // share of the window's time span it fetches (1 whole), which carries over to timeframes
    // none of whose windows has begun; below 0, the share of a whole window's pages.
    void windowFetches(std::string_view timeframe, std::int64_t pages, bool wholeWindow,
                       double spanShare = -1);
    // Every window ends once. A window downloaded in whole that took more pages than expected
    // stands for the rest of its timeframe.
    void windowEnded(std::string_view timeframe, bool downloaded);
    void pageReceived();
    // The service held a page up: `seconds` already spent on it when that was known (a stall
    // is known at its end), then the back-off until holdEnded with the back-off's length.
    void holdBegan(double seconds);
    void holdEnded(double seconds);
    // A wait of that many seconds the service asked for begins.
    void pacedWaitBegan(double seconds);

    HistoryDownloadCounts counts() const;

private:
    struct TimeframeWindows {
        int pending = 0;                  // expected, not begun and not ended
        std::int64_t pagesPerWindow = 0;  // a whole window's: expected, or the most one took
        std::int64_t barsPerWindow = 0;   // a whole window's, expected
        // Of its windows begun so far: the pages they needed, and as whole windows.
        std::int64_t pagesNeeded = 0;
        std::int64_t pagesOfWholeWindows = 0;
    };
    void addHeld(double seconds);
    // Both sums, the run's and the timeframe's.
    void addBegun(TimeframeWindows& windows, std::int64_t needed, std::int64_t whole);
    struct CurrentWindow {
        std::string timeframe;
        std::int64_t pages = 0;       // expected
        std::int64_t wholePages = 0;  // a whole window of its timeframe, when it began
        bool wholeWindow = false;
        double spanShare = 1;
    };

    HistoryDownloadCounts counts_;  // pagesLeft is worked out by counts()
    std::map<std::string, TimeframeWindows, std::less<>> timeframes_;
    std::optional<CurrentWindow> current_;
    std::int64_t pagesOfCurrentWindow_ = 0;
    // Of the windows begun so far: the pages they needed, and what they would have as whole
    // windows.
    std::int64_t pagesNeeded_ = 0;
    std::int64_t pagesOfWholeWindows_ = 0;
    // Of the windows begun so far: the shares of their time spans they fetched, and how many.
    // Pages do not carry over between timeframes (a one-page gap is a seventh of a whole 15m
    // window but a thirty-third of a 3m one); time spans do.
    double spanShares_ = 0;
    int windowsBegun_ = 0;
};

}  // namespace quillex::marketdata
