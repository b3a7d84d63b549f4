// The card detail report, the pattern summary and detail section, the open-position rows, and a
// report asked for while the card replays.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>
#include <atomic>
#include <thread>

#include "CardBacktestFixture.h"
#include "engine/CardReplay.h"

namespace {

using namespace quillex::engine;
using namespace quillex::engine::testing;
using quillex::settings::TradingSettingsSnapshot;

const QTimeZone kNewYork("America/New_York");

// Switches off option hold, the bankroll and the capital limit. The set is ordered, and managers
// follow it, so manager indices below go by ascending pattern number.
TradingSettingsSnapshot shares(std::set<std::int64_t> patterns = {7}) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.perCardBankrollEnabled = false;
    s.capitalLimitEnabled = false;
    s.enabledPatterns = std::move(patterns);
    return s;
}

class DetailReport : public ::testing::Test {
protected:
    // Sets the default locale for the whole process, so amounts and dates formatted through it
    // don't vary with the machine.
    DetailReport() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    EngineHarness h;
};

TEST_F(DetailReport, SectionsKeptAndSortedAndTheCardTotals) {
    auto card = h.makeCard(shares({5, 9, 11, 102}));
    ASSERT_EQ(card->tradeManagers().size(), 4u);
    // Patterns 102, 5 and 9 have something to show; 11 has nothing.
    auto& managers = card->tradeManagers();
    managers[3]->totalTrades = 2;  // 102
    managers[3]->wins = 1;
    managers[3]->losses = 1;
    managers[3]->totalProfit = 40;
    // A position with no closed trade is enough to keep a section; it deploys 100 * 10 = 1000.
    openLong(*managers[0], "sim_5", 100, 10);  // 5
    // A single recorded outcome also keeps its section, even with the trade tallies at zero.
    managers[1]->actualSLTPs = {"TP"};         // 9
    card->setCurrentPrice("");
    const BotCardDetailReport r = card->makeDetailReport(12.5, kNewYork);
    std::vector<int> numbers;
    for (const auto& s : r.patternSections) numbers.push_back(s.patternNumber);
    EXPECT_EQ(numbers, (std::vector<int>{5, 9, 102}));
    EXPECT_EQ(r.totalTrades, 2);
    EXPECT_EQ(r.totalWins, 1);
    EXPECT_EQ(r.combinedProfit, 40);
    EXPECT_EQ(r.openPositionCount, 1);
    EXPECT_DOUBLE_EQ(r.deployedNotional, 1000);
    EXPECT_EQ(r.sessionPL, 12.5);
    EXPECT_FALSE(r.currentPrice);
    // Without a price the rows carry no open profit and no label.
    ASSERT_EQ(r.patternSections[0].openPositions.size(), 1u);
    EXPECT_FALSE(r.patternSections[0].openPositions[0].unrealizedPnL);
    EXPECT_FALSE(r.patternSections[0].openPositions[0].exitDistanceLabel);

    const struct {
        std::string text;
        std::optional<double> price;
    } prices[] = {{"105.25", 105.25}, {"105.25x", std::nullopt}, {" 105", std::nullopt}};
    // The whole text must be a number. A trailing letter or a leading space gives no price, where
    // a lenient parser would have read 105.25 or 105.
    for (const auto& p : prices) {
        card->setCurrentPrice(p.text);
        EXPECT_EQ(card->makeDetailReport(0, kNewYork).currentPrice, p.price) << p.text;
    }
}

