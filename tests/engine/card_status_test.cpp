// The card's status texts, chart levels and deployed-capital line from its open positions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "EngineHarness.h"
#include "engine/ExitDistanceText.h"

namespace {

using namespace quillex::engine;
using namespace quillex::engine::testing;
using Kind = CardChartLevel::Kind;
using Side = BotStarter::OpenPositionSide;
using quillex::settings::TradingSettingsSnapshot;

// Checks what a card shows for its open positions after refreshCardStatus: side, hold, exit and
// deployed texts, chart levels and the book's unrealized profit line. The tests put positions
// straight into a card's trade managers, call positionsChanged (openShort does so itself), refresh
// with a chosen price and candle time, then read the card and the harness's deployed book. Nothing
// shown is expected to change before that refresh. kT, 15:00 New York time on Friday 1 March 2024,
// is the candle time the refreshes share.
const double kT = newYork(2024, 3, 1, 15, 0, -5);

// Plain share trading: with the bankroll and the capital limit off, the deployed line carries no
// cash part. Two patterns are enabled because the mixed test puts a short in the front manager and
// a long in the back one.
TradingSettingsSnapshot shares() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.perCardBankrollEnabled = false;
    s.capitalLimitEnabled = false;
    s.enabledPatterns = {7, 8};
    return s;
}

// Lists the key first, fills in the values under it, and calls positionsChanged last, once price
// and quantity are both in place. It sets no target, stop or entry time, so a test that needs one
// must add it afterwards.
void openShort(TradeManager& m, const std::string& key, double price, double quantity) {
    m.openPositionsShort.list(key);
    auto& r = m.openPositionsShort.values(key);
    r.entryPrice = std::optional<double>(price);
    r.quantity = quantity;
    m.positionsChanged();
}

class CardStatus : public ::testing::Test {
protected:
    // The expected strings have a comma for thousands and a point for decimals, so the machine's
    // own locale must not apply. The member h is built before this body runs, but the cards are
    // made later, in the test bodies.
    CardStatus() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    EngineHarness h;
};

// A case may leave out tp or sl, but a tp that is given must be 110, because the test compares the
// target text with a fixed $110.00.
struct LongCase {
    const char* name;
    double tp;  // 0: none recorded
    double sl;  // 0: none recorded
    double price;
    std::string hold;
    std::string exit;
};

