// The per-candle step of a pattern engine, its simulated exits, the end-of-data close-out and
// the valuation of open positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>

#include "EngineHarness.h"
#include "engine/OptionPricing.h"
#include "platform/LocalCalendar.h"
#include "signals/RollingVolatility.h"
#include "signals/RsiSeries.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::OptionKind;
using quillex::engine::TradeDateLedger;
using quillex::engine::TradeManager;
using quillex::engine::zeroRateOptionPrice;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::newYork;
using quillex::engine::testing::ScopedFlag;
using quillex::session::TradeActivityEvent;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::MinimumHold;
using quillex::settings::TradingSettingsSnapshot;
using quillex::signals::Candlestick;
using quillex::signals::IndicatorSnapshot;
using quillex::signals::Pattern;
namespace platform = quillex::platform;

// Tuesday 2 January 2024, 10:00 New York.
const double kStart = newYork(2024, 1, 2, 10, 0, -5);
// Wednesday 3 January 2024, 14:00 New York: the last candle of a window, inside the session.
const double kEnd = newYork(2024, 1, 3, 14, 0, -5);
constexpr double kDay = 86400;
// Matches the "5m" card the fixture makes, so 30 candles last 9,000 seconds.
constexpr double kFiveMinutes = 300;

// Optional filters, limits and exits are off, so a test switches on just the rule it is about.
// With zero offsets a long needs RSI under 25 and %K and %D under 15, a short RSI over 75 and both
// over 85. A notional of 1,000 at a price of 100 is 10 shares, the default quantity of hold().
TradingSettingsSnapshot stepSettings() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.holdExpiryMonths = 0;
    s.allowShorts = true;
    s.timeBasedExitEnabled = false;
    s.timeExitCandles = 30;
    s.tradeNotionalUSD = 1000;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = false;
    s.perCardBankrollEnabled = false;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    s.volumeFilterEnabled = false;
    s.tradingHoursEnabled = false;
    s.minimumHold = MinimumHold::off;
    s.minimumHoldAllowsTakeProfit = false;
    s.maxOpenPositionsPerCard = 1;
    s.rsiDownOffset = 0;
    s.rsiUpOffset = 0;
    s.stoDownOffset = 0;
    s.stoUpOffset = 0;
    s.enabledPatterns = {7};
    return s;
}

// n candles every five minutes, each one step of `step` dollars from the last close; a falling
// run ends oversold (RSI 0, %K 0), a rising one overbought.
std::vector<Candlestick> trend(std::size_t n, double step, double start = 100) {
    std::vector<Candlestick> out;
    double price = start;
    for (std::size_t i = 0; i < n; ++i) {
        const double next = price + step;
        // The candles have no wicks: high and low are the larger and smaller of open and close.
        // Times count back from kEnd, so the last candle falls at 14:00 whatever n is. With n =
        // 126 and a step of 0.1 from 100, it opens at 112.5 and closes at 112.6.
        out.push_back(Candlestick::make(price, std::max(price, next), std::min(price, next), next,
                                        kEnd - kFiveMinutes * double(n - 1 - i), 1000));
        price = next;
    }
    return out;
}

IndicatorSnapshot reading(double rsi, double k, double d) {
    return IndicatorSnapshot{rsi, k, d};
}

// Holds one replay-mode manager on a card, with a ledger and detection counters that outlive it.
// Each manager() call replaces the card, so a TradeManager reference from an earlier call must not
// be used again. The ledger and the counters carry on, so loops clear them where they check them.
class Step : public ::testing::Test {
protected:
    EngineHarness h;
    std::unique_ptr<BotStarter> card;
    std::shared_ptr<TradeDateLedger> ledger = std::make_shared<TradeDateLedger>();
    int longDetections = 0;
    int shortDetections = 0;

