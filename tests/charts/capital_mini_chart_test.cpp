// The capital mini chart: the peak-keeping downsample (bucket ends, earliest of equal peaks,
// the last event, a literal transcription on random inputs), the scale with and without a cap,
// and the face over a real timeline store: texts, the fills-in placeholder, the cap rule, the
// click, the tooltip, thinning once per list and the coalesced refreshes.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "charts/CapitalMiniChart.h"
#include "charts/PeakKeepingDownsample.h"
#include "platform/DefaultsStore.h"
#include "session/CapitalTimelineStore.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"

using namespace quillex;
using namespace std::chrono_literals;
using charts::CapitalMiniChart;
using charts::miniChartScale;
using charts::peakKeepingDownsample;
using session::DeploymentEvent;

namespace {

// One event a minute with values rising by 1, so the peak of any bucket is its last event and each
// event can be told apart by its value.
std::vector<DeploymentEvent> rising(int n) {
    std::vector<DeploymentEvent> events;
    for (int i = 0; i < n; ++i) events.push_back({1.7e9 + i * 60.0, 100.0 + i});
    return events;
}

// The algorithm as written out step by step, for the random comparison.
std::vector<DeploymentEvent> transcription(const std::vector<DeploymentEvent>& events,
                                           int maxCount) {
    const int n = static_cast<int>(events.size());
    // Fewer than three buckets, or at least as many buckets as events, means no thinning. Past
    // this line n is greater than 3, so the back() calls at the end never meet an empty vector.
    if (maxCount < 3 || maxCount >= n) return events;
    std::vector<DeploymentEvent> result;
    int start = 0;
    for (int i = 1; i <= maxCount; ++i) {
        // Each end is computed afresh from i, so rounding errors do not add up. With 1000 events
        // and 240 buckets the ends are 5, 9, 13 and so on. The minimum keeps a product that rounds
        // slightly upward from reaching past the last event.
        const int end = std::min(n, static_cast<int>(std::ceil(double(n) / maxCount * i)));
        if (start >= end) continue;
        int best = start;
        for (int j = start; j < end; ++j) {
            // The strict comparison keeps the earliest of equal peaks.
            if (events[j].deployed > events[best].deployed) best = j;
        }
        result.push_back(events[best]);
        start = end;
    }
    // Compares times and not positions: when the kept peak shares its timestamp with the last
    // event, nothing is appended.
    if (result.back().timestamp != events.back().timestamp) result.push_back(events.back());
    return result;
}

TEST(PeakKeepingDownsample, SmallInputsAndTooFewBucketsComeBackUnchanged) {
    // Empty, single, and exactly as many events as buckets: 240 is the largest input that must
    // come back untouched.
    for (int n : {0, 1, 240}) {
        const auto events = rising(n);
        EXPECT_EQ(peakKeepingDownsample(events, 240), events) << n;
    }
    const auto many = rising(1000);
    // Two buckets are below the minimum of three, so even a long list is returned whole.
    EXPECT_EQ(peakKeepingDownsample(many, 2), many);
}

TEST(PeakKeepingDownsample, ThousandRisingValuesKeepTheBucketEnds) {
    const auto events = rising(1000);
    const auto points = peakKeepingDownsample(events, 240);
    ASSERT_EQ(points.size(), 240u);  // the last event is the last bucket's peak: not repeated
    // Bucket 30 ends at ceil(1000 / 240 × 30) = 126, so it keeps index 125, never 124.
    const auto has = [&](int index) {
        return std::find(points.begin(), points.end(), events[index]) != points.end();
    };
    EXPECT_TRUE(has(125));
    EXPECT_FALSE(has(124));
    EXPECT_EQ(points.back(), events.back());
}

TEST(PeakKeepingDownsample, LastValueBelowItsBucketPeakIsAddedAndEqualPeaksKeepTheEarliest) {
    auto events = rising(1000);
    // The last bucket covers indices 996 to 999. With the final value at zero its peak moves to
    // index 998, and the final event is then added as a 241st point so the curve still ends at the
    // right time.
    events.back().deployed = 0;
    const auto points = peakKeepingDownsample(events, 240);
    ASSERT_EQ(points.size(), 241u);
    EXPECT_EQ(points[239], events[998]);
    EXPECT_EQ(points[240], events[999]);

    std::vector<DeploymentEvent> flat;
    // The values are equal but the times differ, which makes it visible which of the tied events
    // was kept.
    for (int i = 0; i < 1000; ++i) flat.push_back({double(i), 7});
    const auto kept = peakKeepingDownsample(flat, 240);
    EXPECT_EQ(kept.front(), flat[0]);
    EXPECT_EQ(kept[1], flat[5]);  // bucket 2 starts at ceil(1000 / 240) = 5
}

TEST(PeakKeepingDownsample, RandomInputsEqualTheTranscription) {
    std::mt19937 random(7);
    // The ranges include an empty list, bucket counts below three and lists shorter than the
    // bucket count, so the early return is exercised as well as the thinning.
    std::uniform_int_distribution<int> size(0, 5000);
    std::uniform_int_distribution<int> buckets(1, 400);
    std::uniform_int_distribution<int> value(0, 20);  // many ties
    for (int round = 0; round < 200; ++round) {
        std::vector<DeploymentEvent> events(static_cast<std::size_t>(size(random)));
        for (std::size_t i = 0; i < events.size(); ++i) {
            // Integer division gives three neighbouring events the same time, which tests the
            // timestamp comparison that decides whether the last event is added.
            events[i] = {double(i / 3), double(value(random)) * 50};  // repeated times too
        }
        const int maxCount = buckets(random);
        // Stops at the first difference; the fixed seed and the printed round, size and limit
        // allow the case to be reproduced.
        ASSERT_EQ(peakKeepingDownsample(events, maxCount), transcription(events, maxCount))
            << "round " << round << " n " << events.size() << " max " << maxCount;
    }
}

TEST(MiniChartScale, CapOrDataDecidesTheTop) {
    const std::vector<DeploymentEvent> under{{0, 10'000}, {1, 20'000}};
    const std::vector<DeploymentEvent> over{{0, 10'000}, {1, 30'000}};
    const std::vector<DeploymentEvent> zero{{0, 0}, {1, 0}};
    struct Case {
        const std::vector<DeploymentEvent>* points;
        std::optional<double> cap;
        double top;
    };
    // The top is the larger of the cap and the highest value: 20,000 under a 25,000 cap gives
    // 25,000, while 30,000 over it gives 30,000. When both are zero or the cap is missing, the top
    // becomes 1 so the scale never has zero height.
    const Case cases[] = {
        {&under, 25'000, 25'000},       {&under, 20'000, 20'000}, {&over, 25'000, 30'000},
        {&under, std::nullopt, 20'000}, {&zero, std::nullopt, 1}, {&zero, 0, 1},
    };
    for (const Case& c : cases) {
        const auto scale = miniChartScale(*c.points, c.cap);
        EXPECT_DOUBLE_EQ(scale.top, c.top);
        EXPECT_DOUBLE_EQ(scale.valueDomain.lower, 0);
        // 8 % of headroom above the top: a top of 25,000 ends the scale at 27,000.
        EXPECT_DOUBLE_EQ(scale.valueDomain.upper, c.top * 1.08);
    }
}

// Runs the chart over a real timeline store and real settings, with time supplied by a fake clock.
// The clock is declared before the store because the store is constructed with a pointer to it.
class MiniChartFace : public ::testing::Test {
protected:
    MiniChartFace() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(25'000);
    }

    // The cap comes through a callback that reads the fixture's capUSD when called, so a test can
    // change the cap after the chart has been built.
    CapitalMiniChart::Sources sources() {
        return {&settings, [this] { return capUSD; }, &clock};
    }

    // Feeds one card into the store. Symbol and granularity are fixed, so a repeated call replaces
    // the card's earlier curve instead of adding to it; the burst test relies on this to end at
    // 149.
    void ingest(std::vector<DeploymentEvent> events) {
        session::CardCapitalTimeline card;
        card.symbol = "AAPL";
        card.granularity = "5m";
        // The peak has to be taken before the events are moved into the card below, since the
        // local vector must not be read afterwards.
        for (const auto& e : events)
            card.maxDeployedPeak = std::max(card.maxDeployedPeak, e.deployed);
        card.events = std::move(events);
        store.ingestCardTimeline(std::move(card), 12);
    }

    platform::FakeClock clock;
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    session::CapitalTimelineStore store{&clock};
    std::int64_t capUSD = 25'000;
};

TEST_F(MiniChartFace, EmptyStoreShowsTheDashAndFillsInWithoutCapLine) {
    // The null click action is deliberate; the click at the end of this test depends on it.
    CapitalMiniChart chart(nullptr, store, sources());
    chart.resize(300, chart.sizeHint().height());
    EXPECT_EQ(chart.peakText(), QString::fromUtf8("\xE2\x80\x94"));
    EXPECT_EQ(chart.peakCaption(), "peak");
    EXPECT_FALSE(chart.showsChart());
    // The limit is enabled at 25,000, yet no cap is reported: the cap line appears only together
    // with a curve.
    EXPECT_FALSE(chart.cap().has_value());
    EXPECT_EQ(chart.toolTip(), QString::fromUtf8(CapitalMiniChart::kTooltip));
    quillex::testing::saveScreenshot(chart, "capital-mini-chart-empty");

    // One event is still too few to draw.
    ingest({{1.7e9, 500}});
    // Refreshes are coalesced, so a test advances the fake clock and flushes before it reads the
    // face.
    clock.advance(1s);
    chart.flushRefresh();
    EXPECT_FALSE(chart.showsChart());
    EXPECT_FALSE(chart.cap().has_value());
    // A click without an action does nothing (and does not crash).
    QTest::mouseClick(&chart, Qt::LeftButton);
}

// Without a curve the face says "Fills in as cards finish" only while a run fills it in; after a
// run (or a cancel) that deployed nothing it says so.
TEST_F(MiniChartFace, ThePlaceholderSaysWhetherARunStillFillsItIn) {
    CapitalMiniChart chart(nullptr, store, sources());
    const struct {
        const char* name;
        bool batchInProgress;
        bool oneEvent;
        QString expected;
    } cases[] = {
        {"running, nothing yet", true, false, CapitalMiniChart::kFillsInText},
        {"running, one event", true, true, CapitalMiniChart::kFillsInText},
        {"over, nothing deployed", false, false, CapitalMiniChart::kNothingDeployedText},
        {"over, one event", false, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One chart serves all the cases, so the store is emptied first to keep an earlier case's
        // event from leaking into the next.
        store.resetBacktest();
        store.setBacktestBatchInProgress(c.batchInProgress);
        if (c.oneEvent) ingest({{1.7e9, 500}});
        clock.advance(1s);
        chart.flushRefresh();
        EXPECT_FALSE(chart.showsChart());
        EXPECT_EQ(chart.placeholderText(), c.expected);
    }
    chart.resize(300, chart.sizeHint().height());
    store.resetBacktest();
    clock.advance(1s);
    chart.flushRefresh();
    quillex::testing::saveScreenshot(chart, "capital-mini-chart-nothing-deployed");
}

TEST_F(MiniChartFace, ShowsPeakCapAndThinsOncePerList) {
    int opened = 0;
    CapitalMiniChart chart([&] { ++opened; }, store, sources());
    std::vector<DeploymentEvent> events;
    for (int i = 0; i < 1000; ++i) {
        // A sine on a slow rise, peaking at about 17,190. That lies below the 25,000 cap used
        // first and above the 8,000 cap used later, so one curve covers both ways of choosing the
        // scale.
        events.push_back({1.7e9 + i * 3600.0, 6000 + 6000 * std::sin(i / 40.0) + i * 6.3455});
    }
    // While the batch flag is set the peak is provisional, and the caption says "so far"; clearing
    // the flag further down drops those words.
    store.setBacktestBatchInProgress(true);
    ingest(events);
    clock.advance(1s);
    chart.flushRefresh();
    EXPECT_EQ(chart.peakCaption(), "peak so far");
    EXPECT_EQ(
        chart.peakText(),
        QString::fromStdString("~" + settings::formatWholeDollars(store.backtestPortfolioPeak())));
    EXPECT_TRUE(chart.showsChart());
    // 240 buckets, plus the last event when it is not itself a peak.
    EXPECT_LE(chart.points().size(), 241u);
    ASSERT_TRUE(chart.cap().has_value());
    EXPECT_DOUBLE_EQ(*chart.cap(), 25'000);
    EXPECT_DOUBLE_EQ(chart.sparkline().valueDomain().upper, 25'000 * 1.08);
    // Remembered so that the next refresh can be shown to reuse the thinned points.
    const int thinned = chart.downsampleCount();

    // Settings changes redraw without thinning the same list again; the cap is read anew.
    capUSD = 8'000;
    settings.setCapitalLimitUSD(8'000);
    clock.advance(1s);
    chart.flushRefresh();
    EXPECT_EQ(chart.downsampleCount(), thinned);
    EXPECT_DOUBLE_EQ(*chart.cap(), 8'000);
    // The deployed maximum is above the cap now: the scale follows the data.
    EXPECT_GT(chart.sparkline().valueDomain().upper, 8'000 * 1.08);

    store.setBacktestBatchInProgress(false);
    clock.advance(1s);
    chart.flushRefresh();
    EXPECT_EQ(chart.peakCaption(), "peak");
    chart.resize(420, chart.sizeHint().height());
    quillex::testing::saveScreenshot(chart, "capital-mini-chart");

    settings.setCapitalLimitEnabled(false);
    clock.advance(1s);
    chart.flushRefresh();
    // The curve is still there, so here it is the disabled limit that removes the cap line.
    EXPECT_FALSE(chart.cap().has_value());

    QTest::mouseClick(&chart, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST(MiniChartPeakText, DashOrEstimate) {
    // This test has no fixture, so it sets the locale itself; the thousands separator in the
    // expected text depends on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A peak of zero shows the dash and not "~$0".
    EXPECT_EQ(charts::miniChartPeakText(0), QString::fromUtf8("\xE2\x80\x94"));
    EXPECT_EQ(charts::miniChartPeakText(12'345.5), "~$12,346");
}

TEST_F(MiniChartFace, PublishBurstRefreshesAtMostTwice) {
    CapitalMiniChart chart(nullptr, store, sources());
    // Counts from here, so refreshes made during construction are left out.
    const int before = chart.refreshCount();
    clock.advance(1s);
    // Fifty publishes 2 ms apart span 100 ms of clock time. One refresh per publish would give 50;
    // coalescing must keep it to two.
    for (int i = 0; i < 50; ++i) {
        ingest({{1.7e9, 100.0 + i}, {1.7e9 + 60, 50}});
        clock.advance(2ms);
    }
    EXPECT_LE(chart.refreshCount() - before, 2);
    clock.advance(200ms);
    // The last publish peaks at 100 + 49 = 149. No flush is called here, so advancing the clock
    // alone has to deliver the final state, or the burst would leave an old peak on the face.
    EXPECT_EQ(chart.peakText(), "~$149");
}

}  // namespace
