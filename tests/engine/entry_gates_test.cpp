// The five entry gates of a pattern engine: market hours (both sides of each daylight-saving
// change), split day, capital limit, entry spacing and card bankroll, with their console
// lines and the forgone openings they record.
#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::TradeManager;
using quillex::engine::testing::ConsoleCapture;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::newYork;
using quillex::engine::testing::openLong;
using quillex::engine::testing::ScopedFlag;
using quillex::session::TradeActivityEvent;
using quillex::settings::EntrySpacing;
using quillex::settings::TradingSettingsSnapshot;
namespace platform = quillex::platform;

// Asks each entry gate of a card's trade manager directly whether an entry may go ahead, and
// checks the answer, the console line and any forgone opening recorded. The passes... gates answer
// true to allow an entry, while the isBlockedBy... gates answer true to refuse it. Spacing and
// bankroll work on state shared by the card's managers, so an entry or open position in one
// affects the answer given by another. The bankroll gate is more than a question: allowing an
// entry also takes its premium from the card's cash. These base settings leave the optional limits
// off, and each test switches on what it needs.
TradingSettingsSnapshot gateSettings() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = false;
    s.holdExpiryMonths = 0;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = false;
    s.tradingHoursEnabled = false;
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    s.perCardBankrollEnabled = false;
    s.maxOpenPositionsPerCard = 3;
    s.entrySpacing = EntrySpacing::week;
    s.enabledPatterns = {7, 8, 9};
    return s;
}

// The time is the start of the signal candle, while the entry comes at its end, one granularity
// later. start and end are minutes after midnight in New York, so 570 is 9:30 and 945 is 15:45.
// line is a printf format whose %s takes the granularity.
struct HoursCase {
    const char* name;
    const char* granularity;
    double time;
    bool windowOn;
    std::int64_t start, end;
    const char* line;  // empty: passes
};

TEST(MarketHoursGate, SessionAndWindowOnBothSidesOfEachClockChange) {
    // 2024: clocks go forward on Sunday 10 March and back on Sunday 3 November.
    const struct {
        // The offset is written out for each day, so the expected times do not rest on the
        // time-zone code under test: 9:30 is 14:30 UTC at −5 but 13:30 UTC at −4.
        const char* day;
        int y, m, d, offset;
    } days[] = {
        {"Friday before spring forward (EST)", 2024, 3, 8, -5},
        {"Monday after spring forward (EDT)", 2024, 3, 11, -4},
        {"Friday before fall back (EDT)", 2024, 11, 1, -4},
        {"Monday after fall back (EST)", 2024, 11, 4, -5},
    };
    const char* closed = "⏰ US market closed at entry — skip entry on AAPL %s\n";
    const char* outside = "⏰ Outside trading hours (9:30–15:45 ET) — skip entry on AAPL %s\n";
    for (const auto& day : days) {
        auto at = [&](int h, int min) { return newYork(day.y, day.m, day.d, h, min, day.offset); };
        // The session includes an entry at 9:30 and excludes one at 16:00. The window is stricter
        // at its edges: an entry at exactly 9:30 (1m candle at 9:29) or 15:45 (5m candle at 15:40)
        // is outside it, though the session alone accepts both times. Equal bounds switch the
        // window off, so a candle at 9:35 passes with 600 to 600.
        const HoursCase cases[] = {
            {"15m at 15:45: entry at 16:00", "15m", at(15, 45), false, 570, 945, closed},
            {"15m at 15:30", "15m", at(15, 30), false, 570, 945, ""},
            {"1m at 9:29: entry at 9:30", "1m", at(9, 29), false, 570, 945, ""},
            {"1m at 9:29 with the window", "1m", at(9, 29), true, 570, 945, outside},
            {"1m at 9:28: entry at 9:29", "1m", at(9, 28), false, 570, 945, closed},
            {"5m at 15:40 with the window", "5m", at(15, 40), true, 570, 945, outside},
            {"5m at 15:35 with the window", "5m", at(15, 35), true, 570, 945, ""},
            {"start = end is the whole day", "5m", at(9, 35), true, 600, 600, ""},
            {"1h at 9:30", "1h", at(9, 30), true, 570, 945, ""},
            {"1h at 15:00: entry at 16:00", "1h", at(15, 0), false, 570, 945, closed},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(day.day) + ": " + c.name);
            EngineHarness h;
            auto s = gateSettings();
            s.tradingHoursEnabled = c.windowOn;
            s.tradingHoursStartMinutes = c.start;
            s.tradingHoursEndMinutes = c.end;
            const auto card = h.makeCard(s, "AAPL", c.granularity);
            // Capture starts after the card is made, so that anything printed during its creation
            // does not mix with the gate's line.
            ConsoleCapture console;
            const bool passes = card->tradeManagers()[0]->passesMarketHoursGate(c.time);
            const std::string line = console.take();
            // A refusal must print its reason and a pass must print nothing, so an empty line in
            // the table also stands for the expected answer.
            EXPECT_EQ(passes, std::string(c.line).empty());
            char expected[200] = "";
            if (*c.line) std::snprintf(expected, sizeof expected, c.line, c.granularity);
            EXPECT_EQ(line, expected);
        }
    }
}