    // Passing std::nullopt for both sides leaves the engine's own pattern detection in place;
    // otherwise the seam answers for both sides, and a side without a value answers no.
    TradeManager& manager(const TradingSettingsSnapshot& s, std::optional<bool> detectLong = true,
                          std::optional<bool> detectShort = true) {
        card = h.makeCard(s, "AAPL", "5m");
        TradeManager& m = *card->tradeManagers()[0];
        m.resetForBacktest();
        m.backtestCardId = "AAPL_5m";
        // Attached after resetForBacktest(), because the reset clears the manager's ledger.
        m.tradeDateLedger = ledger;
        card->bindReplayStores();
        if (detectLong || detectShort)
            m.detectionSeam = [this, detectLong, detectShort](bool isLong, auto) {
                // Counts the question before answering it, so the counters show which sides were
                // tried even when nothing opened.
                ++(isLong ? longDetections : shortDetections);
                return isLong ? detectLong.value_or(false) : detectShort.value_or(false);
            };
        return m;
    }
    // Puts a position straight into the book, past detection, confirmation and sizing, and writes
    // no ledger row. Rows found later therefore come from the engine. Without an sl value the stop
    // field is not set, which differs from a stop of 0.
    static void hold(TradeManager& m, bool isLong, const std::string& id, double entry, double tp,
                     std::optional<double> sl, double time, double quantity = 10) {
        auto& book = isLong ? m.openPositions : m.openPositionsShort;
        book.list(id);
        auto& r = book.values(id);
        r.entryPrice = std::optional<double>(entry);
        r.quantity = quantity;
        r.tpTargetPrice = tp;
        if (sl) r.slTargetPrice = *sl;
        r.entryTimestamp = std::optional<double>(time);
        m.positionsChanged();
    }
};

// 39 candles are still inside the warm-up, so neither side's detection is asked.
TEST_F(Step, WarmUpWindowChangesOnlyTheStatistics) {
    TradeManager& m = manager(stepSettings());
    const auto candles = trend(39, -0.5);
    m.perCandleStep(candles, false);
    EXPECT_EQ(m.candlesRead, 1);
    // The delta is the size of the last candle's move relative to its open, without sign: the
    // candle falls from 81 to 80.5, giving +0.5 / 81, or about 0.0062. After one candle the
    // average equals the total.
    EXPECT_DOUBLE_EQ(m.totalDelta, 0.5 / candles.back().open);
    EXPECT_DOUBLE_EQ(m.averageDelta, m.totalDelta);
    EXPECT_EQ(longDetections + shortDetections, 0);
    EXPECT_TRUE(m.openPositions.empty());
    EXPECT_TRUE(ledger->dates.empty());
}

