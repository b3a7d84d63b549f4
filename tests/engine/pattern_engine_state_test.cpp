// The card's pattern engines: which managers a settings value gives, a new card's published
// state, the open-position count, and a manager's reset, deployed notional, held quantity,
// snapshot key and unusable-position drop.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "EngineHarness.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::TradeManager;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::openLong;
using quillex::settings::TradingSettingsSnapshot;
using quillex::signals::Pattern;

// Option hold and scale-in are off, so a position deploys its plain entry price times quantity. At
// 1,600 dollars an entry at 50 means 32 shares, the pair the deployed-notional cases use. The
// single pattern 7 gives a card one manager, so those cases can take the first manager and expect
// the card's total to equal its own.
TradingSettingsSnapshot plainSettings() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.holdExpiryMonths = 0;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 0;
    s.enabledPatterns = {7};
    return s;
}

// Keeps the managers' order, so comparing the result checks order as well as membership.
std::vector<Pattern> patternsOf(const BotStarter& card) {
    std::vector<Pattern> list;
    for (const auto& m : card.tradeManagers()) list.push_back(m->pattern);
    return list;
}

// An empty set, or one whose values give no manager, falls back to the raw values 5 to 21. So
// {999, 0, 2} gives 17 managers, while {1} gives just the one for testerSmoke.
TEST(PatternEngines, EnabledPatternsGiveManagersInDeclarationOrder) {
    EngineHarness h;
    std::vector<Pattern> pro;
    for (std::int64_t raw = 5; raw <= 21; ++raw) pro.push_back(static_cast<Pattern>(raw));
    const struct {
        std::set<std::int64_t> enabled;
        std::vector<Pattern> expected;
    } cases[] = {
        {{102, 5}, {Pattern::five, Pattern::engulfing}},
        {{}, pro},
        {{999}, pro},
        {{999, 0, 2}, pro},
        {{1}, {Pattern::testerSmoke}},
        {{106, 101, 21}, {Pattern::twentyOne, Pattern::hammer, Pattern::threeSoldiers}},
    };
    for (const auto& c : cases) {
        auto s = plainSettings();
        s.enabledPatterns = c.enabled;
        const auto card = h.makeCard(s);
        EXPECT_EQ(patternsOf(*card), c.expected) << c.enabled.size() << " raw values";
        // The managers of one card share its symbol and candle size and refer back to that same
        // card object, which is compared by address.
        for (const auto& m : card->tradeManagers()) {
            EXPECT_EQ(m->assetSymbol, "AAPL");
            EXPECT_EQ(m->granularity, "15m");
            EXPECT_EQ(m->stopLoss, 13.0);
            EXPECT_EQ(m->takeProfit, 13.0);
            EXPECT_EQ(&m->card(), card.get());
        }
    }
}

// Text summaries start as empty strings. The cached price, the errors and the last entry time
// start without a value, and the chart levels, candles and backtest result start as null pointers.
TEST(PatternEngines, NewCardPublishesItsInitialState) {
    EngineHarness h;
    const auto card = h.makeCard(plainSettings());
    EXPECT_EQ(card->currentPrice(), "");
    EXPECT_EQ(card->indicators(), quillex::signals::IndicatorSnapshot{});
    EXPECT_EQ(card->holdSummary(), "");
    EXPECT_EQ(card->tpTargetSummary(), "");
    EXPECT_EQ(card->exitDistanceSummary(), "");
    EXPECT_EQ(card->deployedSummary(), "");
    EXPECT_EQ(card->backtestSummary(), nullptr);
    EXPECT_EQ(card->backtestProgress(), "");
    EXPECT_EQ(card->backtestProgressFraction(), 0.0);
    EXPECT_EQ(card->backtestLastError(), std::nullopt);
    EXPECT_EQ(card->liveCandleFetchError(), std::nullopt);
    EXPECT_FALSE(card->isBacktestRunning());
    EXPECT_EQ(card->openPositionSide(), BotStarter::OpenPositionSide::none);
    EXPECT_EQ(card->chartLevels(), nullptr);
    EXPECT_FALSE(card->isCardFolded());
    EXPECT_EQ(card->latestCandleSticks(), nullptr);
    EXPECT_EQ(card->cachedLatestPrice, std::nullopt);
    EXPECT_EQ(card->lastCardEntryAt(), std::nullopt);
    EXPECT_EQ(card->openPositionCount(), 0);

    // Published values notify once per change and not for an equal value.
    QSignalSpy spy(card.get(), &BotStarter::backtestProgressChanged);
    // The spy is attached after the card is made, so it counts these two calls alone: the first
    // replaces the empty text, the second repeats it and stays silent.
    card->setBacktestProgress("Loading…");
    card->setBacktestProgress("Loading…");
    EXPECT_EQ(spy.count(), 1);
    // Reads the value by name through Qt's property system, so the registered property has to
    // agree with the setter.
    EXPECT_EQ(card->property("backtestProgress").value<std::string>(), "Loading…");
}

