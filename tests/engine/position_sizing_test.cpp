// Entry notional, the capital check against the portfolio cap, the correction of an inflated
// quantity and the scale-in line.
#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace {

using quillex::capital::BacktestPortfolioCapitalTracker;
using quillex::engine::BotStarter;
using quillex::engine::TradeManager;
using quillex::engine::testing::ConsoleCapture;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::openLong;
using quillex::engine::testing::ScopedFlag;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

constexpr double kT = 1'717'000'000;  // a candle time

// Baseline for the tests here: 1,600 USD an entry, no scale-in step, a 50,000 USD cap and
// compounding off. Each test copies it and changes just the fields it is about. The two enabled
// patterns matter, because several tests use the card's managers 0 and 1.
TradingSettingsSnapshot sizingSettings() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.holdExpiryMonths = 0;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 50000;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.maxOpenPositionsPerCard = 2;
    s.enabledPatterns = {7, 8};
    return s;
}

// The step compounds with each open position: at 25 % the base of 1,600 becomes 1,600 × 1.25 =
// 2,000 with one open and 2,000 × 1.25 = 2,500 with two. A zero step or a zero count leaves the
// base.
TEST(PositionSizing, EntryNotionalGrowsWithTheCardsOpenCount) {
    EngineHarness h;
    const struct {
        std::int64_t step;
        std::int64_t openCount;
        double expected;
    } cases[] = {
        {0, 0, 1600}, {0, 5, 1600}, {25, 0, 1600}, {25, 1, 2000}, {25, 2, 2500},
    };
    for (const auto& c : cases) {
        auto s = sizingSettings();
        s.scaleInStepPercent = c.step;
        const auto card = h.makeCard(s);
        TradeManager& m = *card->tradeManagers()[0];
        // Positions alternate between the two managers, so the count has to be the card's. With
        // two open, manager 0 holds only one itself and would answer 2,000 instead of 2,500 if it
        // looked at its own book.
        for (std::int64_t i = 0; i < c.openCount; ++i)
            openLong(*card->tradeManagers()[i % 2], "k" + std::to_string(i), 10, 10);
        EXPECT_DOUBLE_EQ(m.entryNotionalUSD(), c.expected) << c.step << "% × " << c.openCount;
        // The replay's closure wins over the card's count.
        m.backtestCardOpenCount = [] { return std::int64_t{0}; };
        // The closure reports zero, so the base size returns although the positions opened above
        // are still there.
        EXPECT_DOUBLE_EQ(m.entryNotionalUSD(), 1600);
    }
}

// Every case builds on one sum: what the card has deployed, plus the other cards' positions open
// at the candle time, plus the new entry, compared with the cap.
class CapitalCheck : public ::testing::Test {
protected:
    EngineHarness h;

    // The closure fixes the card's own share at 30,000. With an entry of 1,600 under a cap of
    // 50,000 that leaves exactly 18,400 for other cards, the figure the tests step around. It is
    // set on manager 0 only, so the checks have to go through that manager.
    std::unique_ptr<BotStarter> card(const TradingSettingsSnapshot& s) {
        auto c = h.makeCard(s);
        TradeManager& m = *c->tradeManagers()[0];
        m.resetForBacktest();
        m.backtestCardId = "AAPL_15m";
        m.backtestCardDeployedTotal = [] { return 30000.0; };
        return c;
    }
    // Adds a position under a card key other than AAPL_15m, so it weighs on the cap as foreign
    // capital. Without a close time it stays open. The static counter keeps the ids distinct
    // across calls.
    void otherCard(double notional, double open, std::optional<double> close = std::nullopt) {
        static int n = 0;
        h.tracker.append({"sim_" + std::to_string(++n), "MSFT_15m", notional, open, close});
    }
};

TEST_F(CapitalCheck, TheCapHoldsAtEquality) {
    const auto c = card(sizingSettings());
    const TradeManager& m = *c->tradeManagers()[0];
    otherCard(18400, kT - 3600);
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT));  // 30,000 + 18,400 + 1,600 = 50,000
    otherCard(1, kT - 60);
    EXPECT_TRUE(m.wouldExceedCapitalLimit(kT));  // 18,401 of other cards
    // The card's own positions in the tracker are counted from the managers only.
    h.tracker.append({"own", "AAPL_15m", 5000, kT - 60, std::nullopt});
    // The 18,401 from above would refuse the entry by itself, so the tracker is emptied and
    // refilled to land on the cap again. If the card's own 5,000 were added to the closure's
    // 30,000, the sum would be 55,000 and the entry would be refused.
    h.tracker.clear();
    otherCard(18400, kT - 3600);
    h.tracker.append({"own", "AAPL_15m", 5000, kT - 60, std::nullopt});
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT));
}

