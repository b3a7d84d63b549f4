// Settling a closing: share and option-hold results, totals, counters, the pass-1 archive,
// the ledger row and its activity event.
#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "engine/OptionPricing.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::OptionKind;
using quillex::engine::TradeDateLedger;
using quillex::engine::TradeManager;
using quillex::engine::zeroRateOptionPrice;
using quillex::engine::testing::ConsoleCapture;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::ScopedFlag;
using quillex::session::TradeActivityEvent;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

constexpr double kOpen = 1'704'205'800;
constexpr double kDay = 86400;
// The six-month tenor as a fraction of a year, 182 of 365 days. The option cases that expire close
// at day 182 to match it.
constexpr double kSixMonths = 182.0 / 365.0;

// A tenor of 0 gives plain share trades; any other value turns on the option hold for that many
// months. Cap, scale-in and compounding are off, so that results depend on prices and fees alone.
TradingSettingsSnapshot closeSettings(std::int64_t tenor, std::int64_t notional = 1000) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = tenor != 0;
    s.holdExpiryMonths = tenor;
    s.tradeNotionalUSD = notional;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = false;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.enabledPatterns = {7};
    return s;
}

class TradeCompletion : public ::testing::Test {
protected:
    EngineHarness h;
    std::unique_ptr<BotStarter> card;

    // Each call replaces the card, which gives a case fresh counters but ends the managers of the
    // previous card, so keep no reference across calls. The harness stays the same, and its
    // archive and events therefore add up within a test. Passing false for ledger leaves the
    // manager without one.
    TradeManager& manager(const TradingSettingsSnapshot& s, bool ledger = true) {
        card = h.makeCard(s, "AAPL", "5m");
        TradeManager& m = *card->tradeManagers()[0];
        m.resetForBacktest();
        m.backtestCardId = "AAPL_5m";
        if (ledger) m.tradeDateLedger = std::make_shared<TradeDateLedger>();
        card->bindReplayStores();
        return m;
    }
    // The position as an entry leaves it, with the option volatility fixed at 0.5.
    static void hold(TradeManager& m, bool isLong, const std::string& id, double entry,
                     double quantity, std::optional<double> time = kOpen) {
        // Writes straight into the book and so books neither an entry fee nor a capital deduction.
        // That is why totals after a closing show only the closing's part, 99.80 where a full
        // round trip gives 99.60.
        auto& book = isLong ? m.openPositions : m.openPositionsShort;
        book.list(id);
        auto& r = book.values(id);
        r.entryPrice = std::optional<double>(entry);
        r.quantity = quantity;
        r.tpTargetPrice = entry * 1.1;
        r.slTargetPrice = entry * 0.9;
        if (time) r.entryTimestamp = std::optional<double>(*time);
        // The record was changed directly, so the manager has to be told before anything relies on
        // its position counts.
        m.positionsChanged();
        // A fixed volatility makes the entry premium computable in the tests, which price it with
        // the same 0.5.
        if (m.isOptionHoldActive()) m.entryVolatilitySmart.set(id, 0.5);
    }
};