TEST_F(DetailReport, PatternSummaryTable) {
    const struct {
        std::int64_t pattern;
        std::int64_t trades, wins;
        double profit;
        std::optional<double> lastTrade;
        std::vector<std::string> lines;  // lines 1, 3, 4 and 11
    } cases[] = {
        {7,
         0,
         0,
         0,
         std::nullopt,
         {"AAPL · 5m · Pattern 7", "Wins: 0, Losses: 0 (0.0% win)", "Total Profit: $0.00",
          "Last trade: —"}},
        {13,
         4,
         3,
         -12.5,
         newYork(2024, 1, 5, 15, 45, -5),
         {"AAPL · 5m · Pattern 13", "Wins: 3, Losses: 1 (75.0% win)", "Total Profit: $-12.50",
          "Last trade: Jan 5, 2024, 3:45 PM"}},
        {101,
         0,
         0,
         0,
         std::nullopt,
         {"AAPL · 5m · Hammer / Shooting Star", "Wins: 0, Losses: 0 (0.0% win)",
          "Total Profit: $0.00", "Last trade: —"}},
    };
    for (const auto& c : cases) {
        auto card = h.makeCard(shares({c.pattern}), "AAPL", "5m");
        TradeManager& m = *card->tradeManagers().front();
        m.totalTrades = c.trades;
        m.wins = c.wins;
        m.losses = c.trades - c.wins;
        m.totalProfit = c.profit;
        m.lastTradedTime = c.lastTrade;
        m.bullishTrades = 3;
        m.bearishTrades = 1;
        const std::string text = m.patternSummaryText(kNewYork);
        std::vector<std::string> lines;
        std::size_t from = 0;
        // Cuts at the newlines; the last line has none after it and is added below the loop.
        // Eleven lines thus mean ten newlines.
        for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
            lines.push_back(text.substr(from, at - from));
        lines.push_back(text.substr(from));
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[0], c.lines[0]);
        EXPECT_EQ(lines[2], c.lines[1]);
        EXPECT_EQ(lines[3], c.lines[2]);
        EXPECT_EQ(lines[9], "Long entries: 3 · Short entries: 1");
        EXPECT_EQ(lines[10], c.lines[3]);
        const auto section = m.makePatternDetailSection(std::nullopt, kNewYork);
        // 3 wins of 4 trades give 75. With no trades the rate has to be 0 and not the result of a
        // division by zero.
        EXPECT_EQ(section.winRate, c.trades ? 75 : 0);
        EXPECT_EQ(section.liveDetailText, text);
    }
    // The last twelve outcomes, in their order.
    auto card = h.makeCard(shares());
    TradeManager& m = *card->tradeManagers().front();
    // Fifteen outcomes named 0 to 14: keeping twelve drops the first three, so the list starts at
    // 3.
    for (int i = 0; i < 15; ++i) m.actualSLTPs.push_back(std::to_string(i));
    const auto recent = m.makePatternDetailSection(std::nullopt, kNewYork).recentOutcomes;
    ASSERT_EQ(recent.size(), 12u);
    EXPECT_EQ(recent.front(), "3");
    EXPECT_EQ(recent.back(), "14");
}

TEST_F(DetailReport, OpenPositionRowsTable) {
    // Entry is 100 and quantity 10 in each row. Progress is the share of the way from entry to
    // target, for a long (price - 100) / (tp - 100): 105 gives 0.5 and 95 gives -0.5. It isn't
    // clamped, so 112 gives 1.2. On the losing side the label turns to the distance from entry,
    // 5.0% at 95, with (110 - 95) * 10 = 150 left to the target. At 109.96 the share rounds to
    // 100% but the target isn't reached, so the label still shows $0.40 left.
    const struct {
        bool isLong;
        double tp, sl, price;
        std::optional<double> progress;
        std::optional<std::string> label;
        double unrealized;
    } cases[] = {
        {true, 110, 0, 105, 0.5, "50% to TP · $50.00 left", 50},
        {true, 110, 0, 109.96, 0.996, "100% to TP · $0.40 left", 99.6},
        {true, 110, 0, 95, -0.5, "5.0% below entry · $150.00 to TP", -50},
        {true, 110, 0, 112, 1.2, "At TP · fill pending", 120},
        {true, 110, 97, 105, 0.5, "50% to TP · $50.00 left · $80.00 to SL", 50},
        {true, 110, 97, 96, -0.4, "4.0% below entry · $140.00 to TP", -40},
        {false, 90, 0, 103, -0.3, "3.0% above entry · $130.00 to TP", -30},
        {true, 0, 0, 105, std::nullopt, std::nullopt, 50},
    };
    for (const auto& c : cases) {
        auto card = h.makeCard(shares());
        TradeManager& m = *card->tradeManagers().front();
        PositionBook& book = c.isLong ? m.openPositions : m.openPositionsShort;
        book.list("k");
        auto& r = book.values("k");
        r.entryPrice = std::optional<double>(100);
        r.quantity = 10;
        // A 0 in the table leaves the target unset. Without a take profit there is no progress and
        // no label, yet the open profit is still worked out.
        if (c.tp > 0) r.tpTargetPrice = c.tp;
        if (c.sl > 0) r.slTargetPrice = c.sl;
        const auto rows = m.makeOpenPositionRows(c.price);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].side, c.isLong ? "LONG" : "SHORT");
        EXPECT_DOUBLE_EQ(rows[0].notional, 1000);
        ASSERT_EQ(rows[0].progressToTP.has_value(), c.progress.has_value());
        if (c.progress) {
            EXPECT_NEAR(*rows[0].progressToTP, *c.progress, 1e-9);
        }
        EXPECT_EQ(rows[0].exitDistanceLabel, c.label);
        // The sign follows the side: a short from 100 stands at (100 - 103) * 10 = -30 when the
        // price is 103.
        EXPECT_NEAR(*rows[0].unrealizedPnL, c.unrealized, 1e-9);
    }
}

