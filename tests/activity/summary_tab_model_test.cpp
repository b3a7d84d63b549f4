// The Summary tab's model in en_US with New York time: the performance texts and colours, the
// tiles with their pass-1 captions, breakdown, sides, timeframes, and the forgone list (its
// order against a stable sort, its limit and its rows).
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>

#include "activity/SummaryTabModel.h"
#include "platform/LocalCalendar.h"
#include "session/ActivityTimeOrder.h"

namespace quillex::activity {
namespace {

using capital::BacktestCompoundingSnapshot;
using capital::BacktestPass1Stats;
using session::SessionActivitySummary;
using session::TradeActivityEvent;
using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

constexpr double kMarch4At930 = 1741098600;  // 2025-03-04 09:30 in New York

// Every test here runs on this fixture, because the expected texts hold en_US digit grouping,
// dollar signs and New York clock times. Locale and zone are process-wide, so they are set again
// before each test instead of being inherited from the machine or an earlier test.
class SummaryTabModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setenv("TZ", "America/New_York", 1);
        // The C library rereads TZ here, so this must follow setenv. The calendar is reset last,
        // once the new zone is in force.
        tzset();
        platform::LocalCalendar::resetForTesting();
    }
};

// Base for the other two builders. The number n goes into the low half of the id, which idsOf
// reads back, so a test can tell events apart even when their times are equal.
TradeActivityEvent event(Kind kind, std::uint64_t n, double time) {
    TradeActivityEvent e;
    e.id = platform::Uuid{0x5u, n};
    e.kind = kind;
    e.time = time;
    e.symbol = "AAPL";
    e.granularity = "5m";
    e.pattern = signals::Pattern::hammer;
    return e;
}

// Leaving out the reason gives capitalLimit, while passing std::nullopt builds an event with no
// reason at all, a case the row texts treat separately.
TradeActivityEvent forgone(std::uint64_t n, double time,
                           std::optional<Reason> reason = Reason::capitalLimit) {
    TradeActivityEvent e = event(Kind::forgone, n, time);
    e.forgoneReason = reason;
    e.side = "long";
    return e;
}

// The win flag follows the sign of the profit, so a loss is passed as a negative number and a
// profit of exactly 0 would count as no win.
TradeActivityEvent closed(std::uint64_t n, double time, double profit, std::string granularity,
                          std::string side = "long") {
    TradeActivityEvent e = event(Kind::closed, n, time);
    e.profit = profit;
    e.isWin = profit > 0;
    e.granularity = std::move(granularity);
    e.side = std::move(side);
    return e;
}

// Reduces a list to its ids in order, so one comparison checks both which events were kept and how
// they were ordered, and a failure prints short numbers.
std::vector<std::uint64_t> idsOf(const std::vector<TradeActivityEvent>& events) {
    std::vector<std::uint64_t> out;
    for (const auto& e : events) out.push_back(e.id.low);
    return out;
}

