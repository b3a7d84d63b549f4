// Activity summaries: counts and money figures, the matching of closings to openings for the
// hold durations, the most active symbol, and the per-timeframe and per-side groupings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/SessionActivitySummary.h"

using namespace quillex::session;
using quillex::platform::Uuid;
using quillex::signals::Pattern;
using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

namespace {

// Times are in seconds, so a minute offset m becomes kTen + m * 60, and closing(60) lies at kTen +
// 3600. With whole-minute offsets these sums and their differences are exact in a double, which is
// why the tests can compare hold minutes with EXPECT_EQ and need no tolerance.
constexpr double kTen = 1'700'000'000;  // 10:00 of the examples
constexpr double kMinute = 60;

// Lets a test name just the fields it cares about. Designated initialisers must follow declaration
// order, so moving a field here breaks the calls that name it together with its neighbours.
struct Make {
    Kind kind = Kind::opened;
    double minutesAfterTen = 0;
    std::string symbol = "AAPL";
    std::string granularity = "5m";
    Pattern pattern = Pattern::hammer;
    std::optional<double> profit = std::nullopt;
    bool isWin = false;
    std::optional<double> entryMinutesAfterTen = std::nullopt;
    std::optional<std::string> side = std::nullopt;
    std::optional<Reason> reason = std::nullopt;
};

TradeActivityEvent make(const Make& m) {
    // The counter gives each event its own id, even when all other fields are equal. The value
    // depends on how many events were made before, so no expectation may rest on a particular id.
    static std::uint64_t next = 1;
    TradeActivityEvent e;
    e.id = Uuid{0, next++};
    e.time = kTen + m.minutesAfterTen * kMinute;
    e.symbol = m.symbol;
    e.granularity = m.granularity;
    e.pattern = m.pattern;
    e.kind = m.kind;
    e.isWin = m.isWin;
    e.profit = m.profit;
    // Uses the same formula as the event time, so an entry of 30 equals the time of opening(30) to
    // the last bit. Without entry minutes the field keeps its default, and the matching has no
    // entry to look up.
    if (m.entryMinutesAfterTen) e.entryTime = kTen + *m.entryMinutesAfterTen * kMinute;
    e.side = m.side;
    e.forgoneReason = m.reason;
    return e;
}

TradeActivityEvent opening(double at, Pattern pattern = Pattern::hammer) {
    return make({.kind = Kind::opened, .minutesAfterTen = at, .pattern = pattern});
}

// Shares symbol, granularity and default pattern with opening(), so the two land under the same
// hold key unless a case passes another pattern.
TradeActivityEvent closing(double at, std::optional<double> entry = std::nullopt,
                           Pattern pattern = Pattern::hammer) {
    return make({.kind = Kind::closed,
                 .minutesAfterTen = at,
                 .pattern = pattern,
                 .entryMinutesAfterTen = entry});
}

// The defaulted comparison covers all three figures at once, so an expected {} demands that
// average, median and longest are all absent.
struct Holds {
    std::optional<double> average, median, longest;
    bool operator==(const Holds&) const = default;
};

Holds holdsOf(const SessionActivitySummary& s) {
    return {s.averageHoldMinutes, s.medianHoldMinutes, s.longestHoldMinutes};
}

}  // namespace

TEST(SessionActivitySummary, EmptyListAndALoneOpening) {
    const SessionActivitySummary empty({}, 0);
    EXPECT_EQ(empty, SessionActivitySummary{});
    EXPECT_EQ(empty.mostActiveSymbol, std::nullopt);
    EXPECT_EQ(holdsOf(empty), Holds{});

    const std::vector<TradeActivityEvent> one{opening(0)};
    // The second argument is passed through as the unrealized figure; it is not derived from the
    // events.
    const SessionActivitySummary s(one, 12.5);
    EXPECT_EQ(s.openEvents, 1);
    EXPECT_EQ(s.closedTrades, 0);
    // With no closings the rate is a plain 0, not the NaN that 0 / 0 would give.
    EXPECT_EQ(s.winRate, 0);
    EXPECT_EQ(holdsOf(s), Holds{});
    EXPECT_EQ(s.mostActiveSymbol, std::nullopt);
    EXPECT_EQ(s.unrealizedPnL, 12.5);
}

