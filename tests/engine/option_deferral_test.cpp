// The take profit of an option-hold position waits while the option is worth less than its
// premium and fees; the zero-rate option price it uses.
#include <gtest/gtest.h>

#include <QLocale>

#include "EngineHarness.h"
#include "engine/OptionPricing.h"

namespace {

using quillex::engine::OptionKind;
using quillex::engine::TradeManager;
using quillex::engine::zeroRateOptionPrice;
using quillex::engine::testing::ConsoleCapture;
using quillex::engine::testing::EngineHarness;
using quillex::settings::TradingSettingsSnapshot;

constexpr double kEntry = 1'704'205'800;
constexpr double kDay = 86400;
constexpr double kSixMonths = 182.0 / 365.0;

TradingSettingsSnapshot optionHold(std::int64_t tenor) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = tenor != 0;
    s.holdExpiryMonths = tenor;
    s.tradeNotionalUSD = 1000;
    s.enabledPatterns = {7};
    return s;
}

void holdLong(TradeManager& m, const std::string& id, double entry, double quantity) {
    m.openPositions.list(id);
    auto& r = m.openPositions.values(id);
    r.entryPrice = std::optional<double>(entry);
    r.quantity = quantity;
    r.entryTimestamp = std::optional<double>(kEntry);
    m.positionsChanged();
    m.entryVolatilitySmart.set(id, 0.5);
}

void holdShort(TradeManager& m, const std::string& id, double entry, double quantity) {
    m.openPositionsShort.list(id);
    auto& r = m.openPositionsShort.values(id);
    r.entryPrice = std::optional<double>(entry);
    r.quantity = quantity;
    r.entryTimestamp = std::optional<double>(kEntry);
    m.positionsChanged();
    m.entryVolatilitySmart.set(id, 0.5);
}

class OptionDeferral : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    EngineHarness h;
};

TEST(OptionPricing, AtTheMoneyAndAwayFromIt) {
    EXPECT_NEAR(zeroRateOptionPrice(OptionKind::call, 100, 100, 0.5, kSixMonths), 14.01, 0.01);
    EXPECT_NEAR(zeroRateOptionPrice(OptionKind::call, 110, 100, 0.5, 32 / 365.0), 12.43, 0.01);
    EXPECT_NEAR(zeroRateOptionPrice(OptionKind::call, 110, 100, 0.5, 172 / 365.0), 19.85, 0.01);
    EXPECT_NEAR(zeroRateOptionPrice(OptionKind::put, 50, 50, 0.5, kSixMonths), 7.01, 0.01);
    EXPECT_NEAR(zeroRateOptionPrice(OptionKind::put, 45, 50, 0.5, kSixMonths), 9.45, 0.01);
    // Put–call parity at a zero rate: C − P = S − K.
    EXPECT_NEAR(zeroRateOptionPrice(OptionKind::call, 120, 100, 0.3, 0.25) -
                    zeroRateOptionPrice(OptionKind::put, 120, 100, 0.3, 0.25),
                20, 1e-9);
}

TEST_F(OptionDeferral, ATakeProfitWaitsWhileTheOptionIsUnderwater) {
    const auto card = h.makeCard(optionHold(6));  // Ω = 3.5: premium 35 × 100 / 3.5 = 1,000
    TradeManager& m = *card->tradeManagers()[0];
    holdLong(m, "L", 100, 35);
    {
        // 150 days on, 32 left: the call is worth 12.43, V ≈ 887.3, Net ≈ −131.5.
        ConsoleCapture console;
        EXPECT_FALSE(m.optionTakeProfitAllowed("L", true, 110, kEntry + 150 * kDay));
        EXPECT_EQ(console.take(),
                  "⏳ TP hit but option underwater (-$131.54, 32d left) — holding L\n");
        EXPECT_TRUE(m.optionTakeProfitDeferred.contains("L"));
    }
    {
        // A second deferred candle writes nothing more.
        ConsoleCapture console;
        EXPECT_FALSE(m.optionTakeProfitAllowed("L", true, 110, kEntry + 151 * kDay));
        EXPECT_EQ(console.take(), "");
    }
    // 10 days on: 19.85, V ≈ 1,416.6, Net ≈ +392.4: the take profit fills.
    EXPECT_TRUE(m.optionTakeProfitAllowed("L", true, 110, kEntry + 10 * kDay));
    EXPECT_FALSE(m.optionTakeProfitDeferred.contains("L"));
    {
        // Deferred again after an allowed check: a new line.
        ConsoleCapture console;
        EXPECT_FALSE(m.optionTakeProfitAllowed("L", true, 110, kEntry + 150 * kDay));
        EXPECT_NE(console.take().find("holding L"), std::string::npos);
    }
}

TEST_F(OptionDeferral, AShortIsValuedAsAPut) {
    const auto card = h.makeCard(optionHold(6));
    TradeManager& m = *card->tradeManagers()[0];
    holdShort(m, "S", 50, 35);  // premium 500; p0 ≈ 7.01, pn ≈ 9.45, V ≈ 674.2, Net ≈ +162.4
    EXPECT_TRUE(m.optionTakeProfitAllowed("S", false, 45, kEntry));
    // The same price as a long would be a call far out of the money.
    holdLong(m, "L", 50, 35);
    EXPECT_FALSE(m.optionTakeProfitAllowed("L", true, 45, kEntry));
}

TEST_F(OptionDeferral, MissingDataNeverBlocks) {
    const struct {
        const char* name;
        std::int64_t tenor;
        bool listed;
        double entry;
        double quantity;
    } cases[] = {
        {"option-hold off", 0, true, 100, 35},
        {"no position", 6, false, 100, 35},
        {"entry price 0", 6, true, 0, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = h.makeCard(optionHold(c.tenor));
        TradeManager& m = *card->tradeManagers()[0];
        if (c.listed) holdLong(m, "L", c.entry, c.quantity);
        EXPECT_TRUE(m.optionTakeProfitAllowed("L", true, 1, kEntry + 150 * kDay));
        EXPECT_TRUE(m.optionTakeProfitDeferred.empty());
    }
}

TEST_F(OptionDeferral, AnOptionWorthHalfADollarOrLessSellsWithoutSpread) {
    // Premium 0.40 (entry fee 0.004); at expiry the call is worth its intrinsic value. A value
    // of 0.406 clears premium and entry fee only when no exit spread is charged.
    const auto card = h.makeCard(optionHold(6));
    TradeManager& m = *card->tradeManagers()[0];
    holdLong(m, "L", 0.04, 35);
    const double p0 = zeroRateOptionPrice(OptionKind::call, 0.04, 0.04, 0.5, kSixMonths);
    const double contracts = 0.4 / p0;
    EXPECT_TRUE(
        m.optionTakeProfitAllowed("L", true, 0.04 + 0.406 / contracts, kEntry + 200 * kDay));
    EXPECT_FALSE(
        m.optionTakeProfitAllowed("L", true, 0.04 + 0.403 / contracts, kEntry + 200 * kDay));
}

}  // namespace
