// Trade activity events: the pattern family labels, the raw values of the enumerations and
// the event a ledger row makes.
#include <gtest/gtest.h>

#include "session/ActivityMode.h"
#include "session/TradeActivityEvent.h"

using namespace quillex::session;
using quillex::platform::Uuid;
using quillex::signals::Pattern;
using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

TEST(TradeActivityEvent, PatternFamilyLabels) {
    // A named pattern's label covers its family, both directions where they have separate names,
    // while the numbered ones give "P" and their number. testerSmoke counts among the latter as
    // P1.
    const std::pair<Pattern, const char*> cases[] = {
        {Pattern::hammer, "Hammer / Shooting Star"},
        {Pattern::engulfing, "Engulfing"},
        {Pattern::morningStar, "Morning / Evening Star"},
        {Pattern::harami, "Harami"},
        {Pattern::piercingLine, "Piercing / Dark Cloud"},
        {Pattern::threeSoldiers, "Soldiers / Crows"},
        {Pattern::testerSmoke, "P1"},
        {Pattern::five, "P5"},
        {Pattern::twentyOne, "P21"},
    };
    for (const auto& [pattern, label] : cases) {
        TradeActivityEvent e;
        e.pattern = pattern;
        EXPECT_EQ(e.patternFamilyLabel(), label);
    }
}

TEST(TradeActivityEvent, RawValuesReadBackExactlyAndCaseMatters) {
    // The round trip alone would still pass if both directions changed together, so the literal
    // checks below pin some of the texts themselves.
    for (Kind k : {Kind::opened, Kind::closed, Kind::forgone})
        EXPECT_EQ(tradeKindFromRawValue(rawValue(k)), k);
    for (Reason r : {Reason::capitalLimit, Reason::cardBankroll})
        EXPECT_EQ(forgoneReasonFromRawValue(rawValue(r)), r);
    EXPECT_EQ(rawValue(Kind::forgone), "forgone");
    EXPECT_EQ(rawValue(Reason::cardBankroll), "cardBankroll");
    // Reading is an exact match: a different letter case gives no value instead of the nearest
    // one.
    EXPECT_EQ(tradeKindFromRawValue("Closed"), std::nullopt);
    EXPECT_EQ(forgoneReasonFromRawValue("capitallimit"), std::nullopt);

    EXPECT_EQ(rawValue(ActivityMode::live), "live");
    EXPECT_EQ(rawValue(ActivityMode::backtest), "backtest");
    EXPECT_EQ(activityModeFromRawValue("backtest"), ActivityMode::backtest);
    EXPECT_EQ(activityModeFromRawValue("Live"), std::nullopt);
    EXPECT_EQ(kAllActivityModes[0], ActivityMode::live);
}

TEST(TradeActivityEvent, MadeFromALedgerRow) {
    const Uuid id{0x1111, 0x2222};
    // Row and expected event are filled by position, so a field added or moved in either struct
    // shifts the values in the cases below.
    struct Case {
        const char* name;
        TradeDates row;
        std::optional<double> profit;
        TradeActivityEvent expected;
    };
    // The row's first flag picks the kind: true gives opened, false gives closed. Granularity and
    // profit are not in the row but come in as arguments. In the second case the row's 4600
    // becomes the event time and its 1000 the entry time. In the last, a profit of 9 is passed
    // with an opening and must be dropped, since an opening has realised nothing.
    const Case cases[] = {
        {"opening",
         {id, true, 1000, Pattern::hammer, "AAPL", false, std::nullopt, "long"},
         std::nullopt,
         {id, 1000, "AAPL", "5m", Pattern::hammer, Kind::opened, false, std::nullopt, std::nullopt,
          std::nullopt, "long", std::nullopt}},
        {"closing with its entry",
         {id, false, 4600, Pattern::seven, "MSFT", true, 1000.0, "short"},
         12.5,
         {id, 4600, "MSFT", "5m", Pattern::seven, Kind::closed, true, 12.5, 1000.0, std::nullopt,
          "short", std::nullopt}},
        {"closing without entry or side",
         {id, false, 4600, Pattern::seven, "MSFT", false, std::nullopt, std::nullopt},
         -3.0,
         {id, 4600, "MSFT", "5m", Pattern::seven, Kind::closed, false, -3.0, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt}},
        {"an opening carries no profit",
         {id, true, 1000, Pattern::five, "SPY", false, std::nullopt, "long"},
         9.0,
         {id, 1000, "SPY", "5m", Pattern::five, Kind::opened, false, std::nullopt, std::nullopt,
          std::nullopt, "long", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole events, so a field that should stay absent, such as the forgone reason,
        // is checked along with the filled ones.
        EXPECT_EQ(makeTradeActivityEvent(c.row, "5m", c.profit), c.expected);
    }
}