TEST(MarketHoursGate, WeekendsAreClosed) {
    EngineHarness h;
    const auto card = h.makeCard(gateSettings());
    const TradeManager& m = *card->tradeManagers()[0];
    // The times are all 11:00, well inside the session, so the weekday alone decides. On 3
    // November the offset is already −5, as the clocks went back earlier that morning.
    EXPECT_FALSE(m.passesMarketHoursGate(newYork(2024, 3, 9, 11, 0, -5)));   // Saturday
    EXPECT_FALSE(m.passesMarketHoursGate(newYork(2024, 11, 3, 11, 0, -5)));  // Sunday
    EXPECT_TRUE(m.passesMarketHoursGate(newYork(2024, 11, 4, 11, 0, -5)));   // Monday
}

TEST(SplitDayGate, AskedOnlyOutsideReplays) {
    EngineHarness h;
    // The two numbers are the shares before and after: 1 to 4 prints as 4-for-1, and 10 to 1 as a
    // reverse split 1-for-10. MSFT has no entry and must pass without a line.
    h.splits["AAPL"] = {"AAPL", "2024-06-10", 1, 4};
    h.splits["TSLA"] = {"TSLA", "2024-06-10", 10, 1};
    const auto aapl = h.makeCard(gateSettings());
    const auto tsla = h.makeCard(gateSettings(), "TSLA");
    const auto msft = h.makeCard(gateSettings(), "MSFT");
    const double exDate = newYork(2024, 6, 10, 10, 0, -4);
    {
        // The flag goes back at the end of this block, so the same card is asked about the same
        // moment again with the replay over, and then refuses.
        ScopedFlag replay(platform::cardReplayActive, true);
        EXPECT_TRUE(aapl->tradeManagers()[0]->passesSplitDayGate(exDate));
    }
    ConsoleCapture console;
    EXPECT_FALSE(aapl->tradeManagers()[0]->passesSplitDayGate(exDate));
    EXPECT_FALSE(tsla->tradeManagers()[0]->passesSplitDayGate(exDate));
    EXPECT_TRUE(msft->tradeManagers()[0]->passesSplitDayGate(exDate));
    EXPECT_EQ(console.take(),
              "✂️ Split 4-for-1 ex 2024-06-10 — skip entry\n"
              "✂️ Reverse split 1-for-10 ex 2024-06-10 — skip entry\n");
}

TEST(CapitalLimitGate, RefusalRecordsOneForgoneOpening) {
    EngineHarness h;
    auto s = gateSettings();
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 50000;
    const auto card = h.makeCard(s);
    TradeManager& m = *card->tradeManagers()[0];
    m.resetForBacktest();
    m.backtestCardId = "AAPL_15m";
    const double t = newYork(2024, 3, 11, 10, 15, -4);
    // The 49,000 alone fits under the 50,000 limit. The refusal comes from adding the new entry's
    // 1,600, which makes 50,600.
    h.tracker.append({"other", "MSFT_15m", 49000, t - 900, std::nullopt});
    // The gate counts what was open at the time it is asked about, not all that the tracker holds.
    // This pass must leave no event, since exactly one is expected below.
    EXPECT_FALSE(m.isBlockedByCapitalLimit(t - 7200, "long"));  // before the other opened
    ConsoleCapture console;
    EXPECT_TRUE(m.isBlockedByCapitalLimit(t, "short"));
    EXPECT_EQ(console.take(), "🚫 Capital limit ($50000) — skipping short entry\n");

    const auto events = h.backtestEvents();
    ASSERT_EQ(events.size(), 1u);
    const TradeActivityEvent& e = events[0];
    EXPECT_EQ(e.kind, TradeActivityEvent::Kind::forgone);
    EXPECT_EQ(e.forgoneReason, TradeActivityEvent::ForgoneReason::capitalLimit);
    EXPECT_EQ(e.time, t);
    EXPECT_EQ(e.side, "short");
    EXPECT_EQ(e.symbol, "AAPL");
    EXPECT_EQ(e.granularity, "15m");
    // The first manager belongs to 7, the first enabled pattern, and the event carries that
    // pattern.
    EXPECT_EQ(e.pattern, quillex::signals::Pattern::seven);
    EXPECT_FALSE(e.isWin);
    // Nothing was opened, so the event has no amount, profit or entry time, and isWin stays false.
    EXPECT_EQ(e.notional, std::nullopt);
    EXPECT_EQ(e.profit, std::nullopt);
    EXPECT_EQ(e.entryTime, std::nullopt);
    EXPECT_FALSE(e.id.isNil());
}