TEST_F(SummaryTabModelTest, EmptySourceShowsZerosAndNoOptionalRows) {
    const SummaryTabModel m = summaryTabModel({});
    EXPECT_EQ(m.total, "$0.00");
    // A zero total is neither gain nor loss, so it takes the neutral tint.
    EXPECT_EQ(m.totalTint, SummaryTint::secondary);
    EXPECT_EQ(m.countsLine, "0 closed");
    EXPECT_TRUE(m.performanceRows[realizedRow].shown);
    EXPECT_EQ(m.performanceRows[realizedRow].value, "$0.00");
    // These rows depend on figures the default inputs lack: a non-zero unrealized result, and a
    // compounding snapshot with positive amounts. The realized row stays even at zero.
    for (auto i : {unrealizedRow, cashRow, taxRow}) EXPECT_FALSE(m.performanceRows[i].shown) << i;

    EXPECT_EQ(m.tiles[winRateTile].title, "Win rate \u00B7 need 50%");
    EXPECT_EQ(m.tiles[winRateTile].value, "0.0%");
    // 0.0% is under the 50% need, yet the tile is green, because with no closed trades the rate
    // has nothing to be judged on.
    EXPECT_EQ(m.tiles[winRateTile].tint, SummaryTint::green);
    EXPECT_EQ(m.tiles[winsLossesTile].title, "W / L");
    EXPECT_EQ(m.tiles[winsLossesTile].value, "0 / 0");
    EXPECT_EQ(m.tiles[winsLossesTile].tint, SummaryTint::blue);
    EXPECT_EQ(m.tiles[averageHoldTile].title, "Avg hold");
    EXPECT_EQ(m.tiles[averageHoldTile].value, "\u2014");
    // Captions come from pass-1 statistics, and none are given here.
    for (const auto& tile : m.tiles) EXPECT_FALSE(tile.caption) << tile.title;

    EXPECT_EQ(m.breakdownRows[grossProfitRow].label, "Gross profit");
    EXPECT_EQ(m.breakdownRows[grossProfitRow].value, "$0.00");
    EXPECT_EQ(m.breakdownRows[grossLossRow].label, "Gross loss");
    EXPECT_EQ(m.breakdownRows[grossLossRow].value, "$0.00");
    for (auto i : {medianHoldRow, longestHoldRow, mostActiveRow, forgoneCapRow})
        EXPECT_FALSE(m.breakdownRows[i].shown) << i;

    EXPECT_TRUE(m.sides.empty());
    EXPECT_TRUE(m.timeframeRows.empty());
    EXPECT_FALSE(m.forgoneShown);
}

TEST_F(SummaryTabModelTest, PerformanceTextsAndColours) {
    SummaryTabInputs in;
    in.summary.closedTrades = 1284;
    in.summary.forgoneEvents = 57;
    in.summary.forgoneCapitalLimit = 50;
    in.summary.netPnL = 1500.5;
    in.summary.unrealizedPnL = -2000;
    in.totalOpenPositions = 3;
    SummaryTabModel m = summaryTabModel(in);
    EXPECT_EQ(m.countsLine, "1,284 closed \u00B7 3 still open \u00B7 57 forgone");
    // The total adds the open result to the realized one: 1500.50 - 2000 = -499.50. The realized
    // row below keeps its own figure and its own colour, so a red total can stand over a green
    // row.
    EXPECT_EQ(m.total, "-$499.50");
    EXPECT_EQ(m.totalTint, SummaryTint::red);
    EXPECT_EQ(m.performanceRows[realizedRow].value, "+$1,500.50");
    EXPECT_EQ(m.performanceRows[realizedRow].tint, SummaryTint::green);
    // The row takes the 50 capital-limit refusals, not the 57 forgone events that the counts line
    // reports.
    EXPECT_EQ(m.breakdownRows[forgoneCapRow],
              (SummaryMetricRow{true, "Forgone (capital cap)", "50", SummaryTint::orange}));

    // The unrealized row: hidden at exactly 0, shown for any other figure.
    struct Case {
        double unrealized;
        bool shown;
        const char* value;
        SummaryTint tint;
    };
    // Visibility and tint follow the raw figure, while the text is rounded to cents. So -0.001 is
    // shown in red but reads "$0.00", with no minus sign in front of a zero.
    for (const Case& c : {Case{0, false, "$0.00", SummaryTint::secondary},
                          Case{-0.01, true, "-$0.01", SummaryTint::red},
                          Case{-0.001, true, "$0.00", SummaryTint::red},
                          Case{12.5, true, "+$12.50", SummaryTint::green}}) {
        in.summary.unrealizedPnL = c.unrealized;
        m = summaryTabModel(in);
        const SummaryMetricRow& row = m.performanceRows[unrealizedRow];
        EXPECT_EQ(row.shown, c.shown) << c.unrealized;
        EXPECT_EQ(row.label, "Unrealized (open)");
        EXPECT_EQ(row.value, c.value) << c.unrealized;
        EXPECT_EQ(row.tint, c.tint) << c.unrealized;
    }
    // With both counts at zero, their parts leave the line together with their separators.
    in.totalOpenPositions = 0;
    in.summary.forgoneEvents = 0;
    EXPECT_EQ(summaryTabModel(in).countsLine, "1,284 closed");
}

