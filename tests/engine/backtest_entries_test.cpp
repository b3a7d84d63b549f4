// Backtest entries: sizing in whole shares (split-aware), the skip line, bracket levels, the
// position id and registry key, the entry fee and the capital records of the opening.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineHarness.h"

namespace {

using quillex::capital::BacktestPositionRegistry;
using quillex::engine::BotStarter;
using quillex::engine::TradeManager;
using quillex::engine::testing::ConsoleCapture;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::ScopedFlag;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

constexpr double kT = 1'704'205'800;  // 2024-01-02 14:30 UTC
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Switches off scale-in, the capital limit, the card bankroll and compounding, so that an entry's
// size follows from the notional, the price and the split factor; a test turns back on what it
// needs. Pattern 7 is the one enabled, which is why a 7 appears in the ids and registry keys
// below.
TradingSettingsSnapshot entrySettings(std::int64_t notional) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.holdExpiryMonths = 0;
    s.tradeNotionalUSD = notional;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = false;
    s.perCardBankrollEnabled = false;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.maxOpenPositionsPerCard = 5;
    // enterLong and enterShort multiply these bases by the pattern's average delta to get the
    // bracket distances; openSimulatedLong and openSimulatedShort are given the distances as
    // fractions instead.
    s.longTakeProfitBase = 13;
    s.longStopLossBase = 13;
    s.shortTakeProfitBase = 13;
    s.shortStopLossBase = 13;
    s.enabledPatterns = {7};
    return s;
}

class BacktestEntries : public ::testing::Test {
protected:
    EngineHarness h;
    std::unique_ptr<BotStarter> card;

    // Builds a new card in place of the last one, so a manager reference from an earlier call
    // dangles after the next. The harness stays for the whole test, and with it the position
    // registry, the capital tracker and the split factors.
    TradeManager& manager(const TradingSettingsSnapshot& s, std::string symbol = "AAPL",
                          std::string granularity = "5m") {
        card = h.makeCard(s, std::move(symbol), std::move(granularity));
        TradeManager& m = *card->tradeManagers()[0];
        m.resetForBacktest();
        // Stands for the candle time of the entry, which ends up in the position id, the registry
        // key and the trade timestamps.
        m.lastTradedTime = kT;
        return m;
    }
    // Looks under kT, so a position opened at another time is not found here.
    std::optional<BacktestPositionRegistry::Entry> registryEntry(const TradeManager& m,
                                                                 bool isLong) {
        return h.positionRegistry.entry(quillex::capital::positionRegistryKey(
            m.assetSymbol, m.granularity, m.pattern, isLong, kT));
    }
};