TEST(SessionActivitySummary, MatchesClosingsToOpeningsOfTheirHoldKey) {
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<TradeActivityEvent> events;
        Holds holds;
    };
    // In "four durations" the holds are 10, 20, 30 and 100 minutes: the average is 160 / 4 = 40,
    // and the median of an even count is (20 + 30) / 2 = 25. In the shared queue case, "A_B" with
    // "5m" and "A" with "B_5m" both join to "A_B_5m". The list out of time order must give 60, not
    // 30, because the opening at 0 is the oldest whatever its place in the list.
    const Case cases[] = {
        {"oldest opening without entryTime",
         {opening(0), opening(30), closing(60)},
         {60.0, 60.0, 60.0}},
        {"the opening at entryTime",
         {opening(0), opening(30), closing(60, 30.0)},
         {30.0, 30.0, 30.0}},
        {"an entryTime matching no opening takes the oldest",
         {opening(0), opening(30), closing(60, 15.0)},
         {60.0, 60.0, 60.0}},
        {"hammer does not consume engulfing",
         {opening(0, Pattern::engulfing), closing(60, std::nullopt, Pattern::hammer)},
         {}},
        {"listed out of time order", {closing(60), opening(30), opening(0)}, {60.0, 60.0, 60.0}},
        {"four durations",
         {opening(0), closing(10), opening(20), closing(40), opening(50), closing(80), opening(100),
          closing(200)},
         {40.0, 25.0, 100.0}},
        {"a closing with no open queue yields nothing", {closing(5), opening(10)}, {}},
        {"cards whose joined key texts are equal share a queue",
         {make({.symbol = "A_B", .granularity = "5m"}),
          make(
              {.kind = Kind::closed, .minutesAfterTen = 45, .symbol = "A", .granularity = "B_5m"})},
         {45.0, 45.0, 45.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holdsOf(SessionActivitySummary(c.events, 0)), c.holds);
    }

    // A duration that is not 0 or more (−∞ − −∞) is dropped, yet its opening is consumed: the
    // later closing finds the queue empty instead of an infinite hold.
    auto early = opening(0);
    early.time = -kInf;
    auto void1 = closing(0);
    void1.time = -kInf;
    // Both events lie at −∞, so the opening has to be handled before the closing listed after it.
    // Were the closing taken first, the opening would still be queued for closing(60) and the
    // result would be an infinite hold.
    const std::vector<TradeActivityEvent> dropped{early, void1, closing(60)};
    // When no duration survives, the whole result is absent rather than filled with zeros.
    EXPECT_EQ(SessionActivitySummary::holdStatistics(dropped), std::nullopt);
    // Without the closing at −∞ the opening is still queued, and the hold is 60 minutes past ten
    // minus −∞, which is +∞. That passes the "0 or more" rule and is kept.
    const std::vector<TradeActivityEvent> kept{early, closing(60)};
    EXPECT_EQ(SessionActivitySummary::holdStatistics(kept)->longest, kInf);
}

TEST(SessionActivitySummary, CountsAndMoneyFigures) {
    std::vector<TradeActivityEvent> events{
        make({.kind = Kind::closed, .profit = 50.0, .isWin = true}),
        make({.kind = Kind::closed, .profit = -20.0}),
        make({.kind = Kind::closed}),  // no profit: counted, adds no money
        make({.kind = Kind::closed, .profit = 0.0, .isWin = true}),
        make({.kind = Kind::opened, .isWin = true}),  // never a win
        make({.kind = Kind::forgone, .reason = Reason::capitalLimit}),
        make({.kind = Kind::forgone, .reason = Reason::capitalLimit}),
        make({.kind = Kind::forgone, .reason = Reason::cardBankroll}),
        make({.kind = Kind::forgone, .isWin = true}),
    };
    const SessionActivitySummary s(events, -7);
    EXPECT_EQ(s.closedTrades, 4);
    // Wins follow the isWin flag of closings, not the sign of the profit: the closing with profit
    // 0 counts. The other two of the four closings are losses, including the one without a profit,
    // so the rate is 2 / 4 = 50 percent.
    EXPECT_EQ(s.wins, 2);
    EXPECT_EQ(s.losses, 2);
    EXPECT_EQ(s.winRate, 50);
    EXPECT_EQ(s.grossProfit, 50);
    EXPECT_EQ(s.grossLoss, -20);
    // 50 + (−20) = 30; the unrealized −7 stays out of the net figure.
    EXPECT_EQ(s.netPnL, 30);
    EXPECT_EQ(s.openEvents, 1);
    EXPECT_EQ(s.forgoneEvents, 4);
    // The total of four also holds one cardBankroll event and one without a reason, and neither
    // counts here.
    EXPECT_EQ(s.forgoneCapitalLimit, 2);
    EXPECT_EQ(s.unrealizedPnL, -7);
}