TEST_F(SummaryTabModelTest, CompoundingRowsNeedAPositiveFigure) {
    BacktestCompoundingSnapshot snapshot;
    // The label gives the share not put back to work: 100 - 70 = 30% of profits.
    snapshot.aggressionPercent = 70;
    snapshot.totalCashWithdrawn = 4120.4;
    snapshot.totalTaxPaid = 1305;
    SummaryTabInputs in;
    in.compounding = snapshot;
    SummaryTabModel m = summaryTabModel(in);
    // Estimates carry a tilde and whole dollars, so 4120.4 reads "~$4,120".
    EXPECT_EQ(m.performanceRows[cashRow], (SummaryMetricRow{true, "Cash withdrawn (30% of profits)",
                                                            "~$4,120", SummaryTint::purple}));
    // The tax row puts a true minus sign (U+2212) before the tilde, unlike the plain hyphen in the
    // profit and loss texts. The two look alike but do not compare equal.
    EXPECT_EQ(m.performanceRows[taxRow],
              (SummaryMetricRow{true, "Year-end tax", "\u2212~$1,305", SummaryTint::orange}));

    // A snapshot that is present with zero amounts hides both rows, just as having no snapshot
    // does further down.
    in.compounding->totalCashWithdrawn = 0;
    in.compounding->totalTaxPaid = 0;
    m = summaryTabModel(in);
    EXPECT_FALSE(m.performanceRows[cashRow].shown);
    EXPECT_FALSE(m.performanceRows[taxRow].shown);
    in.compounding.reset();
    EXPECT_FALSE(summaryTabModel(in).performanceRows[taxRow].shown);
}

TEST_F(SummaryTabModelTest, WinRateAgainstTheBreakEvenNeed) {
    struct Case {
        std::optional<double> need;
        double winRate;
        std::int64_t closed;
        const char* title;
        SummaryTint tint;
    };
    // A missing need falls back to 50. The title rounds the need, but the colour compares the
    // unrounded values: 28.57 against a need of 28.57 is green, although the title says 29%. The
    // last case is green at a rate of 0 only because its closed count is 0.
    const Case cases[] = {
        {std::nullopt, 49.9, 10, "Win rate \u00B7 need 50%", SummaryTint::red},
        {std::nullopt, 50, 10, "Win rate \u00B7 need 50%", SummaryTint::green},
        {28.57, 28.57, 10, "Win rate \u00B7 need 29%", SummaryTint::green},  // equal: green
        {28.57, 28.5, 10, "Win rate \u00B7 need 29%", SummaryTint::red},
        {12.5, 30, 10, "Win rate \u00B7 need 12%", SummaryTint::green},  // printf rounds to even
        {80, 0, 0, "Win rate \u00B7 need 80%", SummaryTint::green},      // nothing closed yet
    };
    for (const Case& c : cases) {
        SummaryTabInputs in;
        in.breakEvenWinRate = c.need;
        in.summary.winRate = c.winRate;
        in.summary.closedTrades = c.closed;
        const SummaryStatTile tile = summaryTabModel(in).tiles[winRateTile];
        EXPECT_EQ(tile.title, c.title) << c.winRate;
        EXPECT_EQ(tile.tint, c.tint) << c.title << " " << c.winRate;
    }
}