// twenty and twentyOne get no RSI value from 40 closes; testerSmoke never detects; nineteen's
// single RSI value confirms.
TEST_F(Step, WhichPatternsCanOpen) {
    EXPECT_EQ(quillex::signals::rsiSeries(38, std::vector<double>(40, 1.0)).size(), 1u);
    const struct {
        Pattern pattern;
        bool seam;
        bool opens;
    } cases[] = {{Pattern::twenty, true, false},
                 {Pattern::twentyOne, true, false},
                 {Pattern::testerSmoke, false, false},
                 {Pattern::nineteen, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(quillex::signals::description(c.pattern));
        auto s = stepSettings();
        s.enabledPatterns = {quillex::signals::rawValue(c.pattern)};
        // The ledger is shared by the cases, so rows from the one before would look like an
        // opening here.
        ledger->dates.clear();
        TradeManager& m = c.seam ? manager(s) : manager(s, std::nullopt, std::nullopt);
        ASSERT_EQ(m.pattern, c.pattern);
        // A falling and a rising run go through the same manager, so each pattern gets an oversold
        // chance for a long and an overbought chance for a short.
        for (const double step : {-0.5, 0.5}) {
            const auto candles = trend(126, step);
            m.perCandleStep(candles, false);
        }
        // The ledger also shows an opening that has since been closed, which the count of listed
        // positions alone would miss.
        EXPECT_EQ(!ledger->dates.empty(), c.opens);
        EXPECT_EQ(m.openPositions.listedCount() + m.openPositionsShort.listedCount(),
                  c.opens ? 1u : 0u);
    }
}

// The offsets move the limits to RSI 27 and stochastic 16 for a long, RSI 76 and stochastic 86 for
// a short. Both detections say yes, so the reading alone decides. All three values must lie
// strictly beyond their limits: 26.99, 10, 10 opens a long, while an RSI of 27 or a single 16 does
// not. A NaN fails each comparison and opens neither side.
TEST_F(Step, ConfirmationThresholdsAreStrict) {
    const struct {
        const char* name;
        IndicatorSnapshot snap;
        bool longOpens;
        bool shortOpens;
    } cases[] = {
        {"rsi at 25 + offset", reading(27, 10, 10), false, false},
        {"rsi under", reading(26.99, 10, 10), true, false},
        {"%K at 15 + offset", reading(20, 16, 10), false, false},
        {"%D at 15 + offset", reading(20, 10, 16), false, false},
        {"%K at 85 + offset", reading(80, 86, 90), false, false},
        {"rsi at 75 + offset", reading(76, 90, 90), false, false},
        {"overbought", reading(76.01, 86.01, 86.01), false, true},
        {"NaN", reading(NAN, 10, 10), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stepSettings();
        s.rsiDownOffset = 2;
        s.stoDownOffset = 1;
        s.rsiUpOffset = 1;
        s.stoUpOffset = 1;
        TradeManager& m = manager(s);
        m.indicatorSeam = [&](auto, int) { return c.snap; };
        m.perCandleStep(trend(126, -0.1), false);
        EXPECT_EQ(m.openPositions.listedCount(), c.longOpens ? 1u : 0u);
        EXPECT_EQ(m.openPositionsShort.listedCount(), c.shortOpens ? 1u : 0u);
    }
}

TEST_F(Step, AnOpeningGivesItsTimeOneRowAndOneEvent) {
    TradeManager& m = manager(stepSettings());
    m.indicatorSeam = [](auto, int) { return reading(10, 5, 5); };
    const auto candles = trend(126, -0.1);
    m.perCandleStep(candles, false);
    // The opening is stamped with the last candle's time, and the manager, the ledger row and its
    // entry time all carry that value.
    const double t = candles.back().timestamp;
    ASSERT_EQ(m.openPositions.listedCount(), 1u);
    EXPECT_EQ(shortDetections, 0);  // long first; with a long open the short side waits
    EXPECT_EQ(m.lastTradedTime, t);
    ASSERT_EQ(ledger->dates.size(), 1u);
    const auto& row = ledger->dates[0];
    EXPECT_TRUE(row.isOpeningTrade);
    EXPECT_EQ(row.time, t);
    EXPECT_EQ(row.entryTime, t);
    EXPECT_EQ(row.side, "long");
    EXPECT_FALSE(row.isWin);
    const auto events = h.backtestEvents();
    // The opening is reported once, and its event carries no profit, just as its ledger row is not
    // a win.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TradeActivityEvent::Kind::opened);
    EXPECT_FALSE(events[0].profit);
}

TEST_F(Step, ARefusedEntryLeavesNoOpening) {
    auto s = stepSettings();
    // The last close is 87.4, and 1 / 87.4 rounds down to 0 shares. Detection and confirmation
    // have passed by then, so the refusal itself must leave the book, the ledger and the events
    // untouched.
    s.tradeNotionalUSD = 1;  // not one whole share
    TradeManager& m = manager(s);
    m.indicatorSeam = [](auto, int) { return reading(10, 5, 5); };
    m.perCandleStep(trend(126, -0.1), false);
    EXPECT_TRUE(m.openPositions.empty());
    EXPECT_TRUE(ledger->dates.empty());
    EXPECT_TRUE(h.backtestEvents().empty());
}

TEST_F(Step, SidesOnOneCandle) {
    const auto candles = trend(126, 0.1);  // last candle: open 112.5, close 112.6
    const double t = candles.back().timestamp;
    const struct {
        const char* name;
        bool longHeld;
        bool blocked;
        bool shortAfter;
        int detections;
    } cases[] = {
        // The long closes at its take profit, then the short side tries and opens.
        {"long closed, short follows", true, false, true, 1},
        // A short closed at step 6 ends the call.
        {"short closed, nothing follows", false, false, false, 0},
        // Blocked: exits only.
        {"blocked", true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ledger->dates.clear();
        longDetections = shortDetections = 0;
        TradeManager& m = manager(stepSettings());
        // Overbought, so the reading can confirm a short but not a long.
        m.indicatorSeam = [](auto, int) { return reading(90, 95, 95); };
        // The last candle opens at 112.5, beyond the long's take profit of 110, and its low of
        // 112.5 lies under the short's 112.55. Both positions therefore close on this candle, and
        // the cases differ in what is tried afterwards.
        if (c.longHeld)
            hold(m, true, "L", 100, 110, 90, t - kDay);
        else
            hold(m, false, "S", 120, 112.55, 130, t - kDay);
        m.perCandleStep(candles, c.blocked);
        EXPECT_TRUE(m.openPositions.empty());
        EXPECT_EQ(m.openPositionsShort.listedCount(), c.shortAfter ? 1u : 0u);
        // One detection after the long's close means that the short side alone was asked; the long
        // side is not tried again on the same candle.
        EXPECT_EQ(longDetections + shortDetections, c.detections);
    }
}

// Both refusals come after the long side was detected and confirmed. The volume filter turns down
// that side alone, so the step goes on to the short, whereas a refusal by trading hours ends the
// step. The detection counts tell the two apart, since nothing opens in the second case either
// way.
TEST_F(Step, VolumeRefusalTriesTheShortSideAMarketHoursRefusalDoesNot) {
    {
        auto s = stepSettings();
        s.volumeFilterEnabled = true;
        s.volumeMultiplier = 10;  // flat volume never passes
        TradeManager& m = manager(s);
        m.indicatorSeam = [](auto, int) { return reading(10, 5, 5); };
        m.perCandleStep(trend(126, -0.1), false);
        EXPECT_EQ(longDetections, 1);
        EXPECT_EQ(shortDetections, 1);
    }
    // manager() does not reset the counters, so the second half starts them again.
    longDetections = shortDetections = 0;
    {
        auto s = stepSettings();
        s.tradingHoursEnabled = true;
        s.tradingHoursStartMinutes = 9 * 60 + 30;
        s.tradingHoursEndMinutes = 9 * 60 + 35;  // the candle's close lies after it
        TradeManager& m = manager(s);
        m.indicatorSeam = [](auto, int) { return reading(10, 5, 5); };
        m.perCandleStep(trend(126, -0.1), false);
        EXPECT_EQ(longDetections, 1);
        EXPECT_EQ(shortDetections, 0);
        EXPECT_TRUE(m.openPositions.empty());
    }
}

// ---- Exits ------------------------------------------------------------------------------

struct ExitCase {
    const char* name;
    bool isLong;
    double tp;
    std::optional<double> sl;
    Candlestick candle;               // time relative to the entry
    std::optional<double> exitPrice;  // none: stays open
};

// Takes its time as seconds after kStart, which is also the entry time the exit tests give their
// positions, so the last argument is the age of the position.
Candlestick bar(double open, double high, double low, double close, double after) {
    return Candlestick::make(open, high, low, close, kStart + after, 1000);
}

// When one candle reaches both levels, the stop wins. A candle that opens beyond a level fills at
// its open, not at the level: 107 for a take profit of 105, and 90 for a stop of 95. A stop of 0
// means no stop, and NaN levels never trigger.
TEST_F(Step, BracketExits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ExitCase cases[] = {
        {"range spans both: stop", true, 105, 95, bar(103, 106, 94, 100, 300), 95},
        {"gap through take profit", true, 105, 95, bar(107, 108, 106, 107, 300), 107},
        {"gap through stop", true, 105, 95, bar(90, 91, 89, 90, 300), 90},
        {"short spans both: stop", false, 95, 105, bar(97, 106, 94, 100, 300), 105},
        {"stop 0 never stops", true, 105, 0, bar(100, 101, 1, 2, 300), std::nullopt},
        {"NaN levels", true, nan, nan, bar(100, 200, 1, 50, 300), std::nullopt},
        {"high reaches take profit", true, 105, 95, bar(100, 106, 99, 101, 300), 105},
        {"short low reaches take profit", false, 95, 105, bar(100, 101, 94, 99, 300), 95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ledger->dates.clear();
        TradeManager& m = manager(stepSettings(), std::nullopt, std::nullopt);
        hold(m, c.isLong, "P", 100, c.tp, c.sl, kStart);
        c.isLong ? m.simulateLongExit("P", c.candle) : m.simulateShortExit("P", c.candle);
        const auto& book = c.isLong ? m.openPositions : m.openPositionsShort;
        EXPECT_EQ(book.isListed("P"), !c.exitPrice);
        if (c.exitPrice) {
            ASSERT_EQ(m.totalTrades, 1);
            const double move = c.isLong ? *c.exitPrice - 100 : 100 - *c.exitPrice;
            // Ten shares entered at 100 pay 0.0002 × 1,000 = 0.20, based on the entry value
            // whatever the exit price. A long closed at 105 makes 5 × 10 − 0.2 = 49.8, and one
            // stopped at 95 loses 50.2.
            EXPECT_NEAR(m.totalProfit, move * 10 - 0.0002 * 1000, 1e-9);
            // Closing removes the whole record, not just the key from the list of open positions.
            EXPECT_EQ(book.find("P"), nullptr);  // entry time and stop cleared too
        }
    }
}

// Both limits include their own moment: a hold of one week ends at exactly seven days, and the
// time exit fires at 30 × 300 = 9,000 seconds, not at 8,999. The hold shields a position even when
// the price is far below its stop. The time exit sells at the candle's close, here 100.5.
TEST_F(Step, HoldAndTimeRules) {
    const double week = 7 * kDay;
    const struct {
        const char* name;
        MinimumHold hold;
        bool timeExit;
        bool holdUntilProfit;
        Candlestick candle;
        std::optional<double> exitPrice;
    } cases[] = {
        {"inside a one-week hold, below the stop", MinimumHold::oneWeek, false, false,
         bar(80, 81, 79, 80, week - 1), std::nullopt},
        {"at the hold end", MinimumHold::oneWeek, false, false, bar(80, 81, 79, 80, week), 80},
        {"29 candles", MinimumHold::off, true, false, bar(100, 101, 99, 100.5, 8999), std::nullopt},
        {"30 candles: TIME", MinimumHold::off, true, false, bar(100, 101, 99, 100.5, 9000), 100.5},
        {"no TIME in hold mode", MinimumHold::off, true, true, bar(100, 101, 99, 100.5, 9000),
         std::nullopt},
        {"hold mode, expiry 0: no stop", MinimumHold::off, false, true,
         bar(50, 51, 1, 50, 400 * kDay), std::nullopt},
        {"hold mode, expiry 0: take profit", MinimumHold::off, false, true,
         bar(100, 106, 99, 100, 400 * kDay), 105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stepSettings();
        s.minimumHold = c.hold;
        s.timeBasedExitEnabled = c.timeExit;
        // holdExpiryMonths stays 0, so this is hold mode without an option: no stop, no time exit
        // and no expiry, even after 400 days, but the take profit still fills.
        s.holdUntilProfit = c.holdUntilProfit;
        TradeManager& m = manager(s, std::nullopt, std::nullopt);
        hold(m, true, "P", 100, 105, c.holdUntilProfit ? 0 : 95, kStart);
        m.simulateLongExit("P", c.candle);
        EXPECT_EQ(m.openPositions.isListed("P"), !c.exitPrice);
        if (c.exitPrice) {
            EXPECT_NEAR(m.totalProfit, (*c.exitPrice - 100) * 10 - 0.2, 1e-9);
        }
    }
}

// Expiry is counted in calendar months of local time, so these tests fix the zone to New York. The
// calendar is reset after each change of TZ, and TearDown() puts back the former value or removes
// the variable if there was none.
class OptionHold : public Step {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied at once, since the pointer from getenv() may not survive the setenv() that
        // follows.
        if (tz) oldTz_ = tz;
        setenv("TZ", "America/New_York", 1);
        platform::LocalCalendar::resetForTesting();
    }
    void TearDown() override {
        if (oldTz_)
            setenv("TZ", oldTz_->c_str(), 1);
        else
            unsetenv("TZ");
        platform::LocalCalendar::resetForTesting();
    }
    // Option hold takes both holdUntilProfit and a tenor above 0. The built-in detection stays in
    // place because the exit tests never ask it.
    TradeManager& optionManager(std::int64_t months) {
        auto s = stepSettings();
        s.holdUntilProfit = true;
        s.holdExpiryMonths = months;
        TradeManager& m = manager(s, std::nullopt, std::nullopt);
        EXPECT_TRUE(m.isOptionHoldActive());
        return m;
    }
    std::optional<std::string> oldTz_;
};

TEST_F(OptionHold, UnderwaterTakeProfitWaitsThenExpires) {
    TradeManager& m = optionManager(3);
    // Fifty shares at 100 with the three-month factor 5 make a premium of 1,000, and the fees come
    // to about 20. The take profit lies 0.1 above the entry and the option covers about 100
    // shares, so reaching it adds at most about 10 dollars. The option is still under water.
    hold(m, true, "P", 100, 100.1, 0, kStart, 50);
    m.entryVolatilitySmart.set("P", 0.5);
    m.simulateLongExit("P", bar(100, 100.2, 99.9, 100, kDay));
    EXPECT_TRUE(m.openPositions.isListed("P"));
    EXPECT_TRUE(m.optionTakeProfitDeferred.contains("P"));
    // 2 April is the expiry (2 January + 3 months): the take profit, under water, expires.
    const double expiry = newYork(2024, 4, 2, 10, 0, -4);
    m.simulateLongExit("P", Candlestick::make(100, 100.2, 99.9, 100.05, expiry - 1, 1));
    EXPECT_TRUE(m.openPositions.isListed("P"));
    m.simulateLongExit("P", Candlestick::make(100, 100.2, 99.9, 100.05, expiry, 1));
    EXPECT_FALSE(m.openPositions.isListed("P"));
    EXPECT_EQ(m.losses, 1);  // an expiry counts as a loss
}

TEST_F(OptionHold, ExpiryFromTheLastDayOfAMonth) {
    TradeManager& m = optionManager(3);
    const double entry = newYork(2024, 1, 31, 10, 0, -5);
    // The take profit of 200 is out of reach and the stop is 0, so expiry is the one thing that
    // can close this position.
    hold(m, true, "P", 100, 200, 0, entry, 50);
    m.entryVolatilitySmart.set("P", 0.5);
    // 31 January + 3 months is 30 April (clamped), 10:00 New York daylight time.
    const double expiry = newYork(2024, 4, 30, 10, 0, -4);
    EXPECT_FALSE(m.isHoldExpiryReached("P", expiry - 1, true));
    EXPECT_TRUE(m.isHoldExpiryReached("P", expiry, true));
    // Repeats the boundary through the exit itself, which has to agree with isHoldExpiryReached()
    // to the second.
    m.simulateLongExit("P", Candlestick::make(100, 101, 99, 100, expiry - 1, 1));
    EXPECT_TRUE(m.openPositions.isListed("P"));
    m.simulateLongExit("P", Candlestick::make(100, 101, 99, 100, expiry, 1));
    EXPECT_FALSE(m.openPositions.isListed("P"));
}

// After a replay the card's managers keep one copy of its volatility window; a manager that
// steps on feeds a copy of its own, and the others keep the replay's figure.
TEST_F(OptionHold, ManagersShareTheReplaysVolatilityWindowUntilOneStepsOn) {
    auto s = stepSettings();
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 3;
    s.enabledPatterns = {7, 8};  // a manager each
    TradeManager& first = manager(s, std::nullopt, std::nullopt);
    ASSERT_TRUE(first.isOptionHoldActive());
    ASSERT_GE(card->tradeManagers().size(), 2u);
    TradeManager& second = *card->tradeManagers()[1];
    // Keeps the step from opening a position, so feeding the volatility is what matters here.
    first.detectionSeam = [](bool, auto) { return false; };
    std::vector<Candlestick> days;
    for (int i = 0; i < 80; ++i) {
        // Closes cycle through 98, 100 and 102, so the daily returns vary and the volatility is
        // not zero.
        const double close = 100 * (1 + 0.02 * double((i % 3) - 1));
        days.push_back(Candlestick::make(close, close + 1, close - 1, close, kStart + kDay * i, 1));
    }
    auto window = std::make_shared<quillex::signals::RollingVolatility>();
    // The shared window knows the first 60 days. The step below hands over all 80, so a manager
    // that moves on must arrive at a different figure.
    window->update(std::span(days).first(60));
    const std::optional<double> replaySigma = window->sigma();
    ASSERT_TRUE(replaySigma);
    first.adoptVolatility(window);
    second.adoptVolatility(window);

    first.perCandleStep(days, false);
    // A separate window fed with all 80 days gives the figure the stepping manager should reach.
    quillex::signals::RollingVolatility fed;
    fed.update(days);
    // If both figures were equal, the checks below would pass even with a window that is shared
    // and changed in place.
    ASSERT_NE(fed.sigma(), replaySigma);
    EXPECT_EQ(first.volatilitySigma(), fed.sigma());
    EXPECT_EQ(second.volatilitySigma(), replaySigma);
    // The adopted object itself must not change either, as the second manager still reads from it.
    EXPECT_EQ(window->sigma(), replaySigma);
}

// ---- Valuation and close-out --------------------------------------------------------------

TEST_F(OptionHold, Valuation) {
    TradeManager& m = optionManager(3);
    const double sigma = 0.5;
    // Premium 1,000 (50 shares at 100, Ω 5) valued at the entry: value 1,000, spread 20.
    EXPECT_NEAR(m.optionHoldPnL("none", true, kStart, 100, 50, 100), -20, 1e-9);  // σ: fallback
    hold(m, true, "P", 100, 200, 0, kStart, 50);
    m.entryVolatilitySmart.set("P", sigma);
    EXPECT_NEAR(m.optionHoldPnL("P", true, kStart, 100, 50, 100), -20, 1e-9);
    // After 91 days the option is worth its intrinsic 20 per share.
    const double perShare = zeroRateOptionPrice(OptionKind::call, 100, 100, sigma, 91.0 / 365);
    const double shares = 1000 / perShare;
    const double value = shares * 20;
    // Day 92 is past expiry, so no time value is left. The option is worth about 2,013, and after
    // the premium, 10 for the entry and about 20 for the exit, roughly 983 remains.
    EXPECT_NEAR(m.optionHoldPnL("P", true, kStart + 92 * kDay, 100, 50, 120),
                value - 1000 - 10 - 0.01 * value, 1e-6);
    EXPECT_NEAR(m.openPositionsUnrealizedPnL(kStart + 92 * kDay, 120),
                value - 1000 - 10 - 0.01 * value, 1e-6);
    // A value of at most 0.50 carries no exit spread.
    const double smallMark = 100 + 0.4 / shares;
    EXPECT_NEAR(m.optionHoldPnL("P", true, kStart + 92 * kDay, 100, 50, smallMark), 0.4 - 1000 - 10,
                1e-6);
}

// Hold mode with a tenor of 0 values positions as plain shares, without fees: the long gains 10 ×
// 10 = 100. The short then loses the same amount at the same price, so the two books cancel out to
// 0.
TEST_F(Step, UnrealizedWithoutOptions) {
    auto s = stepSettings();
    s.holdUntilProfit = true;
    TradeManager& m = manager(s, std::nullopt, std::nullopt);
    hold(m, true, "L", 100, 200, 0, kStart, 10);
    EXPECT_DOUBLE_EQ(m.openPositionsUnrealizedPnL(kStart, 110), 100);
    hold(m, false, "S", 100, 50, 0, kStart, 10);
    EXPECT_DOUBLE_EQ(m.openPositionsUnrealizedPnL(kStart, 110), 0);
}

TEST_F(Step, FlattenClosesEveryPositionAtTheLastClose) {
    ScopedFlag capture(platform::pass1CaptureActive, true);
    TradeManager& m = manager(stepSettings(), std::nullopt, std::nullopt);
    hold(m, true, "L", 100, 200, 50, kStart, 10);
    hold(m, false, "S", 120, 60, 180, kStart, 5);
    const double end = kStart + kDay;
    // 110 lies between stop and take profit for both positions, so neither would close on its own;
    // the end of the data closes them at the price and time passed in.
    m.flattenAtEndOfData(end, 110);
    EXPECT_TRUE(m.openPositions.empty());
    EXPECT_TRUE(m.openPositionsShort.empty());
    EXPECT_EQ(m.totalTrades, 2);
    ASSERT_EQ(ledger->dates.size(), 2u);
    for (const auto& row : ledger->dates) EXPECT_EQ(row.time, end);
    // The long makes 100 less a fee of 0.20, the short (120 − 110) × 5 = 50 less 0.0002 × 600 =
    // 0.12, together 149.68.
    EXPECT_NEAR(m.totalProfit, (10 * 10 - 0.2) + (10 * 5 - 0.12), 1e-9);
    const auto events = h.collector.events().toVector();
    ASSERT_EQ(events.size(), 2u);
    // The long is closed before the short, so its event comes first. The notional uses the entry
    // price, not the closing price of 110, and the divisor is 1 without option hold.
    EXPECT_EQ(events[0].notional, 1000);  // e·q/Ω
    EXPECT_EQ(events[1].notional, 600);
    EXPECT_EQ(events[0].time, end);
}

}  // namespace