TEST_F(TradeCompletion, ShareTradeSettlesAndItsResultCarriesBothFees) {
    ScopedFlag replay(platform::cardReplayActive, true);
    // The archive checks further down need the capture on; without it the test would have no
    // record to read.
    ScopedFlag capture(platform::pass1CaptureActive, true);
    TradeManager& m = manager(closeSettings(0));
    card->bindReplayStores();
    m.lastTradedTime = kOpen;
    ASSERT_TRUE(m.openSimulatedLong(100, 0.1, 0.1));  // 10 shares, entry fee 0.20
    const std::string id = "sim_AAPL_5m_7_1704205800";
    m.completeCloseTrade(id, true, kOpen + 600, true, false, 110, true);

    EXPECT_NEAR(m.totalFees, 0.4, 1e-12);
    EXPECT_NEAR(m.totalProfit, 99.6, 1e-9);  // −0.20 at entry, +99.80 at the close
    // The start capital of 888 pays 1,000 plus the 0.20 entry fee, then gets back the 1,000 and
    // the closing's 99.80, which leaves 987.60.
    EXPECT_NEAR(m.capital, 888 - 1000.2 + 1000 + 99.8, 1e-9);
    EXPECT_DOUBLE_EQ(m.totalVolumeTraded, 1000);
    EXPECT_EQ(m.totalTrades, 1);
    EXPECT_EQ(m.wins, 1);
    EXPECT_EQ(m.losses, 0);
    EXPECT_EQ(m.positionSize, 0);
    EXPECT_EQ(card->openPositionCount(), 0);
    EXPECT_FALSE(m.openPositions.isListed(id));
    const auto* r = m.openPositions.find(id);
    ASSERT_NE(r, nullptr);  // the exits clear the stop and the entry time themselves
    EXPECT_FALSE(r->entryPrice);
    EXPECT_FALSE(r->tpTargetPrice);
    EXPECT_FALSE(r->quantity);
    EXPECT_TRUE(r->slTargetPrice);
    EXPECT_TRUE(r->entryTimestamp);

    const auto records = h.archive.trades().toVector();
    ASSERT_EQ(records.size(), 1u);
    // The closing by itself brings 99.80. The record also takes off the 0.20 paid at entry, so it
    // holds the result of the whole trade.
    EXPECT_NEAR(*records[0].netProfit, 99.6, 1e-9);
    EXPECT_EQ(records[0].closeTime, kOpen + 600);
    // Share trades leave the win unset in the archive; option holds store it.
    EXPECT_EQ(records[0].isWin, std::nullopt);

    // The ledger row's event carries the trade's result after both fees, as the archive does.
    ASSERT_EQ(m.tradeDateLedger->dates.size(), 1u);
    const auto& row = m.tradeDateLedger->dates[0];
    EXPECT_FALSE(row.isOpeningTrade);
    EXPECT_EQ(row.time, kOpen + 600);
    EXPECT_EQ(row.entryTime, kOpen);
    EXPECT_EQ(row.side, "long");
    EXPECT_EQ(row.asset, "AAPL");
    EXPECT_TRUE(row.isWin);
    const auto events = h.backtestEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TradeActivityEvent::Kind::closed);
    EXPECT_NEAR(*events[0].profit, 99.6, 1e-9);
}

