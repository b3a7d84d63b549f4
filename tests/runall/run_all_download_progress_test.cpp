// The download part of Run All's progress line: the windows done of those to fetch, and a time
// left from the rate of the pages received, measured on the clock, only once enough is
// measured; and the pages still to come, estimated from the windows not yet ended.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "marketdata/HistoryDownloadRun.h"
#include "runall/RunAllDownloadProgress.h"
#include "support/fakes/FakeClock.h"

namespace quillex::runall {
namespace {

using namespace std::chrono_literals;
using marketdata::HistoryDownloadCounts;
using marketdata::HistoryDownloadRun;

TEST(DownloadTimeLeftText, RoundsToWhatAUserReads) {
    const struct {
        std::chrono::seconds left;
        const char* text;
    } cases[] = {
        {0s, "< 1 min left"},
        {59s, "< 1 min left"},
        {60s, "~1 min left"},
        {89s, "~1 min left"},
        {90s, "~2 min left"},
        {18min + 10s, "~18 min left"},
        {59min + 29s, "~59 min left"},
        {59min + 31s, "~1 h left"},
        {85min + 40s, "~1 h 25 min left"},
        {10h + 1min, "~10 h left"},
    };
    for (const auto& c : cases) EXPECT_EQ(downloadTimeLeftText(c.left), c.text) << c.left.count();
}

// The estimate from the pages received: the pages still to come at the rate of those that came
// in since the first call that saw one. Each case: the pages at that first call, then the
// counts after `elapsed`.
TEST(RunAllDownloadProgress, EstimatesTheTimeLeftFromThePagesReceived) {
    struct Case {
        const char* name;
        std::uint64_t pagesAtFirstSight;
        std::chrono::seconds elapsed;
        std::uint64_t pages;
        std::int64_t pagesLeft;
        int windowsDone;
        int windowsWithoutDownload;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"no page yet: a run served from the cache shows nothing", 0, 30s, 0, 2800, 0, 0,
         std::nullopt},
        {"the first pages start the clock", 2, 0s, 2, 2798, 0, 0, "0/160 windows"},
        {"four pages are too few for a rate", 1, 30s, 5, 2795, 0, 0, "0/160 windows"},
        {"under ten seconds is too short", 1, 9s, 40, 2760, 0, 0, "0/160 windows"},
        // 20 pages in 10 s: 0.5 s a page, 2,780 to come. No window has ended yet.
        {"inside the first window", 1, 10s, 21, 2780, 0, 0, "0/160 windows · ~23 min left"},
        {"pages measured since the first sight only", 10, 10s, 30, 2780, 0, 0,
         "0/160 windows · ~23 min left"},
        {"a third of the way", 1, 600s, 1001, 2000, 53, 0, "53/160 windows · ~20 min left"},
        {"windows the cache served leave the count", 1, 600s, 1001, 1000, 53, 40,
         "53/120 windows · ~10 min left"},
        {"the last pages", 1, 1200s, 2001, 40, 119, 40, "119/120 windows · < 1 min left"},
        {"a slow service", 1, 3600s, 401, 2400, 20, 0, "20/160 windows · ~6 h left"},
        {"every window to fetch has ended", 1, 1200s, 2041, 0, 120, 40, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeClock clock;
        RunAllDownloadProgress progress(clock);
        HistoryDownloadCounts counts;
        counts.windowsExpected = 160;
        counts.pages = c.pagesAtFirstSight;
        counts.pagesLeft = c.pagesLeft;
        progress.text(counts);
        clock.advance(c.elapsed);
        counts.pages = c.pages;
        counts.pagesLeft = c.pagesLeft;
        counts.windowsDownloaded = c.windowsDone;
        counts.windowsWithoutDownload = c.windowsWithoutDownload;
        EXPECT_EQ(progress.text(counts), c.text);
    }
}

// Eight 3m windows of ten years, one page every half second, as a first run downloads them: from
// the first estimate on, every second's estimate is within 15 % of the time really left and
// never rises, however the window ends fall.
TEST(RunAllDownloadProgress, AnEstimateFromPagesMovesSmoothlyThroughAWholeRun) {
    platform::FakeClock clock;
    RunAllDownloadProgress progress(clock);
    HistoryDownloadRun run;
    for (int i = 0; i < 8; ++i) run.expectWindow("3m", 120);
    const int pagesPerWindow = 33;  // 130 bars a session, about 2,520 sessions, 10,000 a page
    const int totalPages = 8 * pagesPerWindow;
    std::optional<std::chrono::seconds> previous;
    int estimates = 0;
    for (int page = 1; page <= totalPages; ++page) {
        clock.advance(500ms);
        run.notePageReceived();
        if (page % pagesPerWindow == 0) run.noteWindowEnded("3m", true);
        if (page % 2 != 0) continue;  // the line is refreshed once a second
        const auto text = progress.text(run.counts());
        const auto left = progress.lastTimeLeft();
        if (!left) continue;
        EXPECT_TRUE(text && text->ends_with(downloadTimeLeftText(*left))) << page;
        ++estimates;
        const double truth = (totalPages - page) * 0.5;
        EXPECT_NEAR(static_cast<double>(left->count()), truth, 0.15 * truth + 1) << page;
        if (previous) {
            EXPECT_LE(*left, *previous) << page;
        }
        previous = left;
    }
    EXPECT_GT(estimates, 100);
}

TEST(HistoryDownloadRun, EstimatesThePagesLeftFromTheWindowsNotYetEnded) {
    const struct {
        const char* timeframe;
        std::int64_t months;
        std::int64_t pages;
    } expected[] = {
        {"15m", 120, 7}, {"10m", 120, 10}, {"5m", 120, 20}, {"3m", 120, 33},
        {"1h", 12, 1},   {"5m", 3, 1},     {"1m", 120, 99}, {"5m", 0, 1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(HistoryDownloadRun::expectedWindowPages(e.timeframe, e.months), e.pages)
            << e.timeframe << " " << e.months;
    EXPECT_EQ(HistoryDownloadRun::barsPerSession("15m"), 26);
    EXPECT_EQ(HistoryDownloadRun::barsPerSession("1h"), 6);

    HistoryDownloadRun run;
    for (const char* tf : {"15m", "15m", "5m", "3m"}) run.expectWindow(tf, 120);
    EXPECT_EQ(run.counts().pagesLeft, 7 + 7 + 20 + 33);

    // The cache serves the 3m window.
    run.noteWindowEnded("3m", /*downloaded=*/false);
    EXPECT_EQ(run.counts().pagesLeft, 7 + 7 + 20);
    // Three pages of the first 15m window.
    for (int i = 0; i < 3; ++i) run.notePageReceived();
    EXPECT_EQ(run.counts().pagesLeft, 7 + 7 + 20 - 3);
    // It took 9 pages: the other 15m window is now expected to take as many.
    for (int i = 0; i < 6; ++i) run.notePageReceived();
    run.noteWindowEnded("15m", /*downloaded=*/true);
    HistoryDownloadCounts counts = run.counts();
    EXPECT_EQ(counts.pagesLeft, 9 + 20);
    EXPECT_EQ(counts.pages, 9u);
    EXPECT_EQ(counts.windowsExpected, 4);
    EXPECT_EQ(counts.windowsToFetch(), 3);
    EXPECT_EQ(counts.windowsDownloaded, 1);
    // A window that runs far past what was expected leaves at least a page to come and takes
    // nothing from the windows after it.
    for (int i = 0; i < 40; ++i) run.notePageReceived();
    EXPECT_EQ(run.counts().pagesLeft, 9 + 20 - 19);
    run.noteWindowEnded("5m", true);
    run.noteWindowEnded("15m", true);
    EXPECT_EQ(run.counts().pagesLeft, 0);
}

}  // namespace
}  // namespace quillex::runall
