// The download part of Run All's progress line: the windows done of those to fetch, and a time
// left from the rate of the pages received, measured on the clock, only once enough is
// measured; the pages still to come, estimated from the windows not yet ended; and played runs
// (a returning user's, one under a rate limit, one with a stall) whose estimate stays near the
// truth and never jumps.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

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

// A run of downloads played on the fake clock, window after window as the work queue takes
// them: each page half a second on the wire and the 0.35-s spacing after it, each download
// 0.3 s of cache work first, the line read once a second. The service may allow only so many
// requests a minute (a request over answers 429 and asks to wait for the minute's end), and
// may stall one page (15 s, given up, 1.5 s back-off, then asked again).
class PlayedRun {
public:
    struct Window {
        const char* timeframe;
        enum Kind { whole, gap, cached } kind;
    };
    struct Service {
        int requestsPerMinute = 0;  // 0: no limit
        int stalledPage = 0;        // the page (counted from 1) that stalls once; 0: none
    };
    struct Reading {
        double at;
        double shown;  // seconds
        int windowsDone;
    };

    PlayedRun(std::vector<Window> windows, Service service)
        : windows_(std::move(windows)), service_(service) {}

    void play() {
        for (const Window& w : windows_) run_.expectWindow(w.timeframe, 120);
        for (const Window& w : windows_) {
            if (w.kind == Window::cached) {
                run_.noteWindowEnded(w.timeframe, false);
                continue;
            }
            pass(0.3);
            // A gap after a window three days old, or the whole window.
            const std::int64_t pages =
                w.kind == Window::gap ? marketdata::HistoryDownloadPages::expectedRangePages(
                                            w.timeframe, 3 * 86'400.0)
                                      : HistoryDownloadRun::expectedWindowPages(w.timeframe, 120);
            run_.noteWindowFetches(w.timeframe, pages, w.kind == Window::whole);
            for (std::int64_t page = 0; page < pages; ++page) {
                request();
                if (++pagesAsked_ == service_.stalledPage) {
                    pass(15);
                    run_.noteHoldBegan(15);
                    pass(1.5);
                    run_.noteHoldEnded(1.5);
                    request();
                }
                pass(0.5);
                run_.notePageReceived();
                if (page + 1 < pages) pass(0.35);
            }
            run_.noteWindowEnded(w.timeframe, true);
        }
        end_ = t_;
    }

    const std::vector<Reading>& readings() const { return readings_; }
    double truthAt(double t) const { return end_ - t; }

private:
    // A request over the limit is answered at once with a wait to the minute's end.
    void request() {
        if (service_.requestsPerMinute <= 0) return;
        if (t_ - minuteStart_ >= 60) {
            minuteStart_ = t_;
            requests_ = 0;
        }
        if (requests_ >= service_.requestsPerMinute) {
            pass(0.05);
            const double wait = 60 - (t_ - minuteStart_);
            run_.notePacedWait(wait);
            pass(wait);
            minuteStart_ = t_;
            requests_ = 0;
        }
        ++requests_;
    }

    void pass(double seconds) {
        const double end = t_ + seconds;
        while (nextReading_ <= end) {
            advanceTo(nextReading_);
            progress_.text(run_.counts());
            if (const auto left = progress_.lastTimeLeft())
                readings_.push_back(
                    {t_, static_cast<double>(left->count()), run_.counts().windowsDownloaded});
            nextReading_ += 1;
        }
        advanceTo(end);
    }
    void advanceTo(double t) {
        clock_.advance(
            std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(t - t_)));
        t_ = t;
    }

    std::vector<Window> windows_;
    Service service_;
    platform::FakeClock clock_;
    RunAllDownloadProgress progress_{clock_};
    HistoryDownloadRun run_;
    double t_ = 0;
    double nextReading_ = 1;
    double end_ = 0;
    double minuteStart_ = 0;
    int requests_ = 0;
    int pagesAsked_ = 0;
    std::vector<Reading> readings_;
};

// Once three windows are done, every reading is within `within` of the time really left (the
// last minute, which reads "< 1 min left", aside) and no reading moves more than a quarter
// from the one before.
TEST(RunAllDownloadProgress, EstimatesHoldOnReturningRunsUnderARateLimitAndThroughAStall) {
    using W = PlayedRun::Window;
    const char* const timeframes[] = {"3m", "5m", "10m", "15m"};
    auto watchlist = [&](int symbols, auto kindOf) {
        std::vector<W> windows;
        for (int s = 0; s < symbols; ++s)
            for (int t = 0; t < 4; ++t) windows.push_back({timeframes[t], kindOf(s, t)});
        return windows;
    };
    auto whole = [](int, int) { return W::whole; };
    struct Case {
        const char* name;
        std::vector<W> windows;
        PlayedRun::Service service;
        double within;  // of the truth
    };
    const Case cases[] = {
        {"a first run", watchlist(4, whole), {}, 0.25},
        // The default watchlist's 160 windows, each three days old: a page each.
        {"a gap-fill run", watchlist(40, [](int, int) { return W::gap; }), {}, 0.25},
        {"a mixed run",
         watchlist(8,
                   [](int s, int t) {
                       return (s + t) % 4 == 0 ? W::cached : (s + t) % 4 == 3 ? W::whole : W::gap;
                   }),
         {},
         0.5},
        // The waits the server asks for make pages come in bursts: the estimate runs short.
        {"a first run at 40 requests a minute", watchlist(3, whole), {40, 0}, 0.3},
        {"a stall early in a run", watchlist(4, whole), {0, 12}, 0.25},
        {"a stall once three windows are done", watchlist(4, whole), {0, 100}, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayedRun played(c.windows, c.service);
        played.play();
        const auto& readings = played.readings();
        ASSERT_GT(readings.size(), 20u);
        std::optional<double> previous;
        int checked = 0;
        for (const auto& r : readings) {
            const double truth = played.truthAt(r.at);
            if (r.windowsDone < 3 || truth < 60) {
                previous.reset();
                // Before that, an estimate far off is still wrong.
                if (truth >= 60 && r.at >= 30) {
                    EXPECT_NEAR(r.shown, truth, 2 * c.within * truth) << "at " << r.at << " s";
                }
                continue;
            }
            ++checked;
            EXPECT_NEAR(r.shown, truth, c.within * truth) << "at " << r.at << " s";
            if (previous) {
                EXPECT_LE(std::abs(r.shown - *previous), 0.25 * *previous)
                    << "at " << r.at << " s: " << *previous << " s, then " << r.shown << " s";
            }
            previous = r.shown;
        }
        EXPECT_GT(checked, 20);
    }
}

}  // namespace
}  // namespace quillex::runall