// A position counts from its open time inclusive to its close time exclusive. The sum starts at
// exactly 50,000, so one wrongly counted or dropped position flips the answer.
TEST_F(CapitalCheck, PositionsClosingOrOpeningAtTheCandleTime) {
    const auto c = card(sizingSettings());
    const TradeManager& m = *c->tradeManagers()[0];
    otherCard(18400, kT - 3600);
    otherCard(5000, kT - 7200, kT);  // closed exactly at t: no longer counts
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT));
    otherCard(1, kT);  // opened exactly at t: counts
    EXPECT_TRUE(m.wouldExceedCapitalLimit(kT));
    otherCard(1e6, kT + 1);  // opens later
    EXPECT_TRUE(m.wouldExceedCapitalLimit(kT));
}

// The foreign million would refuse any entry, so a false here can only mean that the check stepped
// aside. The last expectation shows the same manager refusing once nothing is in the way.
TEST_F(CapitalCheck, NothingIsRefusedWhenTheCheckCannotRun) {
    otherCard(1e6, kT - 60);  // far over any cap
    {
        auto s = sizingSettings();
        s.capitalLimitEnabled = false;
        const auto c = card(s);
        EXPECT_FALSE(c->tradeManagers()[0]->wouldExceedCapitalLimit(kT)) << "cap off";
    }
    const auto c = card(sizingSettings());
    TradeManager& m = *c->tradeManagers()[0];
    {
        // The braces limit the flag to this one expectation; the final refusal below needs the
        // check running again.
        ScopedFlag pass1(platform::pass1CaptureActive, true);
        EXPECT_FALSE(m.wouldExceedCapitalLimit(kT)) << "pass-1 capture";
    }
    EXPECT_FALSE(m.wouldExceedCapitalLimit(std::nullopt)) << "no time";
    m.backtestCardId.reset();
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT)) << "no card key";
    // Putting the key back on the same manager shows that its absence alone had switched the check
    // off.
    m.backtestCardId = "AAPL_15m";
    EXPECT_TRUE(m.wouldExceedCapitalLimit(kT));
}

TEST_F(CapitalCheck, WithoutTheReplaysClosureTheManagersOwnDeployedCounts) {
    const auto c = card(sizingSettings());
    TradeManager& m = *c->tradeManagers()[0];
    // With no closure the deployed sum comes from the managers' books: 48,000 + 1,600 = 49,600
    // fits under the cap. Another card could add 400 and still meet it, so 401 is the smallest
    // whole amount that is refused.
    m.backtestCardDeployedTotal = nullptr;
    openLong(m, "k", 100, 480);  // 48,000 deployed
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT));
    otherCard(401, kT - 60);
    EXPECT_TRUE(m.wouldExceedCapitalLimit(kT));
}

TEST_F(CapitalCheck, ACompoundingReplayUsesTheCapStepInForce) {
    auto s = sizingSettings();
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    const auto c = card(s);
    const TradeManager& m = *c->tradeManagers()[0];
    otherCard(18400, kT - 3600);
    // One dollar below the 50,000 needed here. The setting still allows the entry, so the two
    // expectations that follow differ only in which cap is read.
    h.compoundedCapAt = 49999;  // the cap step in force at the candle time
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT)) << "outside a replay the setting holds";
    ScopedFlag replay(platform::cardReplayActive, true);
    EXPECT_TRUE(m.wouldExceedCapitalLimit(kT));
    h.compoundedCapAt = 60000;
    // Raises the need to 30,000 + 18,400 + 9,000 + 1,600 = 59,000, which the setting's 50,000
    // would refuse. The step in force can therefore lift the cap as well as lower it.
    otherCard(9000, kT - 60);
    EXPECT_FALSE(m.wouldExceedCapitalLimit(kT));  // 59,000 under a 60,000 step
}