TEST_F(BacktestEntries, SkipsWhenNotOneShareFits) {
    // An entry is skipped when not one whole share fits. A $400 notional buys about 0.65 of a
    // share at $612.40. In the split case 150 / 100 would seem to allow one share, but the real
    // price was 100 × 2 = $200, and that is what the notional has to cover. A price of NaN or zero
    // yields no usable share count and is refused with the same line.
    const struct {
        const char* name;
        std::int64_t notional;
        double price;
        double splitFactor;
        const char* line;
    } cases[] = {
        {"too dear", 400, 612.40, 1,
         "⚠️ Skip long NVDA: 1 share at $612.40 exceeds $400 notional\n"},
        {"real price before a split", 150, 100, 2,
         "⚠️ Skip long NVDA: 1 share at $100.00 (real $200.00 before later splits) exceeds "
         "$150 "
         "notional\n"},
        {"price not a number", 400, kNaN, 1,
         "⚠️ Skip long NVDA: 1 share at $nan exceeds $400 notional\n"},
        {"price zero", 400, 0, 1,
         "⚠️ Skip long NVDA: 1 share at $0.00 exceeds $400 notional\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.splitFactors["NVDA"] = c.splitFactor;
        TradeManager& m = manager(entrySettings(c.notional), "NVDA");
        // Starts after the card is built, so that output from its set-up stays out of the exact
        // comparison.
        ConsoleCapture console;
        EXPECT_FALSE(m.openSimulatedLong(c.price, 0.1, 0.1));
        EXPECT_EQ(console.take(), c.line);
        // A refused entry must leave no trace: no position, fee, timestamp or registry entry, and
        // the capital still at its starting 888.
        EXPECT_TRUE(m.openPositions.records().empty());
        EXPECT_EQ(m.capital, 888);
        EXPECT_EQ(m.totalFees, 0);
        EXPECT_TRUE(m.tradeTimestamps.empty());
        EXPECT_EQ(m.bullishTrades, 0);
        EXPECT_EQ(card->openPositionCount(), 0);
        EXPECT_EQ(card->lastCardEntryAt(), std::nullopt);
        EXPECT_FALSE(registryEntry(m, true));
    }
}

TEST_F(BacktestEntries, SkipLineWritesAnAmountThatIsNotANumberAsText) {
    TradeManager& m = manager(entrySettings(400), "NVDA");
    const struct {
        double amount;
        const char* tail;
    } cases[] = {{kNaN, "exceeds $nan notional\n"},
                 {std::numeric_limits<double>::infinity(), "exceeds $inf notional\n"},
                 {399.99, "exceeds $399 notional\n"}};
    // The amount is cut to whole dollars, not rounded: 399.99 prints as $399.
    for (const auto& c : cases) {
        ConsoleCapture console;
        m.logEntrySkip("short", kT, 612.4, c.amount);
        EXPECT_EQ(console.take(),
                  std::string("⚠️ Skip short NVDA: 1 share at $612.40 ") + c.tail);
    }
}

TEST_F(BacktestEntries, SizesInWholeSharesBeforeLaterSplitsAndWithScaleIn) {
    // Shares are counted at the real price and then converted to split-adjusted ones. Plain:
    // floor(1000 / 30) = 33. Factor 2: the real price is 200, so 5 real shares, held as 5 × 2 =
    // 10. Factor 0.5: the real price is 50, so 20 real shares, held as 10. Scale-in compounds per
    // open position: 1000 × 1.1 × 1.1 = 1210.
    const struct {
        const char* name;
        std::int64_t notional;
        std::int64_t scaleInStep;
        std::int64_t openCount;
        double splitFactor;
        double price;
        double shares;
    } cases[] = {
        {"plain", 1000, 0, 0, 1, 30, 33},
        {"2-for-1 split later: 5 real shares", 1000, 0, 0, 2, 100, 10},
        {"reverse split later", 1000, 0, 0, 0.5, 100, 10},
        {"two open, step 10: 1.21 ×", 1000, 10, 2, 1, 1, 1210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.splitFactors["AAPL"] = c.splitFactor;
        auto s = entrySettings(c.notional);
        s.scaleInStepPercent = c.scaleInStep;
        TradeManager& m = manager(s);
        // Reports the open count directly, so the scale-in case needs no earlier positions on the
        // card.
        m.backtestCardOpenCount = [n = c.openCount] { return n; };
        ASSERT_TRUE(m.openSimulatedLong(c.price, 0.1, 0.1));
        EXPECT_DOUBLE_EQ(m.positionSize, c.shares);
        // The capital of the trade is what the whole shares cost, not the notional: 33 × 30 = 990
        // in the plain case.
        EXPECT_DOUBLE_EQ(m.capitalPerTrade, c.price * c.shares);
        const auto* r = m.openPositions.find(m.simulatedPositionId(kT));
        ASSERT_NE(r, nullptr);
        EXPECT_DOUBLE_EQ(*r->quantity, c.shares);
    }
}

TEST_F(BacktestEntries, BracketLevelsOfBothSides) {
    // The distances are fractions of the entry price of 200: a long takes profit at 200 × 1.05 =
    // 210 and stops at 200 × 0.92 = 184, and a short mirrors this with 190 and 216. Holding until
    // profit keeps the target but sets the stop level to 0.
    const struct {
        const char* name;
        bool isLong;
        bool holdUntilProfit;
        double tp, sl;
    } cases[] = {
        {"long", true, false, 210, 184},
        {"short", false, false, 190, 216},
        {"long, hold until profit", true, true, 210, 0},
        {"short, hold until profit", false, true, 190, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = entrySettings(1000);
        s.holdUntilProfit = c.holdUntilProfit;
        TradeManager& m = manager(s);
        const bool opened =
            c.isLong ? m.openSimulatedLong(200, 0.05, 0.08) : m.openSimulatedShort(200, 0.05, 0.08);
        ASSERT_TRUE(opened);
        const auto& book = c.isLong ? m.openPositions : m.openPositionsShort;
        const auto& other = c.isLong ? m.openPositionsShort : m.openPositions;
        ASSERT_EQ(book.listedKeys(), std::vector<std::string>{"sim_AAPL_5m_7_1704205800"});
        EXPECT_TRUE(other.records().empty());
        const auto& r = *book.find("sim_AAPL_5m_7_1704205800");
        EXPECT_DOUBLE_EQ(*r.tpTargetPrice, c.tp);
        EXPECT_DOUBLE_EQ(*r.slTargetPrice, c.sl);
        // The first star reaches the optional stored in the field, the second the number inside
        // it.
        EXPECT_EQ(**r.entryPrice, 200);
        EXPECT_EQ(**r.entryTimestamp, kT);
        EXPECT_EQ(c.isLong ? m.bullishTrades : m.bearishTrades, 1);
        EXPECT_EQ(card->openPositionCount(), 1);
        EXPECT_EQ(card->lastCardEntryAt(), kT);
        // 1000 / 200 gives 5 shares worth exactly 1000. Without an option expiry the stock
        // exposure and the capital tied up are the same, hence the repeated 1000.
        EXPECT_EQ(registryEntry(m, c.isLong), (BacktestPositionRegistry::Entry{200, 1000, 1000}));
    }
}

TEST_F(BacktestEntries, EnterUsesThePatternsAverageDeltaAndOpensOnlyInBacktestMode) {
    TradeManager& m = manager(entrySettings(1000));
    m.tradingLogicBull.averageDeltaOfPatternBull = 0.01;  // 13 × 0.01 = 0.13
    m.tradingLogicBear.averageDeltaOfPatternBear = 0.02;  // 13 × 0.02 = 0.26
    EXPECT_TRUE(m.enterLong(100));
    EXPECT_DOUBLE_EQ(*m.openPositions.records()[0].tpTargetPrice, 113);
    EXPECT_DOUBLE_EQ(*m.openPositions.records()[0].slTargetPrice, 87);
    // Moves on by one five-minute candle, so the short has an entry time of its own.
    m.lastTradedTime = kT + 300;
    EXPECT_TRUE(m.enterShort(100));
    EXPECT_DOUBLE_EQ(*m.openPositionsShort.records()[0].tpTargetPrice, 74);
    EXPECT_DOUBLE_EQ(*m.openPositionsShort.records()[0].slTargetPrice, 126);

    // Outside backtest mode enterLong goes to an order executor instead of the simulated book. The
    // harness provides none, so the entry fails with a message and the long opened earlier stays
    // the one listed position.
    m.isBacktestMode = false;
    m.lastTradedTime = kT + 600;
    ConsoleCapture console;
    EXPECT_FALSE(m.enterLong(100));
    EXPECT_NE(console.take().find("❌ No order executor configured — cannot place bracket"),
              std::string::npos);
    EXPECT_EQ(m.openPositions.listedCount(), 1u);
}

TEST_F(BacktestEntries, EntryFeeComesOffCapitalAndProfit) {
    TradeManager& m = manager(entrySettings(10000));
    ASSERT_TRUE(m.openSimulatedLong(100, 0.1, 0.1));
    EXPECT_DOUBLE_EQ(m.capitalPerTrade, 10000);
    EXPECT_DOUBLE_EQ(m.totalFees, 2);
    // The full cost of 10,000 and the fee of 2 leave the capital, which may go below zero here
    // because the capital limit is off. Profit is down by the fee alone, as the shares are still
    // held.
    EXPECT_DOUBLE_EQ(m.capital, 888 - 10002);
    EXPECT_DOUBLE_EQ(m.totalProfit, -2);
    EXPECT_EQ(m.tradeTimestamps, std::vector<double>{kT});
}

TEST_F(BacktestEntries, IdsAndRegistryKeys) {
    const struct {
        // Without a card id the symbol and granularity take its place in the position id, so an id
        // of "AAPL_5m" gives the same result. A different card id, such as one with a job prefix,
        // keeps positions of the same symbol, pattern and time apart.
        std::optional<std::string> cardId;
        const char* id;
    } cases[] = {{std::nullopt, "sim_AAPL_5m_7_1704205800"},
                 {"AAPL_5m", "sim_AAPL_5m_7_1704205800"},
                 {"job_AAPL_5m", "sim_job_AAPL_5m_7_1704205800"}};
    for (const auto& c : cases) {
        TradeManager& m = manager(entrySettings(1000), "aapl");
        m.backtestCardId = c.cardId;
        m.assetSymbol = "AAPL";
        // The fraction of a second is dropped: kT + 0.9 still ends in 800, where rounding would
        // give 801.
        EXPECT_EQ(m.simulatedPositionId(kT + 0.9), c.id);
    }
    EXPECT_EQ(quillex::capital::positionRegistryKey("aapl", "5m", quillex::signals::Pattern::seven,
                                                    true, kT),
              "AAPL|5m|7|long|1704205800");
    // The entry without a candle time takes the clock's.
    TradeManager& m = manager(entrySettings(1000));
    m.lastTradedTime.reset();
    h.clock.setNow(platform::WallTime(std::chrono::seconds(1'704'300'000)));
    ASSERT_TRUE(m.openSimulatedLong(100, 0.1, 0.1));
    EXPECT_EQ(m.openPositions.listedKeys(), std::vector<std::string>{"sim_AAPL_5m_7_1704300000"});
}

TEST_F(BacktestEntries, OptionHoldRecordsThePremiumAndTheExposure) {
    auto s = entrySettings(1600);
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 6;  // Ω = 3.5
    // The limit is on but far above the 1,600 needed, so it does not block the entry.
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 1'000'000;
    TradeManager& m = manager(s);
    m.backtestCardId = "AAPL_5m";
    ASSERT_TRUE(m.openSimulatedLong(100, 0.1, 0.1));
    EXPECT_DOUBLE_EQ(m.positionSize, 56);  // floor(5,600 / 100)
    // The notional is the premium, and Ω turns it into stock exposure: 1,600 × 3.5 = 5,600. The
    // registry entry holds the price, then the exposure, then the premium.
    EXPECT_EQ(registryEntry(m, true), (BacktestPositionRegistry::Entry{100, 5600, 1600}));
    // Asks on behalf of a different card, so the position of AAPL_5m counts among the others.
    // Capital in use is measured by the premium of 1,600, not by the 5,600 of exposure.
    EXPECT_DOUBLE_EQ(h.tracker.otherCardsOpenNotional(kT, "MSFT_5m"), 1600);
    EXPECT_DOUBLE_EQ(m.deployedCapitalOfPosition("sim_AAPL_5m_7_1704205800", true), 1600);
    // The volatility the option is priced with is fixed at entry.
    EXPECT_EQ(m.entryVolatilitySmart.value("sim_AAPL_5m_7_1704205800"), 0.72);
}

TEST_F(BacktestEntries, ASkippedEntryGivesTheBankrollItsPremiumBack) {
    auto s = entrySettings(400);
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 3;  // Ω = 5: 2,000 of stock
    s.perCardBankrollEnabled = true;
    s.perCardBankrollUSD = 1000;
    TradeManager& m = manager(s, "NVDA");
    ASSERT_TRUE(card->isBankrollActive());
    // The gate is not a plain query: when it lets the entry through it also takes the premium,
    // 1000 − 400 = 600. It has to be called before the opening, as here.
    EXPECT_FALSE(m.isBlockedByCardBankroll(kT, "long"));
    EXPECT_EQ(card->cardBankrollCash, 600.0);
    // The premium controls 400 × 5 = 2,000 of stock, less than one share at 3,000, so the entry is
    // skipped and the 400 goes back.
    EXPECT_FALSE(m.openSimulatedLong(3000, 0.1, 0.1));
    EXPECT_EQ(card->cardBankrollCash, 1000.0);
    // An opening keeps what the gate took.
    EXPECT_FALSE(m.isBlockedByCardBankroll(kT, "long"));
    // At 500 the 2,000 of stock buys 4 shares, so the position opens. The cash stays at 600:
    // opening does not charge the premium a second time.
    EXPECT_TRUE(m.openSimulatedLong(500, 0.1, 0.1));
    EXPECT_EQ(card->cardBankrollCash, 600.0);
}

}  // namespace