TEST_F(CardStatus, OneLongPositionTable) {
    // Entry is 100 with 10 shares, so at 105 with a target of 110 the way covered is 5 of 10, or
    // 50%, with 5 × 10 = $50 left and (105 − 95) × 10 = $100 to the stop. At 109.96 the share is
    // 99.6%, which shows as 100% while $0.40 is still left; the fill-pending text waits for the
    // target itself.
    const LongCase cases[] = {
        {"half way", 110, 95, 105, "OPEN ×1", "50% to TP · $50.00 left · $100.00 to SL"},
        {"under water", 110, 95, 98, "HOLD ×1", "2.0% below entry · $120.00 to TP"},
        {"stop raised", 110, 102, 101, "OPEN ×1", "10% to TP · $90.00 left · at/past SL"},
        {"nearly there", 110, 0, 109.96, "OPEN ×1", "100% to TP · $0.40 left"},
        {"at target", 110, 0, 110, "OPEN ×1", "At TP · fill pending"},
        {"no target", 0, 0, 105, "OPEN ×1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = h.makeCard(shares());
        TradeManager& m = *card->tradeManagers().front();
        openLong(m, "sim_1", 100, 10, kT - 3600);
        if (c.tp > 0) m.openPositions.values("sim_1").tpTargetPrice = c.tp;
        if (c.sl > 0) m.openPositions.values("sim_1").slTargetPrice = c.sl;
        card->refreshCardStatus(c.price, false, kT);
        EXPECT_EQ(card->openPositionSide(), Side::long_);
        EXPECT_EQ(card->holdSummary(), c.hold);
        EXPECT_EQ(card->exitDistanceSummary(), c.exit);
        EXPECT_EQ(card->tpTargetSummary(), c.tp > 0 ? "TP target ~$110.00" : "");
        // Deployed is entry price times quantity, 100 × 10, so it stays at $1,000 whatever the
        // case's current price.
        EXPECT_EQ(card->deployedSummary(), "Deployed ~$1,000 · 1 open");
        // The vectors are compared element by element, so the order entry, take profit, stop loss
        // is part of what is checked.
        std::vector<CardChartLevel> levels{{"sim_1", Kind::entry, 100, true, kT - 3600}};
        if (c.tp > 0) levels.push_back({"sim_1", Kind::takeProfit, c.tp, true, kT - 3600});
        if (c.sl > 0) levels.push_back({"sim_1", Kind::stopLoss, c.sl, true, kT - 3600});
        ASSERT_TRUE(card->chartLevels());
        EXPECT_EQ(*card->chartLevels(), levels);
        // The harness is shared by all the cases while the card is new in each, so a line left
        // behind by an earlier card would fail here.
        ASSERT_EQ(h.deployed.lines()->size(), 1u);
        EXPECT_DOUBLE_EQ(h.deployed.lines()->front().unrealizedPnL, (c.price - 100) * 10);
    }
}

TEST_F(CardStatus, ShortsMixedAndNothingOpen) {
    auto card = h.makeCard(shares());
    card->refreshCardStatus(50, false, kT);
    EXPECT_EQ(card->openPositionSide(), Side::none);
    EXPECT_EQ(card->holdSummary(), "");
    EXPECT_EQ(card->tpTargetSummary(), "");
    EXPECT_EQ(card->exitDistanceSummary(), "");
    EXPECT_EQ(card->deployedSummary(), "");
    // Before anything has been published, a missing list and an empty one are both accepted.
    EXPECT_TRUE(!card->chartLevels() || card->chartLevels()->empty());
    EXPECT_TRUE(!h.deployed.lines() || h.deployed.lines()->empty());

    TradeManager& m = *card->tradeManagers().front();
    openShort(m, "sim_s", 50, 20);
    m.openPositionsShort.values("sim_s").tpTargetPrice = 45;
    // For a short the distance runs downwards: from 50 to 45 the price has covered 3 of 5, or 60%,
    // and (47 − 45) × 20 leaves $40.
    card->refreshCardStatus(47, false, kT);
    EXPECT_EQ(card->openPositionSide(), Side::short_);
    EXPECT_EQ(card->exitDistanceSummary(), "60% to TP · $40.00 left");
    EXPECT_EQ(card->tpTargetSummary(), "TP target ~$45.00");

    TradeManager& other = *card->tradeManagers().back();
    openLong(other, "sim_l", 100, 1);
    other.openPositions.values("sim_l").tpTargetPrice = 120;
    card->refreshCardStatus(47, false, kT);
    EXPECT_EQ(card->openPositionSide(), Side::mixed);
    // With several targets the text gives the lowest and the highest, here across two managers and
    // both sides.
    EXPECT_EQ(card->tpTargetSummary(), "TP target ~$45.00–$120.00");
    // Two positions are open but the count is 1: the short from 50 is in profit at 47 and is not
    // counted as held.
    EXPECT_EQ(card->holdSummary(), "HOLD ×1");  // the long is under water at 47

    // The position closes: the book line goes.
    m.openPositionsShort.unlist("sim_s");
    m.positionsChanged();
    other.openPositions.unlist("sim_l");
    other.positionsChanged();
    card->refreshCardStatus(47, false, kT);
    EXPECT_EQ(card->holdSummary(), "");
    EXPECT_TRUE(h.deployed.lines()->empty());
}

TEST_F(CardStatus, SameLevelsAreNotRepublished) {
    auto card = h.makeCard(shares());
    openLong(*card->tradeManagers().front(), "sim_1", 100, 10, kT);
    int published = 0;
    // Connected after the position is opened, so that the count covers just the two refreshes.
    // Their prices differ, but the entry level does not depend on price, so the second refresh
    // must stay silent.
    QObject::connect(card.get(), &BotStarter::chartLevelsChanged, [&] { ++published; });
    card->refreshCardStatus(101, false, kT);
    card->refreshCardStatus(102, false, kT);
    EXPECT_EQ(published, 1);
}

TEST_F(CardStatus, BankrollForms) {
    TradingSettingsSnapshot s;  // option hold with the card bankroll
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 6;
    s.perCardBankrollEnabled = true;
    s.perCardBankrollUSD = 5000;
    s.capitalLimitEnabled = false;
    s.enabledPatterns = {7};
    auto card = h.makeCard(s);
    ASSERT_TRUE(card->isBankrollActive());
    card->refreshCardStatus(100, false, kT);
    // With nothing open, the line shows the cash left against the starting bankroll.
    EXPECT_EQ(card->deployedSummary(), "Cash ~$5,000 / ~$5,000");

    TradeManager& m = *card->tradeManagers().front();
    openLong(m, "sim_1", 100, 35, kT - 3600);
    card->cardBankrollCash = 4300;
    card->refreshCardStatus(100, false, kT);
    // Under an option hold the deployed figure is not entry price times quantity, which would be
    // 100 × 35 = $3,500.
    EXPECT_EQ(card->deployedSummary(), "Deployed ~$1,000 · 1 open · cash ~$4,300");

    m.openPositions.unlist("sim_1");
    m.positionsChanged();
    // Folding needs cash below one trade's amount. The cash is written directly here, so
    // refreshCardFolded must run before the folded state and its texts are read.
    card->cardBankrollCash = 20;
    card->refreshCardFolded();
    ASSERT_TRUE(card->isCardFolded());
    card->refreshCardStatus(100, false, kT);
    EXPECT_EQ(card->holdSummary(), "FOLDED");
    EXPECT_EQ(card->deployedSummary(),
              "FOLDED · cash ~$20 < $" + std::to_string(s.tradeNotionalUSD) + "/trade");
}

TEST_F(CardStatus, ARefreshDuringAReplayChangesNoQuantity) {
    auto card = h.makeCard(shares());
    TradeManager& m = *card->tradeManagers().front();
    openLong(m, "sim_1", 100, 1e6, kT);  // far above any entry's size
    m.isBacktestMode = true;
    card->refreshCardStatus(100, false, kT);
    // This has to be checked before the flag is cleared, because the next refresh outside the
    // replay cuts the quantity down.
    EXPECT_EQ(*m.openPositions.values("sim_1").quantity, 1e6);
    m.isBacktestMode = false;
    card->refreshCardStatus(100, false, kT);
    EXPECT_LT(*m.openPositions.values("sim_1").quantity, 1e6);
}

TEST_F(CardStatus, OptionsAreValuedAtTheCandleNotTheClock) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 6;
    s.perCardBankrollEnabled = false;
    s.capitalLimitEnabled = false;
    s.enabledPatterns = {7};
    auto card = h.makeCard(s);
    TradeManager& m = *card->tradeManagers().front();
    openLong(m, "sim_1", 100, 50, kT - 10 * 86400);
    m.openPositions.values("sim_1").tpTargetPrice = 110;
    card->refreshCardStatus(104, false, kT);
    const auto texts = std::make_tuple(card->holdSummary(), card->tpTargetSummary(),
                                       card->exitDistanceSummary(), card->deployedSummary());
    // Copied as a plain number before the second refresh, which may publish new lines.
    const double unrealized = h.deployed.lines()->front().unrealizedPnL;
    EXPECT_DOUBLE_EQ(unrealized, m.openPositionsUnrealizedPnL(kT, 104));

    // Three years is far beyond the six-month expiry, so any value taken from the clock would
    // change. The candle time passed in is still kT, and the texts and the profit must match the
    // first refresh exactly.
    h.clock.advance(std::chrono::hours(24 * 365 * 3));
    card->refreshCardStatus(104, false, kT);
    EXPECT_EQ(std::make_tuple(card->holdSummary(), card->tpTargetSummary(),
                              card->exitDistanceSummary(), card->deployedSummary()),
              texts);
    EXPECT_DOUBLE_EQ(h.deployed.lines()->front().unrealizedPnL, unrealized);
}

TEST(TakeProfitText, Table) {
    // This test does not use the fixture, so it has to set the locale itself.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        std::vector<double> prices;
        std::string text;
    } cases[] = {
        {{12.5, 10, 11}, "TP target ~$10.00–$12.50"}, {{10}, "TP target ~$10.00"}, {{}, ""}};
    // The prices come unsorted on purpose: 12.5, 10, 11 must give the range from 10 to 12.50,
    // without the middle one. One price gives no range, and none gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(tpTargetText(c.prices), c.text);
}

}  // namespace