// Share trades are cut back to the plain entry size, 1,600 / 40 = 40 shares, once their value
// passes the threshold. Option holds are measured against five times the notional, 8,000. An empty
// line means that the console must stay silent.
TEST(InflatedQuantity, CorrectionCases) {
    const struct {
        const char* name;
        bool optionHold;
        double price;
        double quantity;
        double expected;
        const char* line;
    } cases[] = {
        {"$2,000 under the 2,700 threshold", false, 40, 50, 50, ""},
        {"$2,800 over it", false, 40, 70, 40,
         "⚠️ Corrected inflated AAPL 15m qty 70→40 (was ~$2800, symbol-lot sync bug)\n"},
        // Factor 5 at $40: the base size is floor(8,000 / 40) = 200 shares.
        {"option hold: a base-size position stays", true, 40, 200, 200, ""},
        {"option hold: a 1.25× scale-in is cut back", true, 40, 250, 200,
         "⚠️ Corrected inflated AAPL 15m qty 250→200 (was ~$10000, symbol-lot sync bug)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        auto s = sizingSettings();
        s.scaleInStepPercent = 25;
        s.holdUntilProfit = c.optionHold;
        // The hold flag and the tenor are switched together, so a case is either a plain share
        // trade or a three-month option hold.
        s.holdExpiryMonths = c.optionHold ? 3 : 0;
        const auto card = h.makeCard(s);
        TradeManager& m = *card->tradeManagers()[0];
        openLong(m, "k", c.price, c.quantity, kT);
        // Capturing starts after the position is opened, so only what the correction itself writes
        // is compared.
        ConsoleCapture console;
        m.correctInflatedQuantity("k", true);
        EXPECT_EQ(console.take(), c.line);
        // Only the quantity may change; entry price and entry time have to survive the correction.
        EXPECT_EQ(m.openPositions.find("k")->quantity, c.expected);
        EXPECT_EQ(m.openPositions.find("k")->entryPrice, std::optional<double>(c.price));
        EXPECT_EQ(m.openPositions.find("k")->entryTimestamp, std::optional<double>(kT));
        // The card's total must follow the corrected quantity. This manager holds the only
        // position, so both sums have to agree.
        EXPECT_DOUBLE_EQ(card->deployedTotal(), m.deployedNotional());
    }
}

TEST(InflatedQuantity, AReplaysManagerIsLeftAlone) {
    EngineHarness h;
    auto s = sizingSettings();
    s.scaleInStepPercent = 25;
    const auto card = h.makeCard(s);
    TradeManager& m = *card->tradeManagers()[0];
    // The reset puts the manager in backtest mode, and that mode makes the correction return
    // without touching the position. 70 shares at 40 is the 2,800 USD case that is cut to 40
    // elsewhere.
    m.resetForBacktest();
    openLong(m, "k", 40, 70);
    m.correctInflatedQuantity("k", true);
    EXPECT_EQ(m.openPositions.find("k")->quantity, 70);
    // After the replay the same call corrects it.
    m.isBacktestMode = false;
    m.correctInflatedQuantity("k", true);
    EXPECT_EQ(m.openPositions.find("k")->quantity, 40);
}

TEST(ScaleInLine, WrittenOnlyWithAnOpenPositionAndAStep) {
    EngineHarness h;
    auto s = sizingSettings();
    s.scaleInStepPercent = 25;
    const auto card = h.makeCard(s);
    TradeManager& m = *card->tradeManagers()[0];
    {
        ConsoleCapture console;
        // Nothing is open on the card yet, so this would be a first trade and no scale-in.
        m.logScaleIn(2000.4);
        EXPECT_EQ(console.take(), "");
    }
    // Opened on the other manager on purpose: the line numbers trades by the card's open count, so
    // one position there makes the next entry trade #2. The amount is printed without decimals,
    // 2000.4 as $2000.
    openLong(*card->tradeManagers()[1], "k", 40, 40);
    {
        ConsoleCapture console;
        m.logScaleIn(2000.4);
        EXPECT_EQ(console.take(), "📈 Scale-in: trade #2 on AAPL 15m — $2000 (+25% per step)\n");
    }
    {
        // The position and the step are unchanged; the replay flag alone silences the line.
        ScopedFlag replay(platform::cardReplayActive, true);
        ConsoleCapture console;
        m.logScaleIn(2000.4);
        EXPECT_EQ(console.take(), "");
    }
}

}  // namespace
