// The backtest activity list rebuilt from a pass-2 result.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "capital/BacktestActivityEvents.h"

using namespace quillex::capital;
using quillex::session::TradeActivityEvent;
using quillex::signals::Pattern;
using Kind = TradeActivityEvent::Kind;

namespace {

// Epoch seconds of this size, and sums with whole offsets, are exact in a double, so the tests
// below can compare event times with == and need no tolerance.
constexpr double kT0 = 1'700'000'000;

// Without a close time the record is a trade still open; a close time without a net profit yields
// no closing event either. The win flag and the effective notional stay at their defaults, so a
// test that depends on them sets them itself.
BacktestCapitalTradeRecord trade(std::string id, double openTime,
                                 std::optional<double> closeTime = std::nullopt,
                                 std::optional<double> net = std::nullopt) {
    BacktestCapitalTradeRecord r;
    r.bracketId = std::move(id);
    r.cardId = "XYZ_5m";
    r.symbol = "XYZ";
    r.granularity = "5m";
    r.pattern = 101;
    r.side = "short";
    r.openTime = openTime;
    r.closeTime = closeTime;
    r.notional = 1000;
    r.netProfit = net;
    return r;
}

// The symbol differs from the one in trade(), so a symbol in a result tells a refusal from a trade
// event. Pattern number 7 comes back as Pattern::seven, just as the trades' 101 comes back as
// Pattern::hammer.
ForgoneOpenEvent refusal(double time, std::int64_t pattern = 7) {
    return {
        TimedEvent{TimedEvent::Kind::open, "r", "ABC_1h", "ABC", "1h", pattern, "long", time, 50},
        TradeActivityEvent::ForgoneReason::capitalLimit};
}

// What identifies an event apart from its random id.
struct Shape {
    Kind kind;
    double time;
    std::string symbol;
    bool operator==(const Shape&) const = default;
};
// Keeps the list's order, so comparing two results checks the sequence of events as well as their
// content.
std::vector<Shape> shapes(const std::vector<TradeActivityEvent>& events) {
    std::vector<Shape> out;
    for (const auto& e : events) out.push_back({e.kind, e.time, e.symbol});
    return out;
}

// Works on its own copy and blanks the ids, since they are drawn anew on every call and would make
// otherwise equal events differ.
std::vector<TradeActivityEvent> withoutIds(std::vector<TradeActivityEvent> events) {
    for (auto& e : events) e.id = {};
    return events;
}

}  // namespace

TEST(BacktestActivityEvents, FieldsOfOpeningsClosingsAndRefusals) {
    auto t = trade("a", kT0, kT0 + 600, 25.5);
    t.isWin = true;
    // Unlike the record's notional of 1000, so the opening's amount shows which of the two was
    // taken.
    t.effectiveNotional = 500;
    const std::vector<BacktestCapitalTradeRecord> trades = {t};
    const std::vector<ForgoneOpenEvent> forgone = {refusal(kT0 + 60)};
    // The refusal at +60 s must land between the opening at 0 and the closing at +600 s: the
    // result is one list by time, not trades followed by refusals.
    const auto events = makeBacktestEvents(trades, forgone);
    ASSERT_EQ(events.size(), 3U);

    TradeActivityEvent opened;
    opened.time = kT0;
    opened.symbol = "XYZ";
    opened.granularity = "5m";
    opened.pattern = Pattern::hammer;
    opened.kind = Kind::opened;
    opened.side = "short";
    opened.notional = 500;  // the effective notional
    TradeActivityEvent refused;
    refused.time = kT0 + 60;
    refused.symbol = "ABC";
    refused.granularity = "1h";
    refused.pattern = Pattern::seven;
    refused.kind = Kind::forgone;
    refused.forgoneReason = TradeActivityEvent::ForgoneReason::capitalLimit;
    refused.side = "long";
    // Starting from the opening carries over symbol, granularity, pattern and side. What changes
    // is the time, the kind and the outcome, and the notional goes, because a closing reports
    // none.
    TradeActivityEvent closed = opened;
    closed.time = kT0 + 600;
    closed.kind = Kind::closed;
    closed.isWin = true;
    closed.profit = 25.5;
    closed.entryTime = kT0;
    closed.notional.reset();
    EXPECT_EQ(withoutIds(events), (std::vector<TradeActivityEvent>{opened, refused, closed}));
}

