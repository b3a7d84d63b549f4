// The page accounting of a run's downloads on its own: the pages still to come follow what each
// window actually fetches (a gap after its cache, or the whole window), and windows not yet
// begun are expected to need the share of a whole window that those of their timeframe (or
// before any, of the run) begun needed; the time the service held the downloads up and the
// waits it asked for are kept apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "marketdata/HistoryDownloadPages.h"

namespace quillex::marketdata {
namespace {

constexpr double kDay = 86'400;

TEST(HistoryDownloadPages, ARangeTakesThePagesOfItsSessions) {
    // Three days after a cached window: a page whatever the timeframe.
    for (const char* tf : {"1m", "3m", "15m", "1h"})
        EXPECT_EQ(HistoryDownloadPages::expectedRangePages(tf, 3 * kDay), 1) << tf;
    // Ten years of 3m bars: as many pages as a whole window of 120 months.
    EXPECT_EQ(HistoryDownloadPages::expectedRangePages("3m", 3652.5 * kDay),
              HistoryDownloadPages::expectedWindowPages("3m", 120));
    // Nothing, or nonsense, still asks once.
    EXPECT_EQ(HistoryDownloadPages::expectedRangePages("5m", 0), 1);
    EXPECT_EQ(HistoryDownloadPages::expectedRangePages("5m", -1), 1);
    EXPECT_EQ(HistoryDownloadPages::expectedRangePages("5m", 1e300),
              HistoryDownloadPages::expectedRangePages("5m", 1e11));
}

// Each case: the run's windows (two each of 3m and 15m over ten years: 33 and 7 pages whole),
// what has happened so far, and the pages still to come that the run then expects against
// what they really are.
TEST(HistoryDownloadPages, ExpectsThePagesTheWindowsActuallyFetch) {
    using Steps = std::function<void(HistoryDownloadPages&)>;
    auto pages = [](HistoryDownloadPages& p, int n) {
        for (int i = 0; i < n; ++i) p.pageReceived();
    };
    const std::int64_t gap = HistoryDownloadPages::expectedRangePages("3m", 3 * kDay);
    struct Case {
        const char* name;
        Steps steps;
        std::int64_t pagesLeft;
        std::int64_t truth;  // of the run the case plays
    };
    const Case cases[] = {
        {"a first run, before any page", [](HistoryDownloadPages&) {}, 80, 80},
        {"a first run inside its first window",
         [&](HistoryDownloadPages& p) {
             p.windowFetches("3m", 33, true);
             pages(p, 10);
         },
         70, 70},
        {"a first run whose window took more than expected: the others of its timeframe too",
         [&](HistoryDownloadPages& p) {
             p.windowFetches("3m", 33, true);
             pages(p, 40);
             p.windowEnded("3m", true);
         },
         40 + 7 + 7, 40 + 7 + 7},
        // Every window three days old: one page each, not a whole window.
        {"a gap-fill run at its first window",
         [&](HistoryDownloadPages& p) { p.windowFetches("3m", gap, false); }, 4, 4},
        {"a gap-fill run after its first window",
         [&](HistoryDownloadPages& p) {
             p.windowFetches("3m", gap, false);
             pages(p, 1);
             p.windowEnded("3m", true);
         },
         3, 3},
        // A gap fill the service answered with nothing usable becomes a whole download: the
        // window counts once, whole.
        {"a gap fill that turned into a whole download",
         [&](HistoryDownloadPages& p) {
             p.windowFetches("3m", gap, false);
             p.windowFetches("3m", 33, true);
             pages(p, 3);
         },
         30 + 33 + 7 + 7, 30 + 33 + 7 + 7},
        // A window the cache served and one three days old: the 15m windows, none begun, are
        // expected at the share the begun ones needed.
        {"a mixed run before a timeframe begins",
         [&](HistoryDownloadPages& p) {
             p.windowEnded("3m", false);
             p.windowFetches("3m", gap, false);
             pages(p, 1);
             p.windowEnded("3m", true);
         },
         1 + 1, 1 + 1},
        // Then a whole 15m window: the other one is expected at the share its timeframe needed.
        {"a mixed run once a timeframe began",
         [&](HistoryDownloadPages& p) {
             p.windowEnded("3m", false);
             p.windowFetches("3m", gap, false);
             pages(p, 1);
             p.windowEnded("3m", true);
             p.windowFetches("15m", 7, true);
             pages(p, 2);
         },
         5 + 7, 5 + 7},
        // Windows ended without saying what they needed count as whole windows.
        {"windows ended without a word",
         [&](HistoryDownloadPages& p) {
             pages(p, 3);
             p.windowEnded("15m", true);
         },
         33 + 33 + 7, 33 + 33 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryDownloadPages p;
        for (const char* tf : {"3m", "3m", "15m", "15m"}) p.expectWindow(tf, 120);
        c.steps(p);
        EXPECT_EQ(p.counts().pagesLeft, c.pagesLeft);
        EXPECT_NEAR(static_cast<double>(c.pagesLeft), static_cast<double>(c.truth),
                    0.25 * static_cast<double>(c.truth));
    }
}

// Run All takes a watchlist's windows a timeframe at a time, the longest bars first. A gap of
// three days is the one page of a 15m window, a seventh of its whole: the 3m windows still to
// come need one page each too, not a seventh of their 33.
TEST(HistoryDownloadPages, AGapFillRunCarriesTheSpanNotThePagesToOtherTimeframes) {
    const char* timeframes[] = {"15m", "10m", "5m", "3m"};
    const int symbols = 40;
    HistoryDownloadPages p;
    for (const char* tf : timeframes)
        for (int i = 0; i < symbols; ++i) p.expectWindow(tf, 120);
    const double windowSpan = 3652.5 * kDay;
    int ended = 0;
    for (const char* tf : timeframes)
        for (int i = 0; i < symbols; ++i) {
            p.windowFetches(tf, HistoryDownloadPages::expectedRangePages(tf, 3 * kDay), false,
                            3 * kDay / windowSpan);
            p.pageReceived();
            p.windowEnded(tf, true);
            ++ended;
            const std::int64_t truth = 4 * symbols - ended;  // a page each
            if (ended % 10 == 0 || ended < 5) {
                EXPECT_NEAR(static_cast<double>(p.counts().pagesLeft), static_cast<double>(truth),
                            0.25 * static_cast<double>(truth) + 1)
                    << ended << " windows done at " << tf;
            }
        }
    EXPECT_EQ(p.counts().pagesLeft, 0);
}

TEST(HistoryDownloadPages, KeepsTheTimeTheServiceHeldTheDownloadsUp) {
    HistoryDownloadPages p;
    p.expectWindow("5m", 120);
    p.windowFetches("5m", 20, true);
    EXPECT_FALSE(p.counts().held);
    // A stall known as one after 15 s, then its back-off.
    p.holdBegan(15);
    EXPECT_TRUE(p.counts().held);
    EXPECT_DOUBLE_EQ(p.counts().secondsHeld, 15);
    p.holdEnded(1.5);
    EXPECT_FALSE(p.counts().held);
    EXPECT_DOUBLE_EQ(p.counts().secondsHeld, 16.5);
    EXPECT_EQ(p.counts().pages, 0u);
    EXPECT_EQ(p.counts().pagesLeft, 20);
    // A wait the service asked for is its pace, not a hold.
    p.pacedWaitBegan(38);
    EXPECT_DOUBLE_EQ(p.counts().secondsPaced, 38);
    EXPECT_DOUBLE_EQ(p.counts().secondsHeld, 16.5);
}

}  // namespace
}  // namespace quillex::marketdata
