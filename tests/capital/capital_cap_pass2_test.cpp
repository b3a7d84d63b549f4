// The capital-cap pass 2: the filter in event order, the refusals and admitted trades, each
// card's rebuilt summary and curve, the progress reports; and, on random inputs, the grouped
// rebuild against a literal per-card scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CapitalTestFixtures.h"
#include "capital/CapitalCapPass2.h"

using namespace quillex::capital;
using quillex::capital::fixtures::openRecord;
using quillex::capital::fixtures::referenceCardOrder;
using quillex::capital::fixtures::referenceSummary;
using quillex::session::DeploymentEvent;

namespace {

constexpr double kNineThirty = 1'700'040'600;  // any instant; minutes are added to it

// Turns a clock time into seconds by its distance from 9:30. For at(10, 5) that is 60 - 25 = 35
// minutes, so 2100 seconds after kNineThirty.
double at(int hour, int minute) {
    return kNineThirty + ((hour - 9) * 60 + (minute - 30)) * 60.0;
}

// Builds an opening by position, so the arguments must follow the field order of TimedEvent.
// Symbol and granularity stay XYZ and 5m even when another card is named; a test that needs them
// to match must set them afterwards, as randomRun does.
TimedEvent opening(std::string id, double time, double notional, std::string card = "XYZ_5m") {
    return TimedEvent{TimedEvent::Kind::open,
                      std::move(id),
                      std::move(card),
                      "XYZ",
                      "5m",
                      101,
                      "long",
                      time,
                      notional};
}
// The notional defaults to 0 because a closing's own amount must not matter: what is freed is the
// amount its opening took.
TimedEvent closing(std::string id, double time, double notional = 0, std::string card = "XYZ_5m") {
    return TimedEvent::closing(std::move(id), std::move(card), time, notional);
}

// Copies each summary into a shared, constant object, as the map type wants. If a card is listed
// twice, the later entry wins.
Pass1Summaries summariesOf(std::initializer_list<std::pair<std::string, BacktestSummary>> list) {
    Pass1Summaries out;
    for (const auto& [card, s] : list) out[card] = std::make_shared<const BacktestSummary>(s);
    return out;
}

// Symbol, granularity and candle count are the parts a rebuild is expected to carry over.
BacktestSummary pass1(std::string symbol, std::string granularity, std::int64_t candles = 500) {
    BacktestSummary s;
    s.symbol = std::move(symbol);
    s.granularity = std::move(granularity);
    s.candleCount = candles;
    s.totalTrades = 99;  // pass-1 figures that the rebuild must not keep
    s.netPnL = 12345;
    return s;
}

// Gives the admitted ids in id order, not in the order of admission, so the expected lists in the
// table must be sorted as text.
std::vector<std::string> admittedOf(const std::vector<TimedEvent>& events, double cap) {
    return capitalCapAdmittedIds(events, cap).sorted();
}

// Keeps one progress call for later checks. The text is an owned string because the reporter gets
// only a view, which need not outlive the call.
struct Report {
    std::string text;
    double fraction;
    bool force;
};

}  // namespace