TEST_F(SummaryTabModelTest, OptionHoldRenamesLossesOnly) {
    SummaryTabInputs in;
    in.summary.wins = 1200;
    in.summary.losses = 84;
    in.summary.grossLoss = -420;
    // The summary is copied into the timeframe here, so its wins and losses have to be set before
    // this line.
    in.timeframes = std::make_shared<const std::vector<session::TimeframeActivitySummary>>(
        std::vector<session::TimeframeActivitySummary>{{"5m", in.summary}});
    // Both models come from the same inputs and differ only in the flag, so any difference between
    // them is due to optionHold.
    const SummaryTabModel plain = summaryTabModel(in);
    in.optionHold = true;
    const SummaryTabModel hold = summaryTabModel(in);
    EXPECT_EQ(plain.tiles[winsLossesTile].title, "W / L");
    EXPECT_EQ(hold.tiles[winsLossesTile].title, "W / Exp");
    EXPECT_EQ(hold.tiles[winsLossesTile].value, "1,200 / 84");
    EXPECT_EQ(plain.tiles[winsLossesTile].value, hold.tiles[winsLossesTile].value);
    EXPECT_EQ(plain.breakdownRows[grossLossRow].label, "Gross loss");
    EXPECT_EQ(hold.breakdownRows[grossLossRow].label, "Gross expired");
    EXPECT_EQ(hold.breakdownRows[grossLossRow].value, "-$420.00");
    EXPECT_EQ(plain.winLossHeader, "W/L");
    EXPECT_EQ(hold.winLossHeader, "W/Exp");
    // Only the header over the timeframe table changes its wording; the cells under it stay the
    // same.
    EXPECT_EQ(plain.timeframeRows, hold.timeframeRows);
}