TEST(CapitalLimitGate, OffNeverRefusesAndRecordsNothing) {
    EngineHarness h;
    const auto card = h.makeCard(gateSettings());
    TradeManager& m = *card->tradeManagers()[0];
    m.resetForBacktest();
    m.backtestCardId = "AAPL_15m";
    // An amount far beyond any limit, so that a pass can come only from the switch being off.
    h.tracker.append({"other", "MSFT_15m", 1e9, 0, std::nullopt});
    EXPECT_FALSE(m.isBlockedByCapitalLimit(1e9, "long"));
    EXPECT_TRUE(h.backtestEvents().empty());
}

TEST(EntrySpacingGate, AWeekRunsMondayToSunday) {
    EngineHarness h;
    const auto card = h.makeCard(gateSettings());
    // The entry is recorded through one manager and the question goes to another, because spacing
    // holds for the whole card.
    TradeManager& a = *card->tradeManagers()[0];
    const TradeManager& b = *card->tradeManagers()[1];
    EXPECT_FALSE(b.isBlockedByEntrySpacing(newYork(2024, 3, 11, 12, 0, -4), "long"));  // none yet
    a.recordCardEntry(newYork(2024, 3, 11, 12, 0, -4));                                // Monday
    const struct {
        // The 17th is the Sunday of the entry's week and is still blocked; the 18th is the next
        // Monday and is free. The 19th passes too, which shows that an allowed answer does not
        // itself count as an entry: had the 18th been recorded, the 19th would fall in the same
        // week and be refused.
        int day;
        bool blocked;
    } cases[] = {{11, true}, {13, true}, {17, true}, {18, false}, {19, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        ConsoleCapture console;
        EXPECT_EQ(b.isBlockedByEntrySpacing(newYork(2024, 3, c.day, 12, 0, -4), "long"), c.blocked);
        EXPECT_EQ(
            console.take(),
            c.blocked ? "🚫 Entry spacing 1 week (max open 3) — skipping long on AAPL 15m\n" : "");
    }
}

TEST(EntrySpacingGate, OneOpenPositionPerCardNeverSpaces) {
    EngineHarness h;
    auto s = gateSettings();
    // With room for a single position there is nothing to space out, so the gate lets through an
    // entry 15 minutes after the last one, although the spacing is still set to a week.
    s.maxOpenPositionsPerCard = 1;
    const auto card = h.makeCard(s);
    const TradeManager& m = *card->tradeManagers()[0];
    m.recordCardEntry(newYork(2024, 3, 11, 12, 0, -4));
    EXPECT_FALSE(m.isBlockedByEntrySpacing(newYork(2024, 3, 11, 12, 15, -4), "long"));
}

TEST(EntrySpacingGate, TheLaterEntryOfTwoManagersCounts) {
    EngineHarness h;
    const auto card = h.makeCard(gateSettings());
    card->tradeManagers()[0]->recordCardEntry(1000);
    card->tradeManagers()[1]->recordCardEntry(2000);
    // Each manager records its own entry, and the card answers with the later time, 2000, not with
    // the first manager's 1000.
    EXPECT_EQ(card->lastCardEntryAt(), 2000);
}

class CardBankrollGate : public ::testing::Test {
protected:
    EngineHarness h;
    // An option hold needs holdUntilProfit together with an expiry in months. The bankroll of
    // 3,200 pays for exactly two premiums of 1,600.
    TradingSettingsSnapshot optionHold(bool bankroll) {
        auto s = gateSettings();
        s.holdUntilProfit = true;
        s.holdExpiryMonths = 3;
        s.perCardBankrollEnabled = bankroll;
        s.perCardBankrollUSD = 3200;
        return s;
    }
};

TEST_F(CardBankrollGate, TheThirdPremiumIsRefusedAndTheCashStays) {
    const auto card = h.makeCard(optionHold(true));
    TradeManager& m = *card->tradeManagers()[0];
    m.resetForBacktest();
    const double t = newYork(2024, 3, 11, 10, 0, -4);
    // Each allowed call takes a premium: 3,200 goes to 1,600 and then to 0. Calling the gate again
    // just to look would therefore spend cash.
    EXPECT_FALSE(m.isBlockedByCardBankroll(t, "long"));
    EXPECT_FALSE(m.isBlockedByCardBankroll(t + 900, "long"));
    EXPECT_EQ(card->cardBankrollCashUSD(), 0.0);
    EXPECT_TRUE(card->isCardFolded());
    ConsoleCapture console;
    EXPECT_TRUE(m.isBlockedByCardBankroll(t + 1800, "long"));
    EXPECT_EQ(console.take(),
              "🚫 Starting bankroll broke (cash $0 < $1600 premium) — skipping long on AAPL 15m\n");
    // A refusal must take nothing, so the cash stays at 0 and does not go negative.
    EXPECT_EQ(card->cardBankrollCashUSD(), 0.0);
    m.releaseEntryClaim(false);

    const auto events = h.backtestEvents();
    // The two allowed calls leave no event; the single one belongs to the refusal, at the third
    // call's time.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].forgoneReason, TradeActivityEvent::ForgoneReason::cardBankroll);
    EXPECT_EQ(events[0].time, t + 1800);
    EXPECT_EQ(events[0].side, "long");
}

TEST_F(CardBankrollGate, NeverRefusesWithoutOptionHoldOrDuringACompoundingPassOne) {
    {
        auto s = optionHold(true);
        s.holdUntilProfit = false;
        const auto card = h.makeCard(s);
        // Five premiums of 1,600 come to 8,000 against a bankroll of 3,200, so a working gate
        // would refuse from the third call on.
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(card->tradeManagers()[0]->isBlockedByCardBankroll(1e9, "long"));
        // Without an option hold the card has no bankroll to report, which is not the same as a
        // cash of 0.
        EXPECT_EQ(card->cardBankrollCashUSD(), std::nullopt);
    }
    {
        auto s = optionHold(true);
        s.backtestCompoundingPeriod = quillex::settings::BacktestCompoundingPeriod::quarterly;
        const auto card = h.makeCard(s);
        // Declared after the card and limited to this block, so the flag is set during the calls
        // and restored before later tests run.
        ScopedFlag pass1(platform::pass1CaptureActive, true);
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(card->tradeManagers()[0]->isBlockedByCardBankroll(1e9, "long"));
        EXPECT_EQ(card->cardBankrollCash, 3200.0);  // the pot keeps its reset value
    }
    // The harness is shared by both blocks, so this covers the ten calls together.
    EXPECT_TRUE(h.backtestEvents().empty());
}

TEST_F(CardBankrollGate, TheGateTakesTheScaledInPremium) {
    auto s = optionHold(true);
    s.scaleInStepPercent = 25;
    const auto card = h.makeCard(s);
    // The open position sits in the second manager while the entry comes from the first, so the
    // step must count positions across the card. One open position at 25% raises the premium from
    // 1,600 to 1,600 × 1.25 = 2,000.
    openLong(*card->tradeManagers()[1], "k", 40, 200);
    EXPECT_FALSE(card->tradeManagers()[0]->isBlockedByCardBankroll(1e9, "long"));
    EXPECT_DOUBLE_EQ(*card->cardBankrollCash, 3200 - 2000);
    // The refund must return the 2,000 actually taken; giving back the plain 1,600 would leave the
    // cash at 2,800.
    card->tradeManagers()[0]->refundCardPremium();
    EXPECT_DOUBLE_EQ(*card->cardBankrollCash, 3200);
}

}  // namespace
