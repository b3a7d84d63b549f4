// The openings and closings a pattern engine records for the portfolio passes: pass-1 capture
// (collector, then archive), the capital tracker of a single-card replay, and nothing else.
#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace {

using quillex::capital::TimedEvent;
using quillex::engine::BotStarter;
using quillex::engine::TradeManager;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::openLong;
using quillex::engine::testing::ScopedFlag;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

constexpr double kOpen = 1'704'205'800;
constexpr double kClose = kOpen + 3600;
// The last part is kOpen in whole seconds and the 7 is the enabled pattern. The option-hold test
// looks its position up by this id without having passed it to the opening, so id, symbol, pattern
// and kOpen must change together.
constexpr const char* kId = "sim_AAPL_5m_7_1704205800";

// A tenor of 0 turns hold-until-profit off; another value turns it on with that many months.
// Pattern 7 is the one enabled, so tradeManagers()[0] is the manager under test.
TradingSettingsSnapshot bookkeepingSettings(bool capitalLimit, std::int64_t tenor) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = tenor != 0;
    s.holdExpiryMonths = tenor;
    s.tradeNotionalUSD = 2000;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = capitalLimit;
    s.capitalLimitUSD = 1'000'000;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.enabledPatterns = {7};
    return s;
}

TEST(CapitalBookkeeping, WhereOpeningsAndClosingsGo) {
    // Capture takes precedence over the tracker: the first row has the limit on, yet its tracker
    // column is 0. Outside capture the tracker needs the limit, a card id and a non-zero notional
    // together. In capture a missing card id does no harm, since the event still carries
    // "AAPL_5m", the symbol and timeframe.
    const struct {
        const char* name;
        bool capture;
        bool capitalLimit;
        std::optional<std::string> cardId;
        double notional;
        bool backtestMode;
        std::size_t events;       // in the collector
        std::size_t records;      // in the archive
        double trackedWhileOpen;  // tracker notional between opening and closing
        const char* eventCardId;  // of the captured events
    } cases[] = {
        {"capture", true, true, "AAPL_5m", 2000, true, 2, 1, 0, "AAPL_5m"},
        {"capture without card id", true, false, std::nullopt, 2000, true, 2, 1, 0, "AAPL_5m"},
        {"limit on, single card", false, true, "AAPL_5m", 2000, true, 0, 0, 2000, ""},
        {"limit off", false, false, "AAPL_5m", 2000, true, 0, 0, 0, ""},
        {"limit on, no card id", false, true, std::nullopt, 2000, true, 0, 0, 0, ""},
        {"zero notional", true, true, "AAPL_5m", 0, true, 0, 0, 0, ""},
        {"zero notional, limit on", false, true, "AAPL_5m", 0, true, 0, 0, 0, ""},
        {"not a replay", true, true, "AAPL_5m", 2000, false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        ScopedFlag capture(platform::pass1CaptureActive, c.capture);
        const auto card = h.makeCard(bookkeepingSettings(c.capitalLimit, 0), "AAPL", "5m");
        TradeManager& m = *card->tradeManagers()[0];
        m.resetForBacktest();
        // Set after resetForBacktest, which leaves replay mode on: the option-hold test below
        // records without touching this flag. A reset placed later could undo the "not a replay"
        // row.
        m.isBacktestMode = c.backtestMode;
        m.backtestCardId = c.cardId;
        card->bindReplayStores();
        m.recordBacktestOpenCapital(kId, kOpen, "long", c.notional);
        // Asked on behalf of another card, so that AAPL's notional counts, and one second after
        // the opening, while the position is still open.
        const double midway = h.tracker.otherCardsOpenNotional(kOpen + 1, "MSFT_5m");
        m.recordBacktestCloseCapital(kId, kClose, c.notional);

        EXPECT_DOUBLE_EQ(midway, c.trackedWhileOpen);
        // A closing counts from its own timestamp: at exactly kClose the 2,000 of the "limit on,
        // single card" row is already released.
        EXPECT_EQ(h.tracker.otherCardsOpenNotional(kClose, "MSFT_5m"), 0);
        const auto events = h.collector.events().toVector();
        const auto records = h.archive.trades().toVector();
        ASSERT_EQ(events.size(), c.events);
        ASSERT_EQ(records.size(), c.records);
        // The rows that expect events all have a notional of 2,000, which is why the literal can
        // stand in the checks below.
        if (c.events) {
            EXPECT_EQ(events[0], (TimedEvent{TimedEvent::Kind::open, kId, c.eventCardId, "AAPL",
                                             "5m", 7, "long", kOpen, 2000}));
            EXPECT_EQ(events[1], TimedEvent::closing(kId, c.eventCardId, kClose, 2000));
            EXPECT_EQ(records[0].bracketId, kId);
            EXPECT_EQ(records[0].cardId, c.eventCardId);
            EXPECT_EQ(records[0].notional, 2000);
            EXPECT_EQ(records[0].openTime, kOpen);
            EXPECT_EQ(records[0].side, "long");
            EXPECT_EQ(records[0].pattern, 7);
            EXPECT_FALSE(records[0].closeTime);  // completion closes the record
        }
    }
}

TEST(CapitalBookkeeping, AnOptionHoldEntryRecordsItsPremiumInCapture) {
    EngineHarness h;
    ScopedFlag capture(platform::pass1CaptureActive, true);
    const auto card = h.makeCard(bookkeepingSettings(true, 3), "AAPL", "5m");  // Ω = 5
    TradeManager& m = *card->tradeManagers()[0];
    m.resetForBacktest();
    m.backtestCardId = "AAPL_5m";
    card->bindReplayStores();
    // The opening time becomes the tail of the position's id, so it has to be set before the
    // opening for kId to find the position below.
    m.lastTradedTime = kOpen;
    ASSERT_TRUE(m.openSimulatedLong(100, 0.1, 0.1));  // 100 shares: 10,000 of stock
    EXPECT_DOUBLE_EQ(m.capitalPerTrade, 10000);
    // The premium is the stock value divided by Ω: 100 shares × 100 / 5 = 2,000. The closing has
    // to release this amount, the one the opening recorded, and not the 10,000 of stock.
    const double deployed = m.deployedCapitalOfPosition(kId, true);
    EXPECT_DOUBLE_EQ(deployed, 2000);
    m.recordBacktestCloseCapital(kId, kClose, deployed);
    const auto events = h.collector.events().toVector();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].notional, 2000);
    EXPECT_DOUBLE_EQ(events[1].notional, 2000);
    EXPECT_DOUBLE_EQ(h.archive.trades().toVector().at(0).notional, 2000);
    EXPECT_EQ(h.tracker.otherCardsOpenNotional(kOpen + 1, "MSFT_5m"), 0);
}