TEST_F(SummaryTabModelTest, PassOneStatisticsAndCaptions) {
    // In order: trades, wins and the average hold in minutes, which is left unknown here.
    const BacktestPass1Stats stats{1452, 812, std::nullopt};
    struct Case {
        bool running, capPass, enforcement;
        std::optional<BacktestPass1Stats> stats;
        bool present;
    };
    // The statistics are withheld when all three flags are set, which means pass 2 is under way;
    // clearing any one of them in these cases brings them back. They are also withheld when they
    // are absent or count no trades, even if an average hold is given, as in the last case.
    const Case cases[] = {
        {false, false, false, stats, true},
        {true, true, false, stats, true},  // pass 1 still running
        {true, true, true, std::nullopt, false},
        {true, true, true, stats, false},  // pass 2 under way
        {false, true, true, stats, true},  // finished: back
        {true, false, true, stats, true},
        {false, false, false, BacktestPass1Stats{0, 0, 12.0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(summaryPass1Stats(c.stats, c.running, c.capPass, c.enforcement).has_value(),
                  c.present)
            << c.running << c.capPass << c.enforcement;
    }

    SummaryTabInputs in;
    // The statistics go straight into the inputs here, so the captions are checked apart from the
    // rule tested above.
    in.pass1 = stats;
    in.summary.forgoneEvents = 57;
    SummaryTabModel m = summaryTabModel(in);
    // 812 wins of 1452 trades make 55.9%, and the losses in the next caption are the remainder,
    // 1452 - 812 = 640. The skipped count is not a pass-1 figure: it comes from the summary's
    // forgone events and disappears when that is 0.
    EXPECT_EQ(m.tiles[winRateTile].caption, "Pass 1: 55.9% \u00B7 1,452 trades");
    EXPECT_EQ(m.tiles[winsLossesTile].caption, "Pass 1: 812 / 640 \u00B7 57 skipped");
    EXPECT_EQ(m.tiles[averageHoldTile].caption, "Pass 1: \u2014");
    in.summary.forgoneEvents = 0;
    // 1530 minutes are 1440 + 60 + 30, hence one day, one hour and 30 minutes.
    in.pass1->averageHoldMinutes = 1530;
    m = summaryTabModel(in);
    EXPECT_EQ(m.tiles[winsLossesTile].caption, "Pass 1: 812 / 640");
    EXPECT_EQ(m.tiles[averageHoldTile].caption, "Pass 1: 1d 1h 30m");
}

TEST_F(SummaryTabModelTest, SidesAndProfitFactor) {
    SessionActivitySummary longSide;
    longSide.closedTrades = 310;
    longSide.winRate = 61.3;
    longSide.grossLoss = -5904.76;
    longSide.grossProfit = 8384.76;
    longSide.netPnL = 2480;
    // The average is net over closed trades, 2480 / 310 = 8.00. The profit factor is gross profit
    // over the size of the gross loss, 8384.76 / 5904.76, or about 1.42.
    EXPECT_EQ(sideStatsLine(longSide),
              "310 trades \u00B7 win 61.3% \u00B7 +$8.00/trade \u00B7 PF 1.42");
    SessionActivitySummary noLosses = longSide;
    // Without losses the ratio has no divisor, so a dash stands in for a number.
    noLosses.grossLoss = 0;
    EXPECT_EQ(profitFactorText(noLosses), "\u2014");
    EXPECT_EQ(profitFactorText(longSide), "1.42");

    SummaryTabInputs in;
    in.sides = std::make_shared<const std::vector<session::SideActivitySummary>>(
        std::vector<session::SideActivitySummary>{{"long", longSide}});
    SummaryTabModel m = summaryTabModel(in);
    // Only the sides in the list get an entry; no empty Short block is added. The assertion stops
    // the test before it indexes a list that is too small.
    ASSERT_EQ(m.sides.size(), 1u);
    EXPECT_EQ(m.sides[0].title, "Long");
    EXPECT_EQ(m.sides[0].titleTint, SummaryTint::green);
    EXPECT_EQ(m.sides[0].net, "+$2,480.00");
    EXPECT_EQ(m.sides[0].netTint, SummaryTint::green);

    SessionActivitySummary shortSide;
    shortSide.closedTrades = 4;
    shortSide.netPnL = -10;
    shortSide.grossLoss = -10;
    in.sides = std::make_shared<const std::vector<session::SideActivitySummary>>(
        std::vector<session::SideActivitySummary>{{"long", longSide}, {"short", shortSide}});
    m = summaryTabModel(in);
    ASSERT_EQ(m.sides.size(), 2u);
    EXPECT_EQ(m.sides[1].title, "Short");
    EXPECT_EQ(m.sides[1].titleTint, SummaryTint::red);
    EXPECT_EQ(m.sides[1].netTint, SummaryTint::red);
    // Here the gross profit is 0 and the loss is 10, so the factor is a real 0.00 and not the dash
    // used when there are no losses. The average is -10 / 4 = -2.50.
    EXPECT_EQ(m.sides[1].statsLine, "4 trades \u00B7 win 0.0% \u00B7 -$2.50/trade \u00B7 PF 0.00");
}

TEST_F(SummaryTabModelTest, TimeframesInListOrderWithBarsBySign) {
    // Built the way the pane builds them: the grouping orders by minutes.
    std::vector<TradeActivityEvent> events{
        closed(1, 100, 40, "1h"), closed(2, 101, -25, "5m"),   closed(3, 102, 10, "5m"),
        closed(4, 103, 90, "1m"), event(Kind::opened, 5, 104),
    };
    // The builder gives every event "5m", so the opening is moved to a timeframe in which nothing
    // closed.
    events.back().granularity = "15m";
    SummaryTabInputs in;
    in.timeframes = std::make_shared<const std::vector<session::TimeframeActivitySummary>>(
        SessionActivitySummary::perTimeframe(events));
    const SummaryTabModel m = summaryTabModel(in);
    // Sorting these labels as text would give 15m, 1h, 1m, 5m, so this order shows that the
    // minutes decide. The events were also listed with 1h first.
    EXPECT_EQ(m.timeframeCategories, (std::vector<std::string>{"1m", "5m", "15m", "1h"}));
    // Both series have one slot per category, and a timeframe's net result fills just one of them
    // by its sign. For 5m, -25 + 10 = -15 goes to the losses and its gain slot stays 0; the
    // winning 10 is not drawn on its own.
    EXPECT_EQ(m.timeframeGains, (std::vector<double>{90, 0, 0, 40}));
    EXPECT_EQ(m.timeframeLosses, (std::vector<double>{0, -15, 0, 0}));
    ASSERT_EQ(m.timeframeRows.size(), 4u);
    EXPECT_EQ(m.timeframeRows[1],
              (SummaryTimeframeRow{"5m", "-$15.00", SummaryTint::red, "2", "50%", "1/1", true}));
    // Only an opening: zero P/L, no win rate, no divider under the last row but one.
    EXPECT_EQ(m.timeframeRows[2], (SummaryTimeframeRow{"15m", "$0.00", SummaryTint::secondary, "0",
                                                       "\u2014", "0/0", true}));
    EXPECT_EQ(m.timeframeRows[0].winPercent, "100%");
    EXPECT_EQ(m.timeframeRows[0].pnlTint, SummaryTint::green);
    EXPECT_FALSE(m.timeframeRows[3].dividerBelow);
}

// The forgone list against a stable sort by time, newest first, over lists with many ties,
// time-ordered and shuffled.
TEST_F(SummaryTabModelTest, ForgoneEntriesMatchAStableSortNewestFirst) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937_64 random(11);
    for (int round = 0; round < 40; ++round) {
        const std::size_t n = 1 + random() % 300;
        std::vector<TradeActivityEvent> events;
        double time = 1000;
        for (std::size_t i = 0; i < n; ++i) {
            // Steps of 0, 1 or 2 make many neighbours share a time, so the order of ties is really
            // put to the test.
            time += static_cast<double>(random() % 3);  // runs of equal times
            // About a quarter are openings, which must be filtered out and not counted.
            events.push_back(random() % 4 == 0 ? event(Kind::opened, i, time) : forgone(i, time));
        }
        // Even rounds stay in ascending time order and odd rounds are shuffled, so both kinds of
        // input are covered.
        if (round % 2 == 1) std::shuffle(events.begin(), events.end(), random);
        // Set after the shuffle, so the NaN sits at the front of the input. A plain less-than
        // would find it neither before nor after any other time, which is no valid order for a
        // sort; hence the comparison below goes through timeBefore.
        if (round == 5) events[0].time = std::nan("");  // a NaN counts as the latest

        std::vector<TradeActivityEvent> expected;
        for (const auto& e : events)
            if (e.kind == Kind::forgone) expected.push_back(e);
        // The swapped arguments put the newest first, while a stable sort leaves equal times in
        // input order. Reversing an ascending sort instead would also reverse the ties.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return session::timeBefore(b.time, a.time);
        });
        // Taken before the list is cut, since the count must cover all forgone events and not just
        // the rows kept.
        const auto count = static_cast<std::int64_t>(expected.size());
        if (expected.size() > kForgoneRowLimit) expected.resize(kForgoneRowLimit);

        const ForgoneEntries got = forgoneEntries(events);
        EXPECT_EQ(got.count, count) << round;
        EXPECT_EQ(idsOf(got.newest), idsOf(expected)) << "round " << round;
    }
    EXPECT_EQ(forgoneEntries({}), ForgoneEntries{});
}

