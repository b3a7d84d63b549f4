// The capital timeline's model over plain inputs (12 cards, limit on at 25,000, 6 months,
// en_US, zone pinned): each run state's footer, progress, peak group, flowchart and chart
// section; the cap and compounding captions; the worst case; the empty rows; dates.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>
#include <functional>

#include "charts/CapitalTimelineModel.h"
#include "widgets/Theme.h"

using namespace quillex;
using capital::BacktestCompoundingSnapshot;
using charts::CapitalProgressKind;
using charts::CapitalTimelineInputs;
using HighlightPass = charts::CapitalCapTwoPassFlowchartView::HighlightPass;
using settings::BacktestCompoundingPeriod;
using widgets::Theme;

namespace {

// 2025-03-04 15:00 UTC: still Mar 4 in New York.
constexpr double kMar4 = 1'741'100'400;

// Money texts follow the default locale.
class CapitalTimelineModel : public ::testing::Test {
protected:
    // GoogleTest runs this before each test in the fixture. The default locale is process-wide, so
    // setting it here keeps a locale left by another test from changing the separators in the
    // expected money texts.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Idle starting point that each test alters only where its case differs. The settings and store
// months are both 6 here, so a test that has to tell which of the two a text uses must set them
// apart.
CapitalTimelineInputs base() {
    CapitalTimelineInputs in;
    in.capitalLimitEnabled = true;
    in.capitalLimitUSD = 25'000;
    in.settingsMonths = 6;
    in.storeMonths = 6;
    in.flowchartCardCount = 12;
    in.zone = QTimeZone("America/New_York");
    in.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return in;
}

// Turns idle inputs into a running first pass with `done` of 12 cards mapped. It overwrites
// totalCount and completedCount, so a case that needs other values sets them after this call. The
// enforcement flag and the limit stay as they were, which lets the pass 2 and compounding-only
// cases build on it.
void mapping(CapitalTimelineInputs& in, int done) {
    in.isRunning = true;
    in.usingCapitalCapPass = true;
    in.totalCount = 12;
    in.completedCount = done;
}

// The start and final figures are fixed whatever `steps` is, so the dollar amounts in a caption
// are the same for 1 step or 4. Only the period and the number of steps vary between cases.
BacktestCompoundingSnapshot compounding(BacktestCompoundingPeriod period, int steps) {
    BacktestCompoundingSnapshot s;
    s.period = period;
    s.initialCapitalLimitUSD = 50'000;
    s.finalCapitalLimitUSD = 61'234;
    s.initialTradeNotionalUSD = 1'600;
    s.finalTradeNotionalUSD = 2'100;
    // Steps lie one day apart: 3 steps fall at kMar4, kMar4 + 86,400 and kMar4 + 172,800 seconds.
    for (int i = 0; i < steps; ++i)
        s.steps.push_back({kMar4 + i * 86400.0, 50'000, 1'600, 0, 0, 0, 0});
    return s;
}

// Each block starts from a new base(), so no state carries over and blocks can be moved or removed
// freely. The trace text tells which block failed, since several check the same fields.
TEST_F(CapitalTimelineModel, RunStates) {
    {
        SCOPED_TRACE("nothing run");
        const auto m = charts::capitalTimelineModel(base());
        EXPECT_EQ(m.footer, "Run All Backtests to estimate capital need");
        EXPECT_EQ(m.peakFigure, "—");
        EXPECT_FALSE(m.peakFigureColor);
        EXPECT_EQ(m.peakDetail, "No backtest data yet");
        EXPECT_EQ(m.emptyMessage, "Use Run All Backtests in Test Mode to compute capital need.");
        EXPECT_FALSE(m.showsCardList);
        EXPECT_EQ(m.progress, CapitalProgressKind::none);
        // The title already says the cap is enforced before any run: it follows the limit setting
        // and the 6 settings months, not results.
        EXPECT_EQ(m.peakTitle, "Peak capital (6M, cap enforced)");
        EXPECT_FALSE(m.highlight);
        EXPECT_FALSE(m.worstCase);
        EXPECT_FALSE(m.previewCaption);
    }
    {
        SCOPED_TRACE("pass 1 starts");
        auto in = base();
        mapping(in, 0);
        const auto m = charts::capitalTimelineModel(in);
        EXPECT_EQ(m.footer, "Mapping 0/12 · building uncapped preview…");
        EXPECT_EQ(m.progress, CapitalProgressKind::mapping);
        EXPECT_EQ(m.progressValue, 0);
        EXPECT_EQ(m.progressMaximum, 12);
        EXPECT_EQ(m.progressTint, Theme::orange());
        EXPECT_EQ(m.progressCaption, "Pass 1/2 · 0/12 cards mapped for cap planning");
        EXPECT_TRUE(m.progressNote.endsWith("(no second candle replay)."));
        EXPECT_EQ(m.emptyMessage, "Waiting for the first mapped card’s deployment timeline…");
        EXPECT_EQ(m.highlight, HighlightPass::discovery);
        EXPECT_EQ(m.peakTitle, "Peak capital (uncapped mapping preview)");
        EXPECT_EQ(m.peakDetail, "Merging 0/12 cards · uncapped preview");
    }
    {
        SCOPED_TRACE("totalCount 0");
        auto in = base();
        mapping(in, 0);
        // Must come after mapping(), which sets 12. The texts then count against 1 instead of 0,
        // giving "0/1", and no progress is shown although the run is on.
        in.totalCount = 0;
        const auto m = charts::capitalTimelineModel(in);
        EXPECT_EQ(m.footer, "Mapping 0/1 · building uncapped preview…");
        EXPECT_EQ(m.progress, CapitalProgressKind::none);
        EXPECT_EQ(m.peakDetail, "Merging 0/1 cards · uncapped preview");
    }
    {
        SCOPED_TRACE("3 mapped");
        auto in = base();
        mapping(in, 3);
        in.portfolioPeak = 41'234.4;
        // Cards with 40 merged events end the waiting message and give the chart its title. The
        // pass 2 block below has 5 cards but sets no merged events, and gets the "Not enough
        // deployment changes" message instead.
        in.cardCount = 3;
        in.mergedEventCount = 40;
        const auto m = charts::capitalTimelineModel(in);
        EXPECT_EQ(m.footer, "Mapping 3/12 · uncapped peak ~$41,234 (finalizes after filter)");
        EXPECT_EQ(m.peakTitle, "Peak capital (uncapped mapping preview)");
        EXPECT_FALSE(m.emptyMessage);
        EXPECT_EQ(m.chartTitle, "Portfolio deployed (uncapped mapping preview)");
        EXPECT_EQ(m.previewCaption,
                  "Preview only — peak and P/L above are uncapped until pass "
                  "2 filters under the cap.");
        EXPECT_FALSE(m.chartSnapshot);
    }
    {
        SCOPED_TRACE("compounding only");
        auto in = base();
        // mapping() still marks the run as a cap pass. With the limit off, that mapping serves
        // compounding alone, so the caption drops "Pass 1/2" and the flowchart is hidden.
        in.capitalLimitEnabled = false;
        mapping(in, 3);
        const auto m = charts::capitalTimelineModel(in);
        EXPECT_EQ(m.progressCaption, "Mapping · 3/12 cards for compounding");
        EXPECT_TRUE(m.progressNote.endsWith("scales sizes in market-time order."));
        EXPECT_FALSE(m.showsFlowchart);
    }
    {
        SCOPED_TRACE("pass 2, 5 of 12 merged");
        auto in = base();
        mapping(in, 12);
        // The completed count stays at 12 of 12 from mapping, yet the progress reads 5/12: in this
        // pass it comes from the cards merged against the cards expected.
        in.capitalEnforcementPass = true;
        in.batchInProgress = true;
        in.expectedCardCount = 12;
        in.cardCount = 5;
        const auto m = charts::capitalTimelineModel(in);
        EXPECT_EQ(m.progress, CapitalProgressKind::merging);
        EXPECT_EQ(m.progressTint, Theme::purple());
        EXPECT_EQ(m.progressCaption, "5/12 cards merged into portfolio timeline (pass 2/2)");
        EXPECT_EQ(m.peakDetail, "Merging 5/12 cards · peak updates as each finishes");
        EXPECT_EQ(m.highlight, HighlightPass::enforcement);
        EXPECT_EQ(m.emptyMessage, "Not enough deployment changes to chart — peak is still valid.");
    }
    {
        SCOPED_TRACE("done with a return");
        auto in = base();
        in.totalCount = 12;
        in.completedCount = 12;
        // The half dollar is deliberate input for the rounding check: 12,344.5 must become 12,345
        // in both the footer and the headline, while truncation or rounding halves to even would
        // give 12,344.
        in.portfolioPeak = 12'344.5;
        in.portfolioPeakAt = kMar4;
        in.sumOfCardPeaks = 12'344.5;
        in.cardCount = 12;
        in.mergedEventCount = 500;
        in.hasCardTimelines = true;
        in.returnPercent = 4.0;
        in.returnBasisLabel = "on $25k starting cap";
        const auto m = charts::capitalTimelineModel(in);
        // The footer writes the peak as the headline does, rounded the same way.
        EXPECT_EQ(m.footer, "Backtest peak deployed: ~$12,345 · return on $25k starting cap: 4.0%");
        EXPECT_EQ(m.peakDetail, "6M · 12 cards · Mar 4, 2025");
        EXPECT_EQ(m.peakFigure, "~$12,345");
        EXPECT_EQ(m.peakFigureColor, Theme::purple());
        EXPECT_TRUE(m.showsCardList);
        EXPECT_FALSE(m.highlight);
        EXPECT_EQ(m.chartTitle, "Portfolio deployed (6M replay)");

        // From here the same inputs lose one field at a time, and the losses add up. Without a
        // return the footer falls back to the plain peak, without a peak time the detail drops its
        // date, and with a peak of 0 the 12 cards count as still computing.
        in.returnPercent.reset();
        EXPECT_EQ(charts::capitalTimelineModel(in).footer, "Backtest peak (portfolio): ~$12,345");
        in.portfolioPeakAt.reset();
        EXPECT_EQ(charts::capitalTimelineModel(in).peakDetail, "6M · 12 cards");
        in.portfolioPeak = 0;
        EXPECT_EQ(charts::capitalTimelineModel(in).peakDetail, "12 cards · still computing…");
    }
}

// With 12 settings months and 3 store months the two sources can't be confused: the title reads
// "1Y" from the settings, the detail "3M" from the store.
TEST_F(CapitalTimelineModel, TitlesFollowTheSettingsAndTheStoreMonthsTheDetail) {
    auto in = base();
    in.capitalLimitEnabled = false;
    in.settingsMonths = 12;
    in.storeMonths = 3;
    in.portfolioPeak = 100;
    in.cardCount = 1;
    const auto m = charts::capitalTimelineModel(in);
    EXPECT_EQ(m.peakTitle, "Peak capital required (1Y, all cards)");
    EXPECT_EQ(m.peakDetail, "3M · 1 cards");
}

TEST_F(CapitalTimelineModel, CapAndCompoundingCaptions) {
    struct Case {
        const char* name;
        bool limit;
        std::optional<BacktestCompoundingSnapshot> snapshot;
        std::optional<QString> caption;
        // Expected to be true from two steps up. A single step still gets its caption, but no
        // per-trade chart.
        bool perTradeChart;
    };
    const QString capOnly =
        "Capital limit ON at ~$25,000 — mapping shows uncapped preview; pass "
        "2 enforces the cap";
    const Case cases[] = {
        {"limit on, no steps", true, std::nullopt, capOnly, false},
        {"monthly with the limit", true, compounding(BacktestCompoundingPeriod::monthly, 3),
         "Capital limit ON · start ~$50,000 → final ~$61,234 (monthly compounding in pass 2) — cap "
         "and trade size grow with portfolio P/L; peak deployed tracks the active cap",
         true},
        {"limit off, quarterly", false, compounding(BacktestCompoundingPeriod::quarterly, 2),
         "Compounding ON · per-trade $1,600 → $2,100 (quarterly) — no capital cap; all signals "
         "kept, size scales with portfolio P/L",
         true},
        {"compounding without steps", false, std::nullopt, std::nullopt, false},
        {"one step", false, compounding(BacktestCompoundingPeriod::monthly, 1),
         "Compounding ON · per-trade $1,600 → $2,100 (monthly) — no capital cap; all signals kept, "
         "size scales with portfolio P/L",
         false},
        {"snapshot of a run without a period", false,
         compounding(BacktestCompoundingPeriod::off, 4), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = base();
        in.capitalLimitEnabled = c.limit;
        in.compoundingSnapshot = c.snapshot;
        in.mergedEventCount = 10;
        in.cardCount = 2;
        const auto m = charts::capitalTimelineModel(in);
        // Both sides are optionals, so a missing caption is told apart from an empty one.
        EXPECT_EQ(m.contextCaption, c.caption);
        EXPECT_EQ(m.showsFlowchart, c.limit);
        EXPECT_EQ(m.showsPerTradeChart, c.perTradeChart);
        // The snapshot goes to the chart as given, even when its period is off and it yields
        // neither a caption nor a per-trade chart.
        EXPECT_EQ(m.chartSnapshot, c.snapshot);
    }
}

// The worst case is worth a line only when it exceeds a real peak: 40,000 against a sum of 58,000
// shows it, equal figures would repeat the headline, and a peak of 0 leaves nothing to compare.
TEST_F(CapitalTimelineModel, WorstCaseOnlyWhenCardsPeakedApart) {
    struct Case {
        double peak;
        double sum;
        bool shown;
    };
    for (const Case c :
         {Case{40'000, 58'000, true}, Case{58'000, 58'000, false}, Case{0, 58'000, false}}) {
        auto in = base();
        in.portfolioPeak = c.peak;
        in.sumOfCardPeaks = c.sum;
        const auto m = charts::capitalTimelineModel(in);
        EXPECT_EQ(m.worstCase.has_value(), c.shown) << c.peak;
        if (c.shown) {
            EXPECT_EQ(*m.worstCase,
                      "Worst-case if every card peaked alone: ~$58,000 (upper bound)");
        }
    }
}

// TSLA goes in before AAPL, so sorting the rows by symbol would fail here. AAPL has no peak time,
// and its row must carry no date at all.
TEST_F(CapitalTimelineModel, CardRowsKeepTheOrderAndDateOnlyWithAPeakTime) {
    auto list = std::make_shared<std::vector<session::CardTimelinePtr>>();
    list->push_back(std::make_shared<session::CardCapitalTimeline>(
        session::CardCapitalTimeline{"TSLA", "1h", 9'876.5, kMar4, {}}));
    list->push_back(std::make_shared<session::CardCapitalTimeline>(
        session::CardCapitalTimeline{"AAPL", "5m", 1'200, std::nullopt, {}}));
    const auto rows = charts::peakByCardRows(list, QTimeZone("Asia/Tokyo"),
                                             QLocale(QLocale::English, QLocale::UnitedStates));
    // Stops the test on a wrong size, because indexing rows below would otherwise read past the
    // end.
    ASSERT_EQ(rows.size(), 2u);
    // 15:00 UTC is already the next day in Tokyo.
    EXPECT_EQ(rows[0], (charts::PeakByCardRow{"TSLA", "1h", "~$9,877", QString("Mar 5, 2025")}));
    EXPECT_EQ(rows[1], (charts::PeakByCardRow{"AAPL", "5m", "~$1,200", std::nullopt}));
    // A null list is valid input and gives no rows.
    EXPECT_TRUE(charts::peakByCardRows(nullptr, QTimeZone::utc(), QLocale()).empty());
}

}  // namespace