TEST(CapitalCapFilter, Table) {
    struct Case {
        const char* name;
        std::vector<TimedEvent> events;
        double cap;
        std::vector<std::string> admitted;
    };
    // The amounts sit on the edges of the rules. Three openings of 4000 would reach 12,000, so the
    // third is refused, while 6000 + 4000 lands exactly on 10,000 and passes. Of two ids at one
    // time, "m10" sorts before "m2" because the ids compare as text. After a refused "b", its
    // closing leaves 8000 in use and "c" would need 16,000. A closing that carries 1 still frees
    // the full 8000; were just 1 freed, 7999 + 10,000 would be over the cap.
    const Case cases[] = {
        {"no events", {}, 10'000, {}},
        {"third of three 4,000 openings refused",
         {opening("a", at(9, 30), 4000), opening("b", at(9, 31), 4000),
          opening("c", at(9, 32), 4000)},
         10'000,
         {"a", "b"}},
        {"a closing at the same time sorts before the opening",
         {opening("A", at(10, 0), 6000), opening("B", at(10, 5), 4000), closing("A", at(10, 5)),
          opening("C", at(10, 6), 6000)},
         10'000,
         {"A", "B", "C"}},
        {"an opening exactly at the cap is admitted",
         {opening("a", at(10, 0), 6000), opening("b", at(10, 1), 4000)},
         10'000,
         {"a", "b"}},
        {"equal times in id order: the smaller id wins",
         {opening("m2", at(10, 0), 6000), opening("m10", at(10, 0), 6000)},
         10'000,
         {"m10"}},
        {"a refused trade's closing frees nothing",
         {opening("a", at(10, 0), 8000), opening("b", at(10, 1), 8000), closing("b", at(10, 2)),
          opening("c", at(10, 3), 8000)},
         10'000,
         {"a"}},
        {"a closing frees what its opening took, not its own notional",
         {opening("a", at(10, 0), 8000), closing("a", at(10, 1), 1),
          opening("b", at(10, 2), 10'000)},
         10'000,
         {"a", "b"}},
        {"cap 0 refuses all", {opening("a", at(10, 0), 1), opening("b", at(10, 1), 1)}, 0, {}},
        {"a negative cap refuses all", {opening("a", at(10, 0), 1)}, -5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(admittedOf(c.events, c.cap), c.admitted);
    }
}

TEST(CapitalCapBatch, RefusalsCountsAndApprovedTrades) {
    // Listed out of time order on purpose. In time order "a" takes 4000, "b" brings 8000, and "c"
    // at 9:32 would make 12,000 and is refused. The closing of "b" at 9:40 comes too late to make
    // room.
    const std::vector<TimedEvent> events = {opening("c", at(9, 32), 4000),
                                            opening("a", at(9, 30), 4000),
                                            opening("b", at(9, 31), 4000), closing("b", at(9, 40))};
    std::vector<BacktestCapitalTradeRecord> trades = {openRecord("c", at(9, 32), 4000),
                                                      openRecord("a", at(9, 30), 4000),
                                                      openRecord("b", at(9, 31), 4000)};
    trades[2].closeTime = at(9, 40);
    trades[2].netProfit = 0;  // no win flag and exactly 0: a win
    const auto summaries = summariesOf({{"XYZ_5m", pass1("XYZ", "5m")}});
    // Admission is decided once from the events; the batch builder then applies these ids to both
    // events and trades.
    const auto admitted = capitalCapAdmittedIds(events, 10'000);
    const auto result = buildCappedBatchResult(admitted, events, trades, summaries, 6, nullptr);

    EXPECT_EQ(result.forgoneCapitalLimit, 1);
    // Counts admitted openings, so "b" is included although it has closed since.
    EXPECT_EQ(result.approvedOpenCount, 2);
    // Fatal, since the next checks index the first element.
    ASSERT_EQ(result.forgoneEvents.size(), 1U);
    EXPECT_EQ(result.forgoneEvents[0].event, events[0]);
    EXPECT_EQ(result.forgoneEvents[0].reason,
              quillex::session::TradeActivityEvent::ForgoneReason::capitalLimit);
    EXPECT_EQ(result.approvedTrades,
              (std::vector<BacktestCapitalTradeRecord>{trades[1], trades[2]}));  // archive order

    const auto& s = result.cardResults.at("XYZ_5m");
    // Comes from the months argument, as pass1 sets none.
    EXPECT_EQ(s.months, 6);
    EXPECT_EQ(s.candleCount, 500);
    // Only the settled "b" counts as a trade. The still open "a" shows up under the open positions
    // below, and the 99 from pass 1 is gone.
    EXPECT_EQ(s.totalTrades, 1);
    EXPECT_EQ(s.wins, 1);
    EXPECT_EQ(s.losses, 0);
    EXPECT_EQ(s.winRate, 100);
    EXPECT_EQ(s.openPositionsAtEnd, 1);
    EXPECT_EQ(s.deployedAtEnd, 4000);
    EXPECT_EQ(result.totalNetPnL, s.netPnL);
}

TEST(CapitalCapBatch, CapZeroRefusesEveryOpening) {
    // The closing of "a" has no admitted opening to match, so it must not put a point on the
    // curve.
    const std::vector<TimedEvent> events = {opening("a", at(10, 0), 1), opening("b", at(10, 1), 1),
                                            closing("a", at(10, 2))};
    const std::vector<BacktestCapitalTradeRecord> trades = {openRecord("a", at(10, 0), 1),
                                                            openRecord("b", at(10, 1), 1)};
    const auto summaries = summariesOf({{"XYZ_5m", pass1("XYZ", "5m")}});
    const auto result = buildCappedBatchResult(capitalCapAdmittedIds(events, 0), events, trades,
                                               summaries, 12, nullptr);
    EXPECT_EQ(result.approvedOpenCount, 0);
    EXPECT_EQ(result.forgoneCapitalLimit, 2);
    EXPECT_TRUE(result.approvedTrades.empty());
    // A card with a pass-1 summary still gets a result when nothing was admitted, with its figures
    // reset rather than left at 99 trades and 12,345.
    const auto& s = result.cardResults.at("XYZ_5m");
    EXPECT_EQ(s.totalTrades, 0);
    EXPECT_EQ(s.netPnL, 0);
    EXPECT_TRUE(s.deploymentEvents.empty());
    EXPECT_FALSE(s.peakDeployedAt.has_value());
}

TEST(CapitalCapBatch, CardWhoseOnlyTradeIsStillOpen) {
    const std::vector<TimedEvent> events = {opening("a", at(10, 0), 2500)};
    auto trade = openRecord("a", at(10, 0), 2500);
    // Exactly representable in binary, so the sums below can be compared without a tolerance.
    trade.unrealizedPnL = -42.25;
    const std::vector<BacktestCapitalTradeRecord> trades = {trade};
    const auto result =
        buildCappedBatchResult(capitalCapAdmittedIds(events, 10'000), events, trades,
                               summariesOf({{"XYZ_5m", pass1("XYZ", "5m")}}), 24, nullptr);
    const auto& s = result.cardResults.at("XYZ_5m");
    EXPECT_EQ(s.totalTrades, 0);
    // With no settled trade there is nothing to divide by, and the rate must be 0, not NaN.
    EXPECT_EQ(s.winRate, 0);
    EXPECT_EQ(s.openPositionsAtEnd, 1);
    EXPECT_EQ(s.deployedAtEnd, 2500);
    EXPECT_EQ(s.unrealizedPnL, -42.25);
    // Net includes the unrealized part of open positions: 0 settled plus -42.25.
    EXPECT_EQ(s.netPnL, -42.25);
}

TEST(CapitalCapBatch, CurveAndPeak) {
    // The refused pair is listed last but lies in time between "two" and the closing of "one". The
    // curve must therefore sort by time and skip both of its events: 1000, then 1000 + 2000 =
    // 3000, then 3000 - 1000 = 2000.
    const std::vector<TimedEvent> events = {
        opening("one", at(10, 0), 1000), opening("two", at(11, 0), 2000), closing("one", at(12, 0)),
        opening("refused", at(11, 30), 50'000), closing("refused", at(11, 45))};
    const auto admitted = capitalCapAdmittedIds(events, 10'000);
    const auto curve = cappedCardTimeline("XYZ_5m", events, admitted);
    EXPECT_EQ(curve.events, (std::vector<DeploymentEvent>{
                                {at(10, 0), 1000}, {at(11, 0), 3000}, {at(12, 0), 2000}}));
    EXPECT_EQ(curve.peak, 3000);
    EXPECT_EQ(curve.peakTime, at(11, 0));
    // A card without events gives the empty default curve, not an error.
    EXPECT_EQ(cappedCardTimeline("ABC_1h", events, admitted), CappedCardTimeline{});

    // No trade records are passed here, which shows that curve and peak are rebuilt from the
    // events alone.
    const auto result = buildCappedBatchResult(
        admitted, events, {}, summariesOf({{"XYZ_5m", pass1("XYZ", "5m")}}), 24, nullptr);
    const auto& s = result.cardResults.at("XYZ_5m");
    EXPECT_EQ(s.deploymentEvents, curve.events);
    EXPECT_EQ(s.maxDeployedPeak, 3000);
    EXPECT_EQ(s.peakDeployedAt, at(11, 0));
}

TEST(CapitalCapBatch, CardsInCardOrderWithTheirFractions) {
    std::vector<TimedEvent> events;
    std::vector<BacktestCapitalTradeRecord> trades;
    // The cards are fed in the reverse of the expected order for those that have a summary, so
    // reports in input order would fail. "XYZ_15m" comes before "XYZ_5m" because the text is
    // compared, not the length of the interval.
    for (const char* card : {"XYZ_5m", "XYZ_15m", "ABC_1h", "NOSUMMARY_5m"}) {
        events.push_back(opening(std::string("id_") + card, at(10, 0), 100, card));
        trades.push_back(openRecord(std::string("id_") + card, at(10, 0), 100, card));
    }
    const auto summaries = summariesOf({{"XYZ_5m", pass1("XYZ", "5m")},
                                        {"XYZ_15m", pass1("XYZ", "15m")},
                                        {"ABC_1h", pass1("ABC", "1h")}});
    std::vector<Report> reports;
    const Pass2Reporter reporter = [&](std::string_view text, double fraction, bool force) {
        reports.push_back({std::string(text), fraction, force});
    };
    // The cap is far above the 400 in use, so every opening is admitted and the test is about
    // cards and reports alone.
    const auto result = buildCappedBatchResult(capitalCapAdmittedIds(events, 1e9), events, trades,
                                               summaries, 24, reporter);

    ASSERT_EQ(reports.size(), 3U);
    const char* texts[] = {"Pass 2/2 \xC2\xB7 card 1/3 \xC2\xB7 ABC 1h",
                           "Pass 2/2 \xC2\xB7 card 2/3 \xC2\xB7 XYZ 15m",
                           "Pass 2/2 \xC2\xB7 card 3/3 \xC2\xB7 XYZ 5m"};
    // These lie on 0.12 + 0.78 * k / 3 for k = 1 to 3: 0.12 + 0.26 = 0.38, then 0.64 and 0.90. The
    // last card ends at 0.90, whether there are three cards or, as in the next test, one.
    const double fractions[] = {0.38, 0.64, 0.90};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(reports[k].text, texts[k]);
        EXPECT_NEAR(reports[k].fraction, fractions[k], 1e-12);
        EXPECT_FALSE(reports[k].force);
    }
    // A card without a pass-1 summary gets no result; its trade is still approved.
    EXPECT_EQ(result.cardResults.size(), 3U);
    EXPECT_FALSE(result.cardResults.contains("NOSUMMARY_5m"));
    EXPECT_EQ(result.approvedTrades.size(), 4U);
    // Counts openings over all cards, including the one without a summary.
    EXPECT_EQ(result.approvedOpenCount, 4);
    // If the pass-1 net were kept, the three cards would add up to 37,035.
    EXPECT_EQ(result.totalNetPnL, 0);
}

TEST(CapitalCapPass2, RunsOverTheStoresAndReportsTheFilterFirst) {
    BacktestCapitalEventCollector collector;
    BacktestCapitalPass1Archive archive;
    collector.clear({"XYZ_5m"});
    archive.clear({"XYZ_5m"});
    collector.append(opening("a", at(9, 30), 4000));
    collector.append(opening("b", at(9, 31), 4000));
    collector.append(opening("c", at(9, 32), 4000));
    // The records share one time while the openings are a minute apart. Admission goes by the
    // events and reaches the records through their ids, so these times don't decide who is
    // refused.
    for (const char* id : {"a", "b", "c"}) archive.append(openRecord(id, at(9, 30), 4000));
    archive.setPass1Summary("XYZ_5m", pass1("XYZ", "5m"));

    std::vector<Report> reports;
    // The stores must still hold their contents afterwards, since the last check runs the pass
    // over them again and expects an equal result.
    const auto result = runCapitalCapPass2(
        collector, archive, 24,
        [&](std::string_view text, double fraction, bool force) {
            reports.push_back({std::string(text), fraction, force});
        },
        10'000);
    // One report for the filter and one for the single card.
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0].text, "Pass 2/2 \xC2\xB7 filtering opens under cap\xE2\x80\xA6");
    EXPECT_EQ(reports[0].fraction, 0.08);
    EXPECT_NEAR(reports[1].fraction, 0.90, 1e-12);
    EXPECT_EQ(result.approvedOpenCount, 2);
    EXPECT_EQ(result.forgoneCapitalLimit, 1);
    EXPECT_EQ(result.forgoneEvents[0].event.id, "c");
    // Without a reporter the same result.
    EXPECT_EQ(runCapitalCapPass2(collector, archive, 24, nullptr, 10'000), result);
}

// ---- Random inputs against a literal implementation ----------------------------------------

namespace {

// Event order exactly as written: time, closings first, id text, then list order.
std::vector<const TimedEvent*> literalSorted(const std::vector<TimedEvent>& events) {
    // Holds pointers into the caller's vector, which must outlive the result and not be resized
    // meanwhile.
    std::vector<const TimedEvent*> out;
    for (const auto& e : events) out.push_back(&e);
    // The stable sort supplies the last rule: events equal in time, kind and id keep their list
    // order. Repeated ids make such ties possible, and their amounts can differ.
    std::stable_sort(out.begin(), out.end(), [](const TimedEvent* a, const TimedEvent* b) {
        if (a->time != b->time) return a->time < b->time;
        // Reached only when the kinds differ, so exactly one of the two is a closing and the order
        // stays strict.
        if (a->kind != b->kind) return a->kind == TimedEvent::Kind::close;
        return a->id < b->id;
    });
    return out;
}

// The reference filter: one walk in event order with a running total. An opening is admitted if
// the total stays at or below a positive cap; otherwise it leaves no trace in the state.
std::set<std::string> literalAdmitted(const std::vector<TimedEvent>& events, double cap) {
    std::set<std::string> admitted;
    std::map<std::string, double> open;
    double deployed = 0;
    for (const TimedEvent* e : literalSorted(events)) {
        if (e->kind == TimedEvent::Kind::close) {
            // A closing whose id isn't open is ignored. That covers refused openings, ids that
            // were never opened and a second closing.
            if (auto it = open.find(e->id); it != open.end()) {
                // Takes back the stored amount; randomRun gives its closings half the notional, so
                // using the event's own value would show up as a difference.
                deployed -= it->second;
                open.erase(it);
            }
        } else if (cap > 0 && deployed + e->notional <= cap) {
            deployed += e->notional;
            admitted.insert(e->id);
            // A repeated id replaces the stored amount while the total keeps both. After "dup0"
            // with 500 and again with 300, the total is 800 and a closing frees 300. The tested
            // filter must agree on this.
            open[e->id] = e->notional;
        }
    }
    return admitted;
}

// The per-card rebuild as a scan of every record and event for each card.
CappedBacktestBatchResult literalBatch(const AdmittedIds& admitted,
                                       const std::vector<TimedEvent>& events,
                                       const std::vector<BacktestCapitalTradeRecord>& trades,
                                       const Pass1Summaries& summaries, std::int64_t months) {
    // Uses the module's own stats and curve functions on purpose. They are checked against literal
    // versions separately, so a difference here points to the grouping by card.
    CappedBacktestBatchResult r;
    for (const auto& e : events)
        if (e.kind == TimedEvent::Kind::open && !admitted.contains(e.id))
            r.forgoneEvents.push_back(
                {e, quillex::session::TradeActivityEvent::ForgoneReason::capitalLimit});
    for (const auto& t : trades)
        if (admitted.contains(t.bracketId)) r.approvedTrades.push_back(t);
    // Fixes the order in which the cards' nets are added below. Floating-point sums depend on that
    // order, and the results are compared exactly.
    const auto cards = referenceCardOrder(summaries);
    for (const auto& [cardId, s] : cards) {
        std::vector<BacktestCapitalTradeRecord> mine;
        for (const auto& t : trades)
            if (t.cardId == cardId) mine.push_back(t);
        const auto stats = cappedCardStats(mine, admitted);
        auto curve = cappedCardTimeline(cardId, events, admitted);
        // Starts from the pass-1 summary, the months and the stats; the curve fields are then
        // filled in from the events.
        BacktestSummary n = referenceSummary(*s, months, stats);
        n.maxDeployedPeak = curve.peak;
        n.peakDeployedAt = curve.peakTime;
        n.deploymentEvents = curve.events;
        // Sums just the cards that have a summary. Trades of other cards are approved above but
        // add nothing here.
        r.totalNetPnL += n.netPnL;
        r.cardResults[cardId] = n;
    }
    r.forgoneCapitalLimit = static_cast<std::int64_t>(r.forgoneEvents.size());
    r.approvedOpenCount = static_cast<std::int64_t>(admitted.size());
    return r;
}

// Literal stats and curve, by the text of the rules.
CappedCardStats literalStats(const std::vector<BacktestCapitalTradeRecord>& records,
                             const std::set<std::string>& admitted) {
    CappedCardStats s;
    for (const auto& r : records) {
        if (!admitted.contains(r.bracketId)) continue;
        // A record counts as settled only with both a close time and a net profit. One that has a
        // close time but no profit falls through both branches and counts nowhere.
        if (r.closeTime && r.netProfit) {
            ++s.closedCount;
            s.netProfit += *r.netProfit;
            // A win flag, when present, beats the sign of the profit. Without one, 0 is a win.
            if (r.isWin ? *r.isWin : *r.netProfit >= 0)
                ++s.wins;
            else
                ++s.losses;
        } else if (!r.closeTime) {
            ++s.openCount;
            s.deployedAtEnd += r.notional;
            // A missing unrealized figure counts as 0, here and in the net below.
            s.unrealizedAtEnd += r.unrealizedPnL.value_or(0);
            s.netProfit += r.unrealizedPnL.value_or(0);
        }
    }
    return s;
}

// The reference curve: it replays one card's events in event order and records the level after
// each change.
CappedCardTimeline literalCurve(const std::string& cardId, const std::vector<TimedEvent>& events,
                                const std::set<std::string>& admitted) {
    std::vector<TimedEvent> mine;
    for (const auto& e : events)
        if (e.cardId == cardId) mine.push_back(e);
    CappedCardTimeline c;
    std::map<std::string, double> open;
    // No level reached here is -1, so the first admitted opening is recorded without a special
    // case.
    double deployed = 0, last = -1;
    for (const TimedEvent* e : literalSorted(mine)) {
        // The opening must be open on this card, so a closing can't free an amount that another
        // card took under the same repeated id.
        if (e->kind == TimedEvent::Kind::close && open.contains(e->id)) {
            deployed -= open[e->id];
            open.erase(e->id);
        } else if (e->kind == TimedEvent::Kind::open && admitted.contains(e->id)) {
            // Admission goes by id, so an id admitted once lets through every opening on this card
            // that carries it.
            open[e->id] = e->notional;
            deployed += e->notional;
        } else {
            // Refused openings and unmatched closings leave the level alone and must not reach the
            // recording below.
            continue;
        }
        // Equal times are not merged. A closing from 1000 to 0 and an opening back to 1000 in the
        // same second give two points.
        if (deployed != last) {
            c.events.push_back({e->time, deployed});
            last = deployed;
        }
        // Strictly greater, so the peak time is the first moment the highest level was reached,
        // not a later return to it.
        if (deployed > c.peak) {
            c.peak = deployed;
            c.peakTime = e->time;
        }
    }
    return c;
}

struct RandomRun {
    std::vector<TimedEvent> events;
    std::vector<BacktestCapitalTradeRecord> trades;
    Pass1Summaries summaries;
};

// Cards with trades on a coarse grid (many equal times), now and then a repeated id, a closing
// without an opening, a trade still open, a settled trade without a win flag.
RandomRun randomRun(std::mt19937_64& rng) {
    // Each draw moves the shared generator on, so adding, removing or reordering a draw changes
    // the cases that follow.
    RandomRun run;
    const char* symbols[] = {"AAPL", "MSFT", "ABC"};
    const char* frames[] = {"5m", "15m", "1h"};
    const int cards = 1 + static_cast<int>(rng() % 6);
    for (int c = 0; c < cards; ++c) {
        const std::string symbol = symbols[rng() % 3], frame = frames[rng() % 3];
        // Even c adds a suffix, as in "AAPL_5m_0", while odd c gives the plain "AAPL_5m". Cards 1,
        // 3 and 5 can therefore coincide, and their trade ids then repeat as well.
        const std::string card = symbol + "_" + frame + (c % 2 ? "" : "_" + std::to_string(c));
        // About one card in five goes without a summary, to cover trades that are approved but get
        // no card result.
        if (rng() % 5)
            run.summaries[card] = std::make_shared<const BacktestSummary>(
                pass1(symbol, frame, static_cast<std::int64_t>(rng() % 1000)));
        const int count = static_cast<int>(rng() % 30);
        for (int k = 0; k < count; ++k) {
            const double open = 1'700'000'000 + 300.0 * static_cast<double>(rng() % 12);
            // About one id in eight is "dup0" to "dup2", shared by all cards, so ids also repeat
            // across cards.
            const std::string id = rng() % 8 == 0 ? "dup" + std::to_string(rng() % 3)
                                                  : "sim_" + card + "_" + std::to_string(k);
            // From 100.1 to 4000.1. The tenth isn't exact in binary, so adding in another order
            // can change the last bits and fail the exact comparisons.
            const double notional = 100.0 * static_cast<double>(1 + rng() % 40) + 0.1;
            auto e = opening(id, open, notional, card);
            e.symbol = symbol;
            e.granularity = frame;
            run.events.push_back(e);
            auto r = openRecord(id, open, notional, card);
            r.symbol = symbol;
            r.granularity = frame;
            // Shape 0 stays open, 1 and 3 settle with a profit but no win flag, 2 settles with a
            // flag, and 4 closes without setting a profit.
            const unsigned shape = static_cast<unsigned>(rng() % 5);
            if (shape > 0) {
                // Can equal the opening time. The closing then sorts before its own opening, frees
                // nothing, and the amount stays in use.
                const double close = open + 300.0 * static_cast<double>(rng() % 6);
                run.events.push_back(closing(id, close, notional * 0.5, card));
                r.closeTime = close;
                if (shape != 4) r.netProfit = static_cast<double>(rng() % 201) - 100.3;
                if (shape == 2) r.isWin = rng() % 2 == 0;
            } else if (rng() % 2) {
                r.unrealizedPnL = static_cast<double>(rng() % 50) - 25.7;
            }
            // About one record in ten is dropped while its events stay, so an admitted id may have
            // no trade.
            if (rng() % 10) run.trades.push_back(r);
            if (rng() % 15 == 0) run.events.push_back(closing("ghost", open, 1, card));
        }
    }
    // Mixes the times, then the stable sort groups the events by card again and keeps the mixed
    // order within each card. The code under test must therefore do its own ordering by time.
    std::shuffle(run.events.begin(), run.events.end(), rng);
    std::stable_sort(run.events.begin(), run.events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.cardId < b.cardId; });
    return run;
}

}  // namespace

TEST(CapitalCapRandom, FilterStatsCurveAndGroupedRebuildEqualTheLiteralScan) {
    // A fixed seed gives the same draws on each run, so the round number in a failure's trace is
    // enough to find the case again.
    std::mt19937_64 rng(20261216);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const auto run = randomRun(rng);
        // One round in seven or so has cap 0; the others range from 500 to 15,000, from refusing
        // most openings to admitting many.
        const double cap = rng() % 7 == 0 ? 0.0 : 500.0 * static_cast<double>(1 + rng() % 30);
        const auto admitted = capitalCapAdmittedIds(run.events, cap);
        const auto expectedIds = literalAdmitted(run.events, cap);
        // Fatal, because the checks below build on these ids. The set iterates in ascending order,
        // which matches sorted().
        ASSERT_EQ(admitted.sorted(),
                  std::vector<std::string>(expectedIds.begin(), expectedIds.end()));

        // Taken from the events, so cards without a summary are checked too.
        std::set<std::string> cards;
        for (const auto& e : run.events) cards.insert(e.cardId);
        for (const auto& card : cards) {
            std::vector<BacktestCapitalTradeRecord> mine;
            for (const auto& t : run.trades)
                if (t.cardId == card) mine.push_back(t);
            EXPECT_EQ(cappedCardStats(mine, admitted), literalStats(mine, expectedIds));
            EXPECT_EQ(cappedCardTimeline(card, run.events, admitted),
                      literalCurve(card, run.events, expectedIds));
        }

        const auto expected = literalBatch(admitted, run.events, run.trades, run.summaries, 18);
        // Same events as the filter saw (its index reused), and a copy (indexed again), and a
        // set given by its ids.
        EXPECT_EQ(
            buildCappedBatchResult(admitted, run.events, run.trades, run.summaries, 18, nullptr),
            expected);
        // One list object goes to both the filter and the rebuild.
        const TimedEventList shared(run.events);
        const auto sharedAdmitted = capitalCapAdmittedIds(shared, cap);
        EXPECT_EQ(
            buildCappedBatchResult(sharedAdmitted, shared, run.trades, run.summaries, 18, nullptr),
            expected);
        const auto byIds =
            AdmittedIds::fromIds(std::vector<std::string>(expectedIds.begin(), expectedIds.end()));
        EXPECT_EQ(buildCappedBatchResult(byIds, run.events, run.trades, run.summaries, 18, nullptr),
                  expected);
    }
}