// The card adds up both books of its managers. Here five lists four longs, of which only "priced"
// counts, and six lists one short at 20, so the total is 2.
TEST(PatternEngines, OpenPositionCountSkipsKeysWithoutAPositiveEntryPrice) {
    EngineHarness h;
    auto s = plainSettings();
    s.enabledPatterns = {5, 6};
    const auto card = h.makeCard(s);
    TradeManager& five = *card->tradeManagers()[0];
    TradeManager& six = *card->tradeManagers()[1];

    openLong(five, "priced", 50, 32);
    openLong(five, "zero", 0, 32);
    five.openPositions.list("missing");  // no entry price at all
    // Unlike "missing", this key gets an entry price field that is present but empty. Neither form
    // counts as an open position.
    five.openPositions.list("absent");
    five.openPositions.values("absent").entryPrice = std::optional<double>();  // key, no value
    five.positionsChanged();
    six.openPositionsShort.list("short");
    six.openPositionsShort.values("short").entryPrice = std::optional<double>(20.0);
    six.positionsChanged();
    EXPECT_EQ(card->openPositionCount(), 2);

    // Closing updates the count at once.
    five.openPositions.unlist("priced");
    // The book is edited directly here, so positionsChanged() follows before the card's count is
    // read.
    five.positionsChanged();
    EXPECT_EQ(card->openPositionCount(), 1);
    // A rebuild gives fresh managers and a zero count.
    card->rebuildEngine(card->settingsRef());
    // The short held by six was still open, so the count falls from 1 to 0 because its manager is
    // replaced, not because the position closed. The references five and six belong to the earlier
    // managers and are not used past the rebuild.
    EXPECT_EQ(card->openPositionCount(), 0);
}

// One row of the table below. The settings function edits plainSettings() before the card is made,
// act then works on the card's first manager, and check looks at the outcome. The first two may be
// left empty and are skipped; check is called without a test, so a row has to supply it.
struct StateCase {
    const char* name;
    std::function<void(TradingSettingsSnapshot&)> settings;
    std::function<void(EngineHarness&, TradeManager&)> act;
    std::function<void(TradeManager&)> check;
};