TEST_F(SummaryTabModelTest, ForgoneSectionRowsAndMoreLine) {
    // Builds n refusals one second apart and hands them over as the prepared list, already cut to
    // the row limit but with the full count.
    auto listOf = [](std::size_t n) {
        std::vector<TradeActivityEvent> events;
        for (std::size_t i = 0; i < n; ++i) events.push_back(forgone(i, kMarch4At930 + i));
        return std::make_shared<const ForgoneEntries>(forgoneEntries(events));
    };
    SummaryTabInputs in;
    // Marks the list as up to date, so the list itself decides whether the section shows.
    in.forgoneCurrent = true;
    // The line counts what lies beyond the 50 rows: none at 50, 51 - 50 = 1, and 1234 - 50 = 1184.
    // This number has no thousands comma, unlike the counts line.
    for (auto [n, line] : {std::pair<std::size_t, const char*>{50, nullptr},
                           {51, "+ 1 more"},
                           {1234, "+ 1184 more"}}) {
        in.forgone = listOf(n);
        in.summary.forgoneEvents = static_cast<std::int64_t>(n);
        const SummaryTabModel m = summaryTabModel(in);
        EXPECT_TRUE(m.forgoneShown);
        EXPECT_EQ(m.forgoneRows.size(), 50u) << n;
        EXPECT_EQ(m.forgoneMoreLine, line ? std::optional<std::string>(line) : std::nullopt) << n;
    }

    // Reasons, sides and the row texts.
    std::vector<TradeActivityEvent> events{forgone(1, kMarch4At930 + 20, Reason::cardBankroll),
                                           forgone(2, kMarch4At930 + 10, std::nullopt),
                                           forgone(3, kMarch4At930, Reason::capitalLimit)};
    // The events were listed newest first, so each keeps its index as a row. This one has neither
    // side nor reason, which gives a dash in the detail and "Blocked" as the reason.
    events[1].side.reset();
    events[1].symbol = "BRK.B";
    events[1].granularity = "1h";
    events[1].pattern = signals::Pattern::twentyOne;
    in.forgone = std::make_shared<const ForgoneEntries>(forgoneEntries(events));
    SummaryTabModel m = summaryTabModel(in);
    ASSERT_EQ(m.forgoneRows.size(), 3u);
    EXPECT_EQ(m.forgoneRows[2].title, "AAPL \u00B7 5m");
    EXPECT_EQ(m.forgoneRows[2].detail,
              "Hammer / Shooting Star \u00B7 Long \u00B7 Mar 4, 2025, 9:30 AM");
    EXPECT_EQ(m.forgoneRows[2].reason, "Capital limit");
    EXPECT_EQ(m.forgoneRows[0].reason, "Starting bankroll");
    EXPECT_EQ(m.forgoneRows[1].reason, "Blocked");
    EXPECT_EQ(m.forgoneRows[1].title, "BRK.B \u00B7 1h");
    // This event is ten seconds later than the 9:30 one but reads the same, because the text stops
    // at minutes.
    EXPECT_EQ(m.forgoneRows[1].detail, "P21 \u00B7 \u2014 \u00B7 Mar 4, 2025, 9:30 AM");
    EXPECT_FALSE(m.forgoneMoreLine);

    // Every refusal for the bankroll: the breakdown row reads 0, the section still shows.
    events.erase(events.begin() + 1, events.end());
    // Only the bankroll refusal is left, and the summary is now computed from the events instead
    // of being filled in by hand.
    in.summary = SessionActivitySummary(events, 0);
    in.forgone = std::make_shared<const ForgoneEntries>(forgoneEntries(events));
    m = summaryTabModel(in);
    // The row is visible with a figure of 0, while the empty source hides it with the same figure,
    // so its visibility does not depend on the capital-limit count.
    EXPECT_EQ(m.breakdownRows[forgoneCapRow].value, "0");
    EXPECT_TRUE(m.breakdownRows[forgoneCapRow].shown);
    EXPECT_TRUE(m.forgoneShown);
}