TEST(SessionActivitySummary, MostActiveSymbolCountsClosingsAndBreaksTiesByText) {
    auto closed = [](const char* symbol, const char* granularity = "5m") {
        return make({.kind = Kind::closed, .symbol = symbol, .granularity = granularity});
    };
    auto opened = [](const char* symbol) { return make({.kind = Kind::opened, .symbol = symbol}); };
    struct Case {
        const char* name;
        std::vector<TradeActivityEvent> events;
        std::optional<std::string> expected;
    };
    // Comparison is by character code, so "MSFT" sorts before "aapl" because capitals precede
    // small letters. SPY wins with one closing in each of three timeframes against two for MSFT,
    // which shows that the count is kept per symbol and not per card.
    const Case cases[] = {
        {"tie goes to the smallest text",
         {closed("MSFT"), closed("MSFT"), closed("AAPL"), closed("AAPL")},
         "AAPL"},
        {"character-code order", {closed("aapl"), closed("MSFT")}, "MSFT"},
        {"a symbol's timeframes add up",
         {closed("MSFT"), closed("MSFT"), closed("SPY", "5m"), closed("SPY", "1h"),
          closed("SPY", "15m")},
         "SPY"},
        {"openings do not count", {opened("AAPL"), opened("AAPL"), closed("TSLA")}, "TSLA"},
        {"no closing", {opened("AAPL")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionActivitySummary(c.events, 0).mostActiveSymbol, c.expected);
    }
}

TEST(SessionActivitySummary, PerTimeframeOrdersByMinutesThenText) {
    std::vector<TradeActivityEvent> events;
    for (const char* g : {"1h", "5m", "60m", "15m", "5m"})
        events.push_back(make({.kind = Kind::closed, .granularity = g, .profit = 10.0}));
    events.push_back(make({.kind = Kind::opened, .granularity = "1h"}));
    const auto groups = SessionActivitySummary::perTimeframe(events);
    std::vector<std::string> order;
    for (const auto& g : groups) order.push_back(g.granularity);
    // The order is by length, so "5m" precedes "15m" although its text sorts later. "1h" and "60m"
    // both last 60 minutes but stay separate groups, and the text breaks their tie.
    EXPECT_EQ(order, (std::vector<std::string>{"5m", "15m", "1h", "60m"}));
    EXPECT_EQ(groups[0].summary.closedTrades, 2);
    EXPECT_EQ(groups[0].summary.netPnL, 20);
    EXPECT_EQ(groups[2].summary.openEvents, 1);
    // Groups are built from events alone, so they carry no unrealized figure.
    EXPECT_EQ(groups[2].summary.unrealizedPnL, 0);
}

TEST(SessionActivitySummary, PerSideMergesLetterCaseAndDropsOtherSides) {
    // Profit is set just for closings and a reason just for forgone events, so each event has the
    // fields its kind would carry.
    auto event = [](Kind kind, std::optional<std::string> side, double profit = 0) {
        return make(
            {.kind = kind,
             .profit = kind == Kind::closed ? std::optional(profit) : std::nullopt,
             .side = std::move(side),
             .reason = kind == Kind::forgone ? std::optional(Reason::capitalLimit) : std::nullopt});
    };
    const std::vector<TradeActivityEvent> events{
        event(Kind::opened, "Long"),        event(Kind::closed, "long", 5),
        event(Kind::closed, "LONG", -2),    event(Kind::forgone, "long"),
        event(Kind::closed, "sideways", 9), event(Kind::closed, std::nullopt, 9),
        event(Kind::opened, "short"),       event(Kind::opened, "Short"),
    };
    const auto sides = SessionActivitySummary::perSide(events);
    ASSERT_EQ(sides.size(), 1u);  // short has openings but no closing
    EXPECT_EQ(sides[0].side, "long");
    EXPECT_EQ(sides[0].summary.closedTrades, 2);
    // 5 + (−2) = 3 from "long" and "LONG". Either 9 showing up here would mean that "sideways" or
    // a missing side had leaked into the group.
    EXPECT_EQ(sides[0].summary.netPnL, 3);
    EXPECT_EQ(sides[0].summary.openEvents, 1);
    // The input does hold a forgone event with side "long"; the per-side grouping leaves it out.
    EXPECT_EQ(sides[0].summary.forgoneEvents, 0);

    // Short is listed first on purpose: the result has long first whatever the input order.
    const std::vector<TradeActivityEvent> both{event(Kind::closed, "short", 1),
                                               event(Kind::closed, "long", 1)};
    const auto ordered = SessionActivitySummary::perSide(both);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].side, "long");
    EXPECT_EQ(ordered[1].side, "short");
}