TEST(CapitalBookkeeping, DeployedCapitalOfAPosition) {
    EngineHarness h;
    const auto card = h.makeCard(bookkeepingSettings(false, 6), "AAPL", "5m");  // Ω = 3.5
    TradeManager& m = *card->tradeManagers()[0];
    openLong(m, "held", 100, 35);
    openLong(m, "no quantity", 100, std::nullopt);  // the notional in force: 2,000 × 3.5 / 100
    m.openPositionsShort.values("short").entryPrice = std::optional<double>(50.0);
    m.openPositionsShort.values("short").quantity = 7.0;
    m.openPositions.values("price absent").entryPrice = std::optional<double>();
    // Entry price × quantity / Ω: 100 × 35 / 3.5 = 1,000 here, 100 × 70 / 3.5 = 2,000 for the
    // filled-in quantity, and 50 × 7 / 3.5 = 100 for the short.
    EXPECT_DOUBLE_EQ(m.deployedCapitalOfPosition("held", true), 1000);
    EXPECT_DOUBLE_EQ(m.deployedCapitalOfPosition("no quantity", true), 2000);
    EXPECT_DOUBLE_EQ(m.deployedCapitalOfPosition("short", false), 100);
    // The flag picks the side to search, so a short's id finds nothing among the longs. An entry
    // without a price and an unknown id give 0 as well, not an error.
    EXPECT_EQ(m.deployedCapitalOfPosition("short", true), 0);
    EXPECT_EQ(m.deployedCapitalOfPosition("price absent", true), 0);
    EXPECT_EQ(m.deployedCapitalOfPosition("unknown", true), 0);
}

}  // namespace