TEST(PatternEngines, ManagerStateEdgeCases) {
    const StateCase cases[] = {
        {"a new manager",
         {},
         {},
         [](TradeManager& m) {
             EXPECT_TRUE(m.openPositions.empty());
             EXPECT_TRUE(m.openPositionsShort.empty());
             EXPECT_EQ(m.capital, 888);
             EXPECT_FALSE(m.isBacktestMode);
             EXPECT_EQ(m.deployedNotional(), 0);
             EXPECT_EQ(m.lastSnapshot, "");
             EXPECT_FALSE(m.tradeDateLedger);
         }},
        {"the reset keeps what it keeps",
         {},
         [](EngineHarness&, TradeManager& m) {
             // The fields get values unlike those a reset leaves, so one that is skipped, or
             // cleared when it should stay, shows up in the checks.
             openLong(m, "k", 50, 32, 1.7e9);
             m.openPositionsShort.list("s");
             m.openPositionsShort.values("s").slTargetPrice = 3;
             m.entryVolatilitySmart.set("k", 0.4);
             m.optionTakeProfitDeferred.insert("k");
             m.totalProfit = 12;
             m.totalFees = 1;
             m.wins = 3;
             m.losses = 2;
             m.totalTrades = 5;
             m.candlesRead = 99;
             m.totalDelta = 0.5;
             m.averageDelta = 0.01;
             m.positionSize = 32;
             m.capitalPerTrade = 1600;
             m.lastTradedTime = 1.7e9;
             m.tradeDateLedger = std::make_shared<quillex::engine::TradeDateLedger>();
             m.lastSnapshot = "text";
             m.bullishTrades = 4;
             m.bearishTrades = 1;
             m.maxProfit = 40;
             m.maxLoss = -10;
             m.capital = 900;
             m.tradeTimestamps = {1.7e9};
             m.resetForBacktest();
         },
         [](TradeManager& m) {
             EXPECT_TRUE(m.isBacktestMode);
             // records() is the dictionary behind the list of open keys, so this also rules out
             // leftover levels of "k" and "s". dropUnusablePositions() differs here: it leaves
             // such entries in place.
             EXPECT_TRUE(m.openPositions.records().empty());
             EXPECT_TRUE(m.openPositionsShort.records().empty());
             EXPECT_EQ(m.totalProfit, 0);
             EXPECT_EQ(m.totalFees, 0);
             EXPECT_EQ(m.wins, 0);
             EXPECT_EQ(m.losses, 0);
             EXPECT_EQ(m.totalTrades, 0);
             EXPECT_EQ(m.candlesRead, 0);
             EXPECT_EQ(m.totalDelta, 0);
             EXPECT_EQ(m.averageDelta, 0);
             EXPECT_EQ(m.positionSize, 0);
             EXPECT_EQ(m.capitalPerTrade, 0);
             EXPECT_EQ(m.lastTradedTime, std::nullopt);
             // The reset lets go of the ledger, so a replay has to attach its own after the reset,
             // not before.
             EXPECT_FALSE(m.tradeDateLedger);
             EXPECT_EQ(m.lastSnapshot, "");
             // The values from here to the deferral mark survive a reset, even the volatility and
             // deferral kept under "k", whose position is gone. Code that starts a replay can't
             // count on them being zero or empty.
             EXPECT_EQ(m.bullishTrades, 4);
             EXPECT_EQ(m.bearishTrades, 1);
             EXPECT_EQ(m.maxProfit, 40);
             EXPECT_EQ(m.maxLoss, -10);
             EXPECT_EQ(m.capital, 900);
             EXPECT_EQ(m.tradeTimestamps.size(), 1u);
             EXPECT_EQ(m.entryVolatilitySmart.value("k"), 0.4);
             EXPECT_TRUE(m.optionTakeProfitDeferred.contains("k"));
             // The count follows the reset without a positionsChanged() call from the test.
             EXPECT_EQ(m.card().openPositionCount(), 0);
         }},
        {"entry 50 × 32 deploys 1,600 without option hold",
         {},
         [](EngineHarness&, TradeManager& m) { openLong(m, "k", 50, 32); },
         [](TradeManager& m) {
             EXPECT_DOUBLE_EQ(m.deployedNotional(), 1600);
             EXPECT_DOUBLE_EQ(m.card().deployedTotal(), 1600);
         }},
        {"entry 50 × 32 deploys 320 with a 3-month option (factor 5)",
         [](TradingSettingsSnapshot& s) {
             s.holdUntilProfit = true;
             s.holdExpiryMonths = 3;
         },
         [](EngineHarness&, TradeManager& m) { openLong(m, "k", 50, 32); },
         [](TradeManager& m) {
             // The stock is worth 50 × 32 = 1,600; divided by the factor 5 that is a premium of
             // 320.
             EXPECT_DOUBLE_EQ(m.deployedNotional(), 320);
             EXPECT_DOUBLE_EQ(m.card().deployedTotal(), 320);
         }},
        {"a missing quantity falls back to floor(1,600 / 40) = 40 shares",
         {},
         [](EngineHarness&, TradeManager& m) { openLong(m, "k", 40, std::nullopt); },
         [](TradeManager& m) {
             // With no stored quantity, the number of shares comes from the trade size and the
             // price passed in, rounded down. The deployed amount is then 40 × 40 = 1,600.
             EXPECT_DOUBLE_EQ(m.positionQuantity("k", true, 40), 40);
             EXPECT_DOUBLE_EQ(m.deployedNotional(), 1600);
             // A price of 0 gives no shares instead of dividing by zero.
             EXPECT_DOUBLE_EQ(m.positionQuantity("k", true, 0), 0);
             EXPECT_DOUBLE_EQ(m.positionQuantity("k", false, 40), 40);  // short side: fallback
         }},
        {"dropping a, b, c where b has no entry price leaves a, c",
         {},
         [](EngineHarness&, TradeManager& m) {
             openLong(m, "a", 10, 5);
             // "b" is listed and has a stop, but it has no entry price to value it by.
             m.openPositions.list("b");
             m.openPositions.values("b").slTargetPrice = 9;
             openLong(m, "c", 12, 5);
             m.dropUnusablePositions();
         },
         [](TradeManager& m) {
             // Dropping takes the key off the list and keeps the order of the others.
             EXPECT_EQ(m.openPositions.listedKeys(), (std::vector<std::string>{"a", "c"}));
             // The dictionary entries of a dropped key stay.
             ASSERT_NE(m.openPositions.find("b"), nullptr);
             EXPECT_EQ(m.openPositions.find("b")->slTargetPrice, 9);
             EXPECT_EQ(m.card().openPositionCount(), 2);
         }},
        {"a replay's book is not dropped from",
         {},
         [](EngineHarness&, TradeManager& m) {
             // resetForBacktest() turns isBacktestMode on, and in that mode a listed key without
             // an entry price is left alone.
             m.resetForBacktest();
             m.openPositions.list("b");
             m.positionsChanged();
             m.dropUnusablePositions();
         },
         [](TradeManager& m) {
             EXPECT_EQ(m.openPositions.listedKeys(), (std::vector<std::string>{"b"}));
         }},
        {"the snapshot key",
         [](TradingSettingsSnapshot& s) { s.enabledPatterns = {101}; },
         {},
         [](TradeManager& m) { EXPECT_EQ(m.snapshotKey(), "patternBot_snapshot_MSFT_1h_101"); }},
        {"the snapshot key of a live gateway, read at the next reset",
         [](TradingSettingsSnapshot& s) { s.enabledPatterns = {101}; },
         [](EngineHarness& h, TradeManager& m) {
             // The port alone does not change the key: it still reads as before on the next line,
             // and the _live ending appears after the reset.
             h.defaults.set("ibkr_gatewayPort", 4001);
             EXPECT_EQ(m.snapshotKey(), "patternBot_snapshot_MSFT_1h_101");
             m.resetForBacktest();
         },
         [](TradeManager& m) {
             EXPECT_EQ(m.snapshotKey(), "patternBot_snapshot_MSFT_1h_101_live");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        auto s = plainSettings();
        if (c.settings) c.settings(s);
        // The case name picks the market: a name containing "snapshot" gets MSFT on 1h, which the
        // expected keys spell out, and the others get AAPL on 15m. Renaming a case can therefore
        // change what it tests.
        const bool msft = std::string(c.name).find("snapshot") != std::string::npos;
        const auto card = h.makeCard(s, msft ? "MSFT" : "AAPL", msft ? "1h" : "15m");
        TradeManager& m = *card->tradeManagers().front();
        if (c.act) c.act(h, m);
        c.check(m);
    }
}

// The key is built from symbol, candle size and the pattern's raw value, and has no _live ending
// when the test sets no port.
TEST(PatternEngines, SnapshotKeyOfTheSevenManager) {
    EngineHarness h;
    const auto card = h.makeCard(plainSettings());
    EXPECT_EQ(card->tradeManagers().front()->snapshotKey(), "patternBot_snapshot_AAPL_15m_7");
}

}  // namespace