TEST_F(SummaryTabModelTest, ForgoneSectionBeforeAndAfterItsListIsCurrent) {
    std::vector<TradeActivityEvent> events{forgone(1, kMarch4At930)};
    const auto one = std::make_shared<const ForgoneEntries>(forgoneEntries(events));
    // An empty list is not the same as no list: it says that the preparation ran and found
    // nothing.
    const auto none = std::make_shared<const ForgoneEntries>();
    struct Case {
        std::shared_ptr<const ForgoneEntries> list;
        bool current;
        std::int64_t summaryCount;
        bool shown, loading;
        std::size_t rows;
    };
    // While the list is not current, the summary's count decides whether the section shows; once
    // it is current, only the list does, even against the summary. Loading appears when the
    // section shows with no list to draw. In the third case the old list still gives its single
    // row, although the summary already counts 3.
    const Case cases[] = {
        {nullptr, false, 1, true, true, 0},  // first preparation under way
        {nullptr, false, 0, false, false, 0},
        {one, false, 3, true, false, 1},  // the last list stays until the new one
        {one, false, 0, false, false, 0},
        {none, true, 5, false, false, 0},  // the current list decides
        {one, true, 0, true, false, 1},
    };
    for (const Case& c : cases) {
        SummaryTabInputs in;
        in.forgone = c.list;
        in.forgoneCurrent = c.current;
        in.summary.forgoneEvents = c.summaryCount;
        const SummaryTabModel m = summaryTabModel(in);
        EXPECT_EQ(m.forgoneShown, c.shown) << c.current << c.summaryCount;
        EXPECT_EQ(m.forgoneLoading, c.loading) << c.current << c.summaryCount;
        EXPECT_EQ(m.forgoneRows.size(), c.rows) << c.current << c.summaryCount;
    }
}

}  // namespace
}  // namespace quillex::activity
