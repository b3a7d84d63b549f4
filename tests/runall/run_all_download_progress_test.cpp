// The download part of Run All's progress line: the windows done of those to fetch, and a time
// left from the rate measured on the clock, only once enough is measured.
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
        {0s, "under a minute left"},
        {59s, "under a minute left"},
        {60s, "about 1 min left"},
        {89s, "about 1 min left"},
        {90s, "about 2 min left"},
        {18min + 10s, "about 18 min left"},
        {59min + 29s, "about 59 min left"},
        {59min + 31s, "about 1 h left"},
        {85min + 40s, "about 1 h 25 min left"},
        {10h + 1min, "about 10 h left"},
    };
    for (const auto& c : cases) EXPECT_EQ(downloadTimeLeftText(c.left), c.text) << c.left.count();
}

// 160 windows of 15m, 10m, 5m and 3m (40 each), as the default watchlist's first run.
HistoryDownloadCounts defaultWatchlist() {
    HistoryDownloadRun run;
    for (const char* tf : {"15m", "10m", "5m", "3m"})
        for (int i = 0; i < 40; ++i) run.expectWindow(tf);
    return run.counts();
}

TEST(RunAllDownloadProgress, SaysWindowsDoneAndEstimatesOnceEnoughIsMeasured) {
    platform::FakeClock clock;
    RunAllDownloadProgress progress(clock);
    HistoryDownloadCounts counts = defaultWatchlist();
    EXPECT_EQ(counts.workToFetch(), 40 * (26 + 39 + 78 + 130));

    // Nothing before the first page: a run served from the cache never shows the part.
    EXPECT_EQ(progress.text(counts), std::nullopt);
    counts.pages = 3;
    EXPECT_EQ(progress.text(counts), "Downloading 0/160 windows");  // the rate starts here

    // One window after 12 s: too little for a rate.
    clock.advance(12s);
    counts.windowsDownloaded = 1;
    counts.workDownloaded = 26;
    EXPECT_EQ(progress.text(counts), "Downloading 1/160 windows");

    // 40 15m windows in 400 s: 10 s a window of 26 bars a session, so the rest (10m, 5m, 3m:
    // 247 per session each) takes 40 × 247 / 26 × 10 s = 3,800 s.
    clock.advance(388s);
    counts.windowsDownloaded = 40;
    counts.workDownloaded = 40 * 26;
    EXPECT_EQ(progress.text(counts), "Downloading 40/160 windows · about 1 h 5 min left");

    // Windows the cache served leave the count to fetch and the work left.
    counts.windowsWithoutDownload = 40;
    counts.workWithoutDownload = 40 * 130;
    EXPECT_EQ(progress.text(counts), "Downloading 40/120 windows · about 30 min left");

    clock.advance(2700s);
    counts.windowsDownloaded = 119;
    counts.workDownloaded = 40 * (26 + 39 + 78) - 78;
    EXPECT_EQ(progress.text(counts), "Downloading 119/120 windows · under a minute left");

    // Every window to fetch has ended: the part goes.
    counts.windowsDownloaded = 120;
    counts.workDownloaded = 40 * (26 + 39 + 78);
    EXPECT_EQ(progress.text(counts), std::nullopt);
}

TEST(RunAllDownloadProgress, TwoQuickWindowsWaitForTenSecondsOfMeasuring) {
    platform::FakeClock clock;
    RunAllDownloadProgress progress(clock);
    HistoryDownloadCounts counts = defaultWatchlist();
    counts.pages = 1;
    ASSERT_TRUE(progress.text(counts));
    clock.advance(4s);
    counts.windowsDownloaded = 2;
    counts.workDownloaded = 52;
    EXPECT_EQ(progress.text(counts), "Downloading 2/160 windows");
    clock.advance(6s);
    EXPECT_EQ(progress.text(counts), "Downloading 2/160 windows · about 35 min left");
}

TEST(HistoryDownloadRun, CountsWindowsByHowTheyEndedAndWeighsThemByBarsPerSession) {
    EXPECT_EQ(HistoryDownloadRun::windowWork("15m"), 26);
    EXPECT_EQ(HistoryDownloadRun::windowWork("3m"), 130);
    EXPECT_EQ(HistoryDownloadRun::windowWork("1h"), 6);

    HistoryDownloadRun run;
    for (const char* tf : {"15m", "5m", "3m"}) run.expectWindow(tf);
    run.noteWindowEnded("3m", /*downloaded=*/false);
    run.notePageReceived();
    run.notePageReceived();
    run.noteWindowEnded("15m", /*downloaded=*/true);
    const HistoryDownloadCounts counts = run.counts();
    EXPECT_EQ(counts.windowsExpected, 3);
    EXPECT_EQ(counts.windowsToFetch(), 2);
    EXPECT_EQ(counts.windowsDownloaded, 1);
    EXPECT_EQ(counts.pages, 2u);
    EXPECT_EQ(counts.workToFetch(), 26 + 78);
    EXPECT_EQ(counts.workDownloaded, 26);
}

}  // namespace
}  // namespace quillex::runall
