// The activity pane's plain functions: the banner's phase lines, the tab-area choice, the
// header and empty texts, the footer line and the compounding snapshot's precedence.
#include <gtest/gtest.h>

#include <QLocale>

#include "activity/ActivityPaneTexts.h"
#include "activity/SummaryCompoundingSnapshot.h"

namespace quillex::activity {
namespace {

using capital::BacktestCompoundingSnapshot;
using settings::BacktestCompoundingPeriod;

// Each test starts by setting the process-wide default locale to US English, so text formatted
// through it, such as the 1,234 expected below, does not depend on the machine's own settings.
class ActivityPaneTextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Inputs for a run in progress, everything but the three flags left at its default. The tests use
// (true, true) for the second pass, (true, false) for the first and (false, false) for a run
// without a cap pass.
RunAllPaneInputs running(bool capPass, bool enforcement) {
    RunAllPaneInputs in;
    in.isRunning = true;
    in.usingCapitalCapPass = capPass;
    in.capitalEnforcementPass = enforcement;
    return in;
}

// The inputs are built up step by step and used again in the cancelling loop at the end, so each
// expectation depends on the fields set above it.
TEST_F(ActivityPaneTextsTest, PhaseTitlesAndDetails) {
    RunAllPaneInputs pass2 = running(true, true);
    EXPECT_EQ(runAllPhaseTitle(pass2), "Applying cap / compounding…");
    // A detail line replaces the stock pass 2 title as a whole; it is not appended to it.
    pass2.pass2DetailLine = "Pass 2: 40% of events";
    EXPECT_EQ(runAllPhaseTitle(pass2), "Pass 2: 40% of events");
    // The event count of 10 has no place in this text: the pass 2 detail is a fixed sentence,
    // unlike the pass 1 detail further down.
    EXPECT_EQ(runAllPhaseDetail(pass2, 10),
              "Replacing the uncapped preview with capped / compounded results.");

    RunAllPaneInputs pass1 = running(true, false);
    pass1.completedCount = 3;
    pass1.totalCount = 12;
    // Set to show that the pass 1 title comes from the card counts alone; in the run without a cap
    // pass below, the same field becomes the title.
    pass1.statusMessage = "ignored in pass 1";
    EXPECT_EQ(runAllPhaseTitle(pass1), "Mapping 3/12 · uncapped preview");
    // Zero events choose the waiting text, so the pane does not report "0 trade events so far".
    EXPECT_EQ(runAllPhaseDetail(pass1, 0), "Waiting for the first card’s trades…");
    // Ungrouped in the detail, grouped in the preparing placeholder.
    EXPECT_EQ(runAllPhaseDetail(pass1, 1234),
              "1234 trade events so far — Activity refreshes every few seconds so the UI stays "
              "responsive. Final numbers apply after the filter.");
    EXPECT_EQ(preparingCountText(1234), "1,234 events mapped so far");
    // Zero gives an empty string instead of a "0 events" line.
    EXPECT_EQ(preparingCountText(0), "");
    // While windows download, the title keeps the card count and says how far they are.
    pass1.downloadProgressText = "Downloading 41/160 windows · about 18 min left";
    EXPECT_EQ(runAllPhaseTitle(pass1),
              "Mapping 3/12 · uncapped preview · Downloading 41/160 windows · about 18 min left");

    RunAllPaneInputs single = running(false, false);
    EXPECT_EQ(runAllPhaseTitle(single), "Run All in progress…");
    single.statusMessage = "Backtesting AAPL 5m";
    EXPECT_EQ(runAllPhaseTitle(single), "Backtesting AAPL 5m");
    single.downloadProgressText = "Downloading 2/8 windows";
    EXPECT_EQ(runAllPhaseTitle(single), "Backtesting AAPL 5m · Downloading 2/8 windows");
    EXPECT_EQ(runAllPhaseDetail(single, 5), "Backtest activity updates as each card finishes.");

    // The state after the cards have finished: isRunning stays false and batchInProgress alone
    // must keep the pane busy, with a title of its own.
    RunAllPaneInputs settling;
    settling.batchInProgress = true;
    EXPECT_TRUE(isRunAllBusy(settling));
    settling.downloadProgressText = "Downloading 2/8 windows";  // a late tick: not shown
    EXPECT_EQ(runAllPhaseTitle(settling), "Updating portfolio timeline…");
    EXPECT_EQ(runAllPhaseDetail(settling, 5), "Backtest activity updates as each card finishes.");
    EXPECT_FALSE(isRunAllBusy(RunAllPaneInputs{}));

    // From the cancel until the run ends no pass's progress shows, whatever the pass.
    for (RunAllPaneInputs cancelling : {pass1, pass2, single}) {
        // The loop works on copies, which still carry the download text or the pass 2 detail line
        // set above. The cancelling title has to win over all of these leftovers.
        cancelling.cancelRequested = true;
        EXPECT_EQ(runAllPhaseTitle(cancelling), "Cancelling — stopping the cards in progress…");
        EXPECT_EQ(runAllPhaseDetail(cancelling, 1234), kRunAllCancellingDetail);
        // A cancel request does not keep the pane busy by itself; once the run has stopped, the
        // pane is idle even with the flag still set.
        cancelling.isRunning = false;
        EXPECT_FALSE(isRunAllBusy(cancelling));
    }
}

TEST_F(ActivityPaneTextsTest, TabAreaChoice) {
    using C = TabAreaContent;
    struct Case {
        int tab;
        bool refreshing, empty, busy;
        C expected;
    };
    // The run-level tabs and the timeline keep their content although there are no events. For the
    // other tabs, refreshing matters only while the list is empty: equityTab refreshes with events
    // present and keeps showing them, whereas summaryTab and logTab have none and show the
    // preparing placeholder.
    const Case cases[] = {
        {compoundTab, true, true, true, C::runLevel},
        {taxTab, false, true, false, C::runLevel},
        {runsTab, false, true, false, C::runLevel},
        {summaryTab, true, true, true, C::preparing},
        {logTab, true, true, false, C::preparing},
        {equityTab, true, false, true, C::eventTab},
        {durationTab, false, false, false, C::eventTab},
        {timelineTab, false, true, true, C::capitalTimeline},
        {symbolsTab, false, true, false, C::empty},
    };
    for (const Case& c : cases) {
        // Adds the tab's number to a failure message, since all rows share the one expectation
        // below.
        SCOPED_TRACE(c.tab);
        EXPECT_EQ(tabAreaContent(c.tab, c.refreshing, c.empty, c.busy), c.expected);
    }
}

TEST_F(ActivityPaneTextsTest, HeaderAndEmptyTexts) {
    // Whole years are shown in years, so 120 months become 10Y (120 / 12); 18 months are not a
    // whole number of years and stay 18M.
    EXPECT_EQ(headerBadgeText(18), "18M backtest");
    EXPECT_EQ(headerBadgeText(120), "10Y backtest");
    EXPECT_EQ(headerSubtitleText(true, {}),
              "Run log saved — open Logs in the footer to reveal or copy");
    EXPECT_EQ(headerSubtitleText(false, {}), "This run only — log saves when backtest finishes");
    // A failed write wins.
    for (const bool saved : {false, true})
        EXPECT_EQ(headerSubtitleText(saved, "Not a directory"),
                  "Run log not saved — Not a directory");
    EXPECT_EQ(emptyStateTitle(), "No backtest trades recorded yet.");
    EXPECT_EQ(emptyStateMessage(120),
              "Run a 10Y backtest or Run All to populate simulated trade history.");

    // Beside a run with entries but no closed trade, or one that replayed cards without a
    // single entry, the empty state does not ask for a run.
    const struct {
        // Either count above zero is enough for the "No closed trades" texts, as the last two rows
        // show with one count each. With both at zero, the replayed flag decides between asking
        // for a run and saying that no entry met the filters.
        std::int64_t open;
        std::int64_t forgone;
        bool replayed;  // the run on show replayed a card
        const char* title;
        const char* message;
    } cases[] = {
        {0, 0, false, "No backtest trades recorded yet.",
         "Run a 1Y backtest or Run All to populate simulated trade history."},
        {0, 0, true, "This run made no trades \u2014 no entry met the filters", ""},
        {1, 0, false, "No closed trades in this run.",
         "1 open entries, 0 forgone \u2014 a position still open at the end of the backtest "
         "counts as unrealized P/L, not as a closed trade."},
        {0, 1200, true, "No closed trades in this run.",
         "0 open entries, 1,200 forgone \u2014 a position still open at the end of the backtest "
         "counts as unrealized P/L, not as a closed trade."},
    };
    for (const auto& c : cases) {
        session::SessionActivitySummary s;
        s.openEvents = c.open;
        s.forgoneEvents = c.forgone;
        EXPECT_EQ(emptyStateTitle(&s, c.replayed), c.title);
        EXPECT_EQ(emptyStateMessage(12, &s, c.replayed), c.message);
    }
}

// Only cards that had history and did not fail were replayed; a card's own run always was.
TEST_F(ActivityPaneTextsTest, WhetherTheShownRunReplayedACard) {
    // For a Run All, the cards without history and the failed ones are taken off the completed
    // ones: 8 - 7 - 1 leaves 0, so nothing was replayed, while 8 - 6 - 1 leaves one card. The
    // first two rows show that the completed count does not matter for the other kinds of run.
    const struct {
        ShownRun shown;
        int completed;
        int noHistory;
        std::size_t failed;
        bool expected;
    } cases[] = {
        {ShownRun::none, 8, 0, 0, false},   {ShownRun::card, 0, 0, 0, true},
        {ShownRun::runAll, 8, 0, 0, true},  {ShownRun::runAll, 0, 0, 0, false},
        {ShownRun::runAll, 8, 7, 1, false}, {ShownRun::runAll, 8, 6, 1, true},
    };
    for (const auto& c : cases) {
        RunAllPaneInputs in;
        in.shownRun = c.shown;
        in.completedCount = c.completed;
        in.totalCount = 8;
        in.noHistoryCount = c.noHistory;
        // Fills the list with as many equal entries as the row asks for; the rows differ only in
        // how many cards failed, not in the text.
        in.failedCards.assign(c.failed, "X 5m: failed");
        EXPECT_EQ(shownRunReplayedACard(in), c.expected)
            << static_cast<int>(c.shown) << " " << c.completed << " " << c.noHistory;
    }
}

TEST_F(ActivityPaneTextsTest, FooterLine) {
    // One summary is changed step by step: first no activity, then entries without a closed trade,
    // then closed trades. Each expected line relies on the values set before it.
    session::SessionActivitySummary s;
    EXPECT_EQ(footerSummaryText(s, "run.json"),
              "0 open entries · backtest session only · log: run.json");
    // Without a log name the whole log segment goes, its separator included.
    EXPECT_EQ(footerSummaryText(s, std::nullopt), "0 open entries · backtest session only");
    s.openEvents = 3;
    s.forgoneEvents = 2;
    EXPECT_EQ(footerSummaryText(s, std::nullopt), "3 opens · 2 forgone · backtest session only");
    EXPECT_EQ(footerSummaryText(s, std::string(kRunLogSavingText)),
              "3 opens · 2 forgone · backtest session only · log: saving…");

    // From the first closed trade the line reports results instead of entries: the three opens set
    // above no longer appear, and the forgone count moves behind the win rate.
    s.closedTrades = 1234;
    s.winRate = 62.5;  // "%.0f" rounds half to even
    // The net figure is realised plus unrealised: 100 + (-150) gives -$50.00, with the sign ahead
    // of the dollar sign.
    s.netPnL = 100;
    s.unrealizedPnL = -150;
    s.forgoneEvents = 57;
    EXPECT_EQ(footerSummaryText(s, std::string("run_all_20250304_093015.json")),
              "Net -$50.00 · 1,234 trades · 62% win rate · this run only · 57 forgone · log: "
              "run_all_20250304_093015.json");
    // A forgone count of zero drops its segment rather than showing "0 forgone".
    s.forgoneEvents = 0;
    s.winRate = 62.6;
    EXPECT_EQ(footerSummaryText(s, std::nullopt),
              "Net -$50.00 · 1,234 trades · 63% win rate · this run only");
    EXPECT_EQ(footerSummaryText(s, std::string(kRunLogSavingText)),
              "Net -$50.00 · 1,234 trades · 63% win rate · this run only · log: saving…");
}

// The step count and the number of steps are set separately so that they can disagree, which the
// precedence test needs for its incomplete snapshots.
BacktestCompoundingSnapshot snapshotWithSteps(std::int64_t count, std::size_t steps) {
    BacktestCompoundingSnapshot s;
    s.compoundStepCount = count;
    s.steps.resize(steps);
    s.totalTaxPaid = static_cast<double>(count);
    return s;
}

// The coordinator's snapshot counts 3 steps and the shared one 4 or 5, so the count in the result
// tells which source was taken.
TEST_F(ActivityPaneTextsTest, CompoundingSnapshotPrecedence) {
    const auto coordinatorSnapshot = std::make_optional(snapshotWithSteps(3, 3));
    const std::optional<BacktestCompoundingSnapshot> none;
    // This snapshot and the next each lack one half, the steps or the count. Either gap makes the
    // coordinator's snapshot unusable, and the shared state is taken instead.
    const auto emptySteps = std::make_optional(snapshotWithSteps(2, 0));
    const auto zeroCount = std::make_optional(snapshotWithSteps(0, 2));
    struct Case {
        const char* name;
        session::ActivityMode mode;
        // Points at one of the optionals declared above, which must outlive the table; "none" is
        // an empty optional behind a valid pointer, not a null pointer.
        const std::optional<BacktestCompoundingSnapshot>* coordinator;
        BacktestCompoundingPeriod period;
        bool writerIdle;
        std::int64_t sharedCount;
        std::size_t sharedSteps;
        std::optional<std::int64_t> expected;  // the result's step count
        // Whether the shared snapshot may be fetched at all. It must stay unread while the writer
        // is busy, with compounding off, for a live source, with a shared count of 0, or when the
        // coordinator's snapshot is usable.
        bool sharedRead;
    };
    const auto live = session::ActivityMode::live;
    const auto backtest = session::ActivityMode::backtest;
    const auto monthly = BacktestCompoundingPeriod::monthly;
    const auto off = BacktestCompoundingPeriod::off;
    const Case cases[] = {
        {"live source", live, &coordinatorSnapshot, monthly, true, 5, 5, std::nullopt, false},
        {"coordinator first", backtest, &coordinatorSnapshot, monthly, true, 5, 5, 3, false},
        {"coordinator without steps", backtest, &emptySteps, monthly, true, 5, 5, 5, true},
        {"coordinator with count 0", backtest, &zeroCount, monthly, true, 5, 5, 5, true},
        {"shared state", backtest, &none, monthly, true, 4, 4, 4, true},
        {"shared without steps", backtest, &none, monthly, true, 4, 0, std::nullopt, true},
        {"compounding off", backtest, &none, off, true, 4, 4, std::nullopt, false},
        {"no shared steps taken", backtest, &none, monthly, true, 0, 4, std::nullopt, false},
        {"running: shared unread", backtest, &none, monthly, false, 4, 4, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool read = false;
        CompoundingSnapshotInputs in;
        in.mode = c.mode;
        in.coordinatorSnapshot = c.coordinator;
        in.period = c.period;
        in.writerIdle = c.writerIdle;
        in.sharedStepCount = c.sharedCount;
        // The callback records that it was called, so the test can tell a snapshot that was
        // fetched and rejected, as in "shared without steps", from one never asked for.
        in.sharedSnapshot = [&] {
            read = true;
            return snapshotWithSteps(c.sharedCount, c.sharedSteps);
        };
        const auto result = summaryCompoundingSnapshot(in);
        // Stops the test on a mismatch, so the expected count read below is known to hold a value
        // whenever there is a result.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(result->compoundStepCount, *c.expected);
        }
        EXPECT_EQ(read, c.sharedRead);
    }
}

}  // namespace
}  // namespace quillex::activity