// A report asked for while the card replays reads the managers between candles: consistent,
// and the replay's result is the one of a replay nobody asked about.
TEST_F(DetailReport, AskedMidReplay) {
    const auto candles = syntheticCandles(7, 4);
    // The reference run gets a card of its own, because a replay leaves its trades in the card's
    // managers.
    auto quiet = h.makeCard(bracketSettings(), "QLX", "5m");
    CardReplayOptions options;
    options.months = 4;
    const auto expected = replayCardHistory(*quiet, candles, options).value();

    auto card = h.makeCard(bracketSettings(), "QLX", "5m");
    card->setCurrentPrice("100.00");
    // Set before the thread starts, since the replay reads options from there. Sharing the card's
    // own lock is what lets reports fall between two candles.
    options.stepLock = &card->replayStepLock();
    std::atomic<bool> done{false};
    std::optional<quillex::capital::BacktestSummary> result;
    std::thread replay([&] {
        result = replayCardHistory(*card, candles, options).value();
        done = true;
    });
    int reports = 0;
    while (!done) {
        const BotCardDetailReport r = card->makeDetailReport(0, kNewYork);
        std::int64_t trades = 0, wins = 0, losses = 0;
        for (const auto& s : r.patternSections) {
            trades += s.totalTrades;
            wins += s.wins;
            losses += s.losses;
        }
        // Both sums are checked against the card's totals because a report taken in the middle of
        // a closing could count the trade in one place and not yet in the other.
        EXPECT_EQ(trades, r.totalTrades);
        EXPECT_EQ(wins + losses, r.totalTrades);
        ++reports;
    }
    replay.join();
    EXPECT_GT(reports, 0);
    EXPECT_EQ(*result, expected);
}

// Numbers 101, 102 and 106 have family names. The others here show their number, and even odd
// values such as 999 and -2 fall back to it instead of failing.
TEST(PatternDetailSectionTitle, FamilyNameOrNumber) {
    struct Case {
        int number;
        const char* ending;
    };
    for (const Case& c :
         {Case{9, "Pattern 9"}, Case{102, "Engulfing"}, Case{101, "Hammer / Shooting Star"},
          Case{106, "Soldiers / Crows"}, Case{1, "Pattern 1"}, Case{999, "Pattern 999"},
          Case{3, "Pattern 3"}, Case{-2, "Pattern -2"}}) {
        PatternDetailSection s;
        s.symbol = "AAPL";
        s.granularity = "5m";
        s.patternNumber = c.number;
        EXPECT_EQ(s.title(), std::string("AAPL \u00b7 5m \u00b7 ") + c.ending) << c.number;
    }
}

}  // namespace