TEST_F(TradeCompletion, ShareResultsOfBothSides) {
    // The net column is the move less the exit fee, charged on the entry notional of 1,000: 0.02 %
    // for a maker, 0.06 % for a taker, so the taker loss is -100 - 0.60. The win column also takes
    // off the entry fee: in the last case 0.30 - 0.20 leaves 0.10 in the total, but minus another
    // 0.20 the trade is a loss.
    const struct {
        const char* name;
        bool isLong;
        bool maker;
        double entry, exit, quantity;
        double fee, net;
        bool win;
    } cases[] = {
        {"long gain", true, true, 100, 110, 10, 0.2, 99.8, true},
        {"long loss, taker", true, false, 100, 90, 10, 0.6, -100.6, false},
        {"short gain", false, true, 100, 90, 10, 0.2, 99.8, true},
        {"short loss", false, true, 100, 110, 10, 0.2, -100.2, false},
        // The move pays the exit fee but not the entry's 0.20 as well: a loss.
        {"long gain below both fees", true, true, 100, 100.03, 10, 0.2, 0.1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TradeManager& m = manager(closeSettings(0));
        hold(m, c.isLong, "P", c.entry, c.quantity);
        if (c.isLong)
            m.completeCloseTrade("P", c.maker, kOpen + 60, true, false, c.exit, true);
        else
            m.completeCloseShortTrade("P", c.maker, kOpen + 60, true, false, c.exit, true);
        EXPECT_NEAR(m.totalFees, c.fee, 1e-12);
        EXPECT_NEAR(m.totalProfit, c.net, 1e-9);
        EXPECT_EQ(m.wins, c.win ? 1 : 0);
        EXPECT_EQ(m.losses, c.win ? 0 : 1);
        EXPECT_EQ(m.tradeDateLedger->dates.at(0).side, c.isLong ? "long" : "short");
        EXPECT_TRUE(m.openPositions.records().empty() || !m.openPositions.isListed("P"));
        EXPECT_FALSE(m.openPositionsShort.isListed("P"));
    }
}

TEST_F(TradeCompletion, OptionHoldResults) {
    // Long: premium 35 × 100 / 3.5 = 1,000, p0 ≈ 14.01; short: premium 500, p0 ≈ 7.01.
    const double callAtEntry = zeroRateOptionPrice(OptionKind::call, 100, 100, 0.5, kSixMonths);
    // The premium buys premium / p0 units struck at the entry price. Closing pays their value less
    // 1 %, then takes off the premium and a fee of 1 % of it. At expiry about 71.4 units × 30 ×
    // 0.99 gives 2,120, less 1,010 is about +1,110. In these cases the win depends on expiry and
    // not on the sign: closings before expiry win, expired ones lose. The two take profits share
    // the exit of 110, and only the days held turn +392.4 into -131.5.
    const struct {
        const char* name;
        bool isLong;
        double entry;
        double exit;
        double days;
        bool expired;
        std::optional<double> entryTime;
        double net;
        double tolerance;
        bool win;
    } cases[] = {
        // Expiry values the intrinsic 30 a share: above the premium, and still a loss.
        {"expiry at intrinsic value", true, 100, 130, 182, true, kOpen,
         1000 / callAtEntry * 30 * 0.99 - 1010, 1e-9, false},
        {"take profit underwater is a win", true, 100, 110, 150, false, kOpen, -131.5, 0.1, true},
        {"take profit above water", true, 100, 110, 10, false, kOpen, 392.4, 0.1, true},
        {"short valued as a put", false, 50, 45, 0, false, kOpen, 162.4, 0.1, true},
        // No entry time: the full tenor is left, so nothing decayed.
        {"no entry time", true, 100, 100, 150, false, std::nullopt, -1000 * 0.01 * 2, 1e-9, true},
        {"expired worthless", true, 100, 90, 182, true, kOpen, -1010, 1e-9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TradeManager& m = manager(closeSettings(6));
        hold(m, c.isLong, "O", c.entry, 35, c.entryTime);
        // Planted so that the closing has something to clear; together with the volatility set by
        // hold, it must be gone once the position is settled.
        m.optionTakeProfitDeferred.insert("O");
        if (c.isLong)
            m.completeCloseTrade("O", true, kOpen + c.days * kDay, true, c.expired, c.exit, true);
        else
            m.completeCloseShortTrade("O", true, kOpen + c.days * kDay, true, c.expired, c.exit,
                                      true);
        EXPECT_NEAR(m.totalProfit, c.net, c.tolerance);
        EXPECT_EQ(m.wins, c.win ? 1 : 0);
        EXPECT_EQ(m.losses, c.win ? 0 : 1);
        EXPECT_TRUE(m.optionTakeProfitDeferred.empty());
        EXPECT_TRUE(m.entryVolatilitySmart.empty());
        // Capital moves by the share notional, entry × 35, and not by the premium. No deduction
        // was made when the position was set up, so the full 3,500 comes on top of 888 here when
        // the entry is 100.
        EXPECT_DOUBLE_EQ(m.capital, 888 + c.entry * 35 + m.totalProfit);
    }
}

TEST_F(TradeCompletion, OptionValueOfHalfADollarOrLessCarriesNoSpread) {
    TradeManager& m = manager(closeSettings(6));
    // 35 × 0.04 / 3.5 = 0.40, small enough to bring the exit value under the half-dollar limit.
    hold(m, true, "O", 0.04, 35);  // premium 0.40
    const double p0 = zeroRateOptionPrice(OptionKind::call, 0.04, 0.04, 0.5, kSixMonths);
    const double contracts = 0.4 / p0;
    // At expiry only the intrinsic value counts, so the exit price is set to the strike plus 0.45
    // / contracts, which makes the whole position worth 0.45. A spread of 1 % would take 0.0045
    // from it, far more than the tolerance allows.
    m.completeCloseTrade("O", true, kOpen + 182 * kDay, true, true, 0.04 + 0.45 / contracts, true);
    EXPECT_NEAR(m.totalProfit, 0.45 - 0.4 - 0.004, 1e-9);
    EXPECT_NEAR(m.totalFees, 0.004, 1e-12);
}

TEST_F(TradeCompletion, OptionHoldCaptureArchivesTheNetAndTheWin) {
    ScopedFlag capture(platform::pass1CaptureActive, true);
    TradeManager& m = manager(closeSettings(6));
    // hold fills only the book, so the opening is entered in the archive by hand. The closing
    // under the same id still leaves a single record.
    m.recordBacktestOpenCapital("O", kOpen, "long", 1000);
    hold(m, true, "O", 100, 35);
    m.completeCloseTrade("O", true, kOpen + 150 * kDay, true, false, 110, true);
    const auto records = h.archive.trades().toVector();
    ASSERT_EQ(records.size(), 1u);
    // After the entry fee too (0.02 % of the 3,500 notional), which `hold` did not book.
    EXPECT_NEAR(*records[0].netProfit, m.totalProfit - 0.7, 1e-9);
    // The same trade as the underwater take profit, about -131.5: the win is stored as such
    // because the sign of the net would say the opposite.
    EXPECT_EQ(records[0].isWin, true);
}

TEST_F(TradeCompletion, WhatChangesNothingAndWhatStillRuns) {
    {
        SCOPED_TRACE("no entry price");
        TradeManager& m = manager(closeSettings(0));
        m.openPositions.list("X");
        // X is listed but has no entry price, and Y is not known to the book at all. Both closings
        // take the same way out, with one console line each.
        m.openPositions.values("X").entryPrice = std::optional<double>();
        ConsoleCapture console;
        m.completeCloseTrade("X", true, kOpen, true, false, 110, true);
        m.completeCloseShortTrade("Y", true, kOpen, true, false, 110, true);
        EXPECT_EQ(console.take(),
                  "❌ completeCloseTrade skipped — no entry for X (Account Refresh / detached "
                  "settle needs parent avg from IBKR check)\n"
                  "❌ completeCloseShortTrade skipped — no entry for Y (Account Refresh / "
                  "detached settle needs parent avg from IBKR check)\n");
        // A skipped closing must leave the position listed, with counters, capital, ledger and
        // snapshot figures untouched.
        EXPECT_TRUE(m.openPositions.isListed("X"));
        EXPECT_EQ(m.totalTrades, 0);
        EXPECT_EQ(m.capital, 888);
        EXPECT_TRUE(m.tradeDateLedger->dates.empty());
        EXPECT_FALSE(m.snapshotFigures());
    }
    {
        SCOPED_TRACE("listed twice");
        TradeManager& m = manager(closeSettings(0));
        hold(m, true, "P", 100, 10);
        // The id now stands in the list twice. The closing has to remove both, or the card would
        // go on counting a position that is settled.
        m.openPositions.list("P");
        m.completeCloseTrade("P", true, kOpen, true, false, 110, true);
        EXPECT_FALSE(m.openPositions.isListed("P"));
        EXPECT_EQ(m.openPositions.listedCount(), 0u);
        EXPECT_EQ(card->openPositionCount(), 0);
    }
    {
        SCOPED_TRACE("no ledger");
        TradeManager& m = manager(closeSettings(0), false);
        // The harness is shared with the blocks above, whose closing has already produced an
        // event, so the count is compared with its earlier value and not with zero.
        const auto eventsBefore = h.backtestEvents().size();
        hold(m, true, "P", 100, 10);
        m.completeCloseTrade("P", true, kOpen, true, false, 110, true);
        EXPECT_NEAR(m.totalProfit, 99.8, 1e-9);
        EXPECT_EQ(m.totalTrades, 1);
        // Without a ledger the totals, the trade count and the snapshot figures are still kept;
        // only the activity event is missing.
        EXPECT_TRUE(m.snapshotFigures());
        EXPECT_EQ(h.backtestEvents().size(), eventsBefore);
    }
}

TEST_F(TradeCompletion, ExtremesFollowTheRunningTotalAndOutliveTheReset) {
    TradeManager& m = manager(closeSettings(0));
    hold(m, true, "A", 100, 10);
    m.completeCloseTrade("A", true, kOpen, true, false, 90, true);  // −100.20
    hold(m, true, "B", 100, 10);
    m.completeCloseTrade("B", true, kOpen, true, false, 130, true);  // +299.80
    // The extremes track the running total and not single trades: it falls to -100.20, then rises
    // to -100.20 + 299.80 = 199.60, so the second trade's own 299.80 does not appear.
    EXPECT_NEAR(m.maxLoss, -100.2, 1e-9);
    EXPECT_NEAR(m.maxProfit, 199.6, 1e-9);
    // The reset clears the total and the snapshot figures but keeps both extremes, so a manager
    // that is used again carries them into its next run.
    m.resetForBacktest();
    EXPECT_EQ(m.totalProfit, 0);
    EXPECT_NEAR(m.maxLoss, -100.2, 1e-9);
    EXPECT_NEAR(m.maxProfit, 199.6, 1e-9);
    EXPECT_FALSE(m.snapshotFigures());
}

}  // namespace