TEST(BacktestActivityEvents, Table) {
    struct Case {
        const char* name;
        std::vector<BacktestCapitalTradeRecord> trades;
        std::vector<ForgoneOpenEvent> forgone;
        std::vector<Shape> expected;
    };
    // Closed and with a profit, so the pattern number is the one reason left for it to give no
    // events.
    auto noPattern = trade("p2", kT0, kT0 + 60, 1);
    noPattern.pattern = 2;
    // Ties go by trade before kind. In the last case b opened earlier, so its closing at kT0
    // precedes the opening of a at kT0; a trade that opens and closes at one instant still shows
    // its opening first.
    const Case cases[] = {
        {"empty in, empty out", {}, {}, {}},
        {"raw value 2 gives no event", {noPattern}, {refusal(kT0, 2)}, {}},
        {"close time without net profit: the opening only",
         {trade("a", kT0, kT0 + 60)},
         {},
         {{Kind::opened, kT0, "XYZ"}}},
        {"opening before closing at one instant",
         {trade("a", kT0, kT0, 1)},
         {},
         {{Kind::opened, kT0, "XYZ"}, {Kind::closed, kT0, "XYZ"}}},
        {"a refusal after every trade event of its instant",
         {trade("b", kT0 - 60, kT0, 1), trade("a", kT0)},
         {refusal(kT0)},
         {{Kind::opened, kT0 - 60, "XYZ"},
          {Kind::closed, kT0, "XYZ"},
          {Kind::opened, kT0, "XYZ"},
          {Kind::forgone, kT0, "ABC"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shapes(makeBacktestEvents(c.trades, c.forgone)), c.expected);
    }
}

TEST(BacktestActivityEvents, WinFlagAndNotionalOfEachTrade) {
    struct Case {
        double net;
        std::optional<bool> isWin;
        bool expected;
    };
    // Without a stored flag a net profit of zero or more is a win, so 0 wins and -0.01 loses. A
    // stored flag overrides the sign: 5 with false stays a loss.
    const Case wins[] = {{0, std::nullopt, true}, {-0.01, std::nullopt, false}, {5, false, false}};
    for (const auto& c : wins) {
        auto t = trade("a", kT0, kT0 + 60, c.net);
        t.isWin = c.isWin;
        const auto events = makeBacktestEvents(std::vector{t}, {});
        ASSERT_EQ(events.size(), 2U);
        EXPECT_EQ(events[1].isWin, c.expected) << c.net;
    }
    auto t = trade("a", kT0);
    EXPECT_EQ(makeBacktestEvents(std::vector{t}, {})[0].notional, 1000);
    t.effectiveNotional = 500;
    EXPECT_EQ(makeBacktestEvents(std::vector{t}, {})[0].notional, 500);
}

TEST(BacktestActivityEvents, EqualOpenTimesInBracketIdOrder) {
    auto b = trade("sim_B", kT0);
    b.symbol = "B";
    auto a10 = trade("sim_A_10", kT0);
    a10.symbol = "A10";
    auto a9 = trade("sim_A_9", kT0);
    a9.symbol = "A9";
    // Ids compare as text, so sim_A_10 precedes sim_A_9 because '1' sorts before '9'. The symbols
    // are set to make that order visible, as the events do not carry the bracket id.
    const auto events = makeBacktestEvents(std::vector{b, a9, a10}, {});
    std::vector<std::string> symbols;
    for (const auto& e : events) symbols.push_back(e.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"A10", "A9", "B"}));
}

TEST(BacktestActivityEvents, TwoCallsDifferOnlyInTheirIds) {
    std::vector<BacktestCapitalTradeRecord> trades;
    // Ten trades share each of five opening instants and all fifty close together, so most of the
    // order rests on tie-breaking, which has to come out the same in both calls.
    for (int k = 0; k < 50; ++k)
        trades.push_back(trade("t" + std::to_string(k), kT0 + k % 5 * 60, kT0 + 600, k - 20.0));
    const std::vector<ForgoneOpenEvent> forgone = {refusal(kT0), refusal(kT0 + 120)};
    const auto first = makeBacktestEvents(trades, forgone);
    const auto second = makeBacktestEvents(trades, forgone);
    EXPECT_EQ(withoutIds(first), withoutIds(second));
    std::set<quillex::platform::Uuid> ids;
    for (const auto& list : {first, second})
        for (const auto& e : list) ids.insert(e.id);
    // Each call gives 50 openings, 50 closings and 2 refusals, so 204 distinct ids are expected;
    // one repeated within a call or between the two would shrink the set.
    EXPECT_EQ(ids.size(), first.size() + second.size());
}
