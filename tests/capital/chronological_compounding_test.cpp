// The compounding walk of pass 2: admissions under the moving cap and the card bankrolls,
// scaled profits, period and year-end steps, progress, a golden three-card run worked out by
// hand, and random runs against a literal reading of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <set>

#include "CapitalTestFixtures.h"
#include "capital/ChronologicalCompounding.h"
#include "capital/CompoundingJson.h"
#include "platform/LocalCalendar.h"

using namespace quillex::capital;
namespace walk = quillex::capital::BacktestChronologicalCompounding;
using quillex::platform::LocalCalendar;
using quillex::session::DeploymentEvent;
using quillex::settings::BacktestCompoundingAllocation;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;
using quillex::settings::TradingSettingsSnapshot;
using ForgoneReason = quillex::session::TradeActivityEvent::ForgoneReason;
using quillex::capital::fixtures::local;
using quillex::capital::fixtures::referenceCardOrder;
using quillex::capital::fixtures::referenceSummary;
using quillex::capital::fixtures::useZone;

namespace {

// The symbol is the text before the first '_', so "A_5m" gives "A". Without a '_', find returns
// npos and the whole text comes back.
std::string symbolOf(const std::string& card) {
    return card.substr(0, card.find('_'));
}
// Takes what follows the first '_', so "A_5m" gives "5m". Without a '_', npos + 1 wraps to 0 and
// the whole text comes back, as in symbolOf.
std::string frameOf(const std::string& card) {
    return card.substr(card.find('_') + 1);
}

// Symbol and frame are cut from the card text with the same helpers that record and RunInput::card
// use, so a trade's event, its record and its card's summary agree.
TimedEvent opening(const std::string& id, const std::string& card, double time, double notional) {
    return {
        TimedEvent::Kind::open, id, card, symbolOf(card), frameOf(card), 7, "long", time, notional};
}

// The archive's side of a trade. An empty close means it is still open at the end; a close and a
// net profit are separate arguments, so a test can leave out either one.
BacktestCapitalTradeRecord record(const std::string& id, const std::string& card, double open,
                                  double notional, std::optional<double> close,
                                  std::optional<double> net,
                                  std::optional<double> unrealized = std::nullopt) {
    BacktestCapitalTradeRecord r;
    r.bracketId = id;
    r.cardId = card;
    r.symbol = symbolOf(card);
    r.granularity = frameOf(card);
    r.pattern = 7;
    r.side = "long";
    r.openTime = open;
    r.closeTime = close;
    r.notional = notional;
    r.netProfit = net;
    r.unrealizedPnL = unrealized;
    // Without a net profit isWin stays unset, which differs from false. A net of exactly 0 is
    // stored as not a win.
    if (net) r.isWin = *net > 0;
    return r;
}

// A run's inputs, built trade by trade.
struct RunInput {
    // Events lie in the order the trades were added, a closing right after its opening, and so not
    // in time order. Whoever walks them has to sort first.
    std::vector<TimedEvent> events;
    std::vector<BacktestCapitalTradeRecord> records;
    Pass1Summaries summaries;

    // Registers the card's pass 1 summary. The candle count of 1000 is there to be recognised
    // again in the capped summaries; the fields not set here keep their defaults.
    void card(const std::string& id) {
        auto s = std::make_shared<BacktestSummary>();
        s->symbol = symbolOf(id);
        s->granularity = frameOf(id);
        s->candleCount = 1000;
        summaries[id] = s;
    }
    // A closed trade (net set) or one still open at the end (unrealized set).
    void trade(const std::string& id, const std::string& card, double open, double notional,
               std::optional<double> close, std::optional<double> net,
               std::optional<double> unrealized = std::nullopt) {
        events.push_back(opening(id, card, open, notional));
        // A trade without a closing time gets no closing event, so its capital stays deployed to
        // the end of the walk.
        if (close) events.push_back(TimedEvent::closing(id, card, *close, notional));
        records.push_back(record(id, card, open, notional, close, net, unrealized));
    }
};

// Baseline settings that the tests then change field by field. Tax, scale-in and the card
// bankrolls are off, and the full profit is reinvested, so a test sees only the rule it switches
// on. The cap of 50,000 is roomy against openings of 1,600.
TradingSettingsSnapshot monthly() {
    TradingSettingsSnapshot s;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    s.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
    s.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
    s.backtestCompoundingAggressionPercent = 100;
    s.tradeNotionalUSD = 1600;
    s.capitalLimitUSD = 50000;
    s.capitalLimitEnabled = true;
    s.scaleInStepPercent = 0;
    s.perCardBankrollEnabled = false;
    s.perCardBankrollUSD = 5000;
    return s;
}

struct Recorder {
    struct Report {
        std::string text;
        double fraction;
    };
    std::vector<Report> reports;
    // The returned callable holds a pointer to this Recorder, which therefore has to outlive every
    // walk that reports to it. The text is copied into a string because a string_view doesn't own
    // its characters.
    Pass2Reporter reporter() {
        return [this](std::string_view text, double fraction, bool) {
            reports.push_back({std::string(text), fraction});
        };
    }
};

struct WalkFixture : ::testing::Test {
    // Period keys, calendar years and the times made by local() all depend on the zone, so it is
    // fixed before each test. In the golden run 10:00 local in January is 18:00 UTC.
    void SetUp() override { useZone("America/Los_Angeles"); }
    // The number of months is fixed at 12 and the fixture's state is reused, so a second call
    // within one test starts from whatever the first one left and relies on the run to begin the
    // state anew.
    CappedBacktestBatchResult walkIt(const RunInput& r, const walk::WalkSettings& ws,
                                     std::int64_t symbols = 1, const Pass2Reporter& rep = nullptr) {
        return walk::run(r.events, r.records, r.summaries, ws, symbols, 12, rep, state);
    }
    // Declared before state because members are initialised in declaration order and state is
    // constructed from figures.
    quillex::settings::BacktestCompoundingState figures;
    BacktestCompoundingState state{figures};
};

// ---------------------------------------------------------------------------------------------
// The rules read literally: maps keyed by text, a backward search of the accepted list, each
// card's trades and events found by scanning, period keys as texts. Bit for bit the walk's
// result.

struct Reference {
    // The inputs, settings and state are held by reference, so a Reference must not outlive them.
    // The random test builds it as a temporary and runs it in the same expression.
    const RunInput& in;
    const walk::WalkSettings& ws;
    std::int64_t n;
    std::int64_t months;
    BacktestCompoundingState& state;

    const TradingSettingsSnapshot& s() const { return ws.trading; }

    // Orders by time, then closings before openings, then by id. Closings first lets capital freed
    // at an instant pay for an opening at that instant. It also means that a trade closing at its
    // own opening time has its closing seen first, when it isn't open yet.
    std::vector<TimedEvent> sorted() const {
        std::vector<TimedEvent> e = in.events;
        std::stable_sort(e.begin(), e.end(), [](const TimedEvent& a, const TimedEvent& b) {
            if (a.time != b.time) return a.time < b.time;
            if (a.kind != b.kind) return a.kind == TimedEvent::Kind::close;
            return a.id < b.id;
        });
        return e;
    }

    // One pass over the sorted events, then the last period and the tax year are settled, then the
    // per-card summaries are built. Sums are formed in a fixed order throughout, since the results
    // are compared exactly and floating-point addition depends on order.
    CappedBacktestBatchResult run() {
        const auto events = sorted();
        state.beginRun(s());
        std::map<std::string, BacktestCapitalTradeRecord> table;
        // Keyed by bracket id, so of two records with the same id the later one stands.
        for (const auto& r : in.records) table[r.bracketId] = r;
        // Holds the admitted size of each trade that is open now. An id missing here was refused,
        // already closed or not opened yet, and its closing is then ignored.
        std::map<std::string, double> open;
        std::map<std::string, std::int64_t> counts;
        double deployed = 0;
        std::set<std::string> admitted;
        std::vector<ForgoneOpenEvent> forgone;
        std::vector<walk::AcceptedTrade> accepted;
        // Both are running sums since the start of the run. atEnd is a copy of realized taken at
        // the last period change, so the difference is the card's profit in the current period;
        // total and totalAtEnd do the same for all cards together.
        std::map<std::string, double> realized, atEnd;
        double total = 0, totalAtEnd = 0;
        // Empty until the first event, so that event closes no period.
        std::optional<std::string> key;
        // The pool needs both the bankroll setting and active option-hold simulation; with either
        // one off, the balances are neither checked nor changed.
        const bool poolOn = s().perCardBankrollEnabled && ws.optionHoldSimulationActive;
        std::map<std::string, double> balance;
        std::vector<std::string> poolCards;
        if (poolOn)
            for (const auto& [id, summary] : in.summaries) {
                poolCards.push_back(id);
                balance[id] = static_cast<double>(s().perCardBankrollUSD);
            }
        // Splits an amount evenly over all cards with a summary, whether or not they traded; a
        // negative amount takes money away. The early return also avoids dividing by zero cards.
        const auto spread = [&](double amount) {
            if (poolCards.empty() || amount == 0) return;
            for (const auto& c : poolCards) balance[c] += amount / poolCards.size();
        };
        const double keep = s().backtestCompoundingAggressionPercent / 100.0;
        // Only gains are cut to the reinvested share; losses count in full. At 50 % a gain of 200
        // keeps 100, while a loss of 60 stays −60. From 0.999 upwards the amount passes through
        // without a multiplication.
        const auto kept = [&](double p) { return p > 0 && keep < 0.999 ? p * keep : p; };
        const auto closePeriod = [&](double time, int year, double profit) {
            // A period that nets exactly 0 takes no step and charges no earlier tax year. This
            // holds too when cards offset each other, say +50 and −50: their balances don't move,
            // and the caller still advances the baselines.
            if (profit == 0) return;
            // Reinvesting may first charge the tax of an earlier year. Comparing the totals before
            // and after gives the amount to take from the balances.
            const double taxBefore = state.totalTaxPaid();
            if (s().backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard) {
                std::vector<BacktestCompoundingState::CardAmount> amounts;
                std::vector<std::pair<std::string, double>> named;
                // Per-card allocation passes each card's own change since the last period end.
                // Cards without a change are left out, and named keeps the same amounts for the
                // bankroll update below.
                for (const auto& [card, value] : realized) {
                    const double d = value - (atEnd.count(card) ? atEnd[card] : 0);
                    if (d == 0) continue;
                    amounts.push_back({state.cardNumber(card), d});
                    named.emplace_back(card, d);
                }
                state.reinvestPeriodResult(s(), amounts, n, time, year, profit);
                if (poolOn) {
                    const double tax = state.totalTaxPaid() - taxBefore;
                    // The tax is shared by all cards even though the profits go to the cards that
                    // earned them.
                    if (tax > 0) spread(-tax);
                    for (const auto& [card, d] : named) balance[card] += kept(d);
                }
            } else {
                // With shared allocation no per-card amounts are passed, and the kept profit is
                // spread evenly over the balances, whichever card earned it.
                state.reinvestPeriodResult(s(), {}, n, time, year, profit);
                if (poolOn) {
                    const double tax = state.totalTaxPaid() - taxBefore;
                    if (tax > 0) spread(-tax);
                    spread(kept(profit));
                }
            }
        };
        // The step is held between 0 and 100 %, so a negative setting means no scale-in and a
        // larger one at most doubles the size with each opening.
        const double rate = std::clamp<std::int64_t>(s().scaleInStepPercent, 0, 100) / 100.0;
        for (const TimedEvent& e : events) {
            const std::string k = compoundingPeriodKey(e.time, s().backtestCompoundingPeriod);
            // The first event of a new period closes the old one before it is handled itself, so
            // an opening there is already sized with the new notional and cap. Periods without
            // events are passed over: a gap of several months closes once.
            if (key && *key != k) {
                // The step carries the new event's time but the old period's year. December's
                // profit, closed by a January event, thus belongs to the old tax year.
                const int year = yearOfPeriodKey(*key).value_or(localCalendarYear(e.time));
                closePeriod(e.time, year, total - totalAtEnd);
                // The baselines move even when the profit was 0 and closePeriod did nothing;
                // otherwise this period's card amounts would be counted again in the next one.
                atEnd = realized;
                totalAtEnd = total;
            }
            key = k;
            if (e.kind == TimedEvent::Kind::close) {
                // The closing of a refused opening frees nothing and books no profit.
                if (!open.count(e.id)) continue;
                // The size admitted at opening is released, not the event's own notional, so what
                // leaves deployed is what entered it.
                const double u = open[e.id];
                open.erase(e.id);
                counts[e.cardId] =
                    std::max<std::int64_t>(0, (counts.count(e.cardId) ? counts[e.cardId] : 1) - 1);
                // Only the capital returns to the card here. The profit reaches the balance when
                // the period closes, after tax and the reinvested share are settled.
                if (poolOn) balance[e.cardId] += u;
                deployed -= u;
                // Without a net profit in the record the capital is freed but nothing is booked,
                // and the accepted trade keeps its unrealized figure.
                if (table.count(e.id) && table[e.id].netProfit) {
                    const auto& r = table[e.id];
                    // Profit grows with size: 80 earned on 1600 becomes 100 when 2000 was
                    // admitted. A recorded notional of 0 gives no ratio, so the profit is then
                    // taken as it stands.
                    const double scale = r.notional > 0 ? u / r.notional : 1;
                    const double scaled = *r.netProfit * scale;
                    total += scaled;
                    realized[e.cardId] += scaled;
                    // Searches from the back, so the latest acceptance with this id is the one
                    // completed. Dropping the unrealized figure keeps the trade from counting
                    // twice, since open trades also enter the net profit.
                    for (auto it = accepted.rbegin(); it != accepted.rend(); ++it) {
                        if (it->record.bracketId != e.id) continue;
                        it->record.netProfit = scaled;
                        it->effectiveNotional = u;
                        it->scaledNetProfit = scaled;
                        it->scaledUnrealizedPnL.reset();
                        break;
                    }
                }
                continue;
            }
            // The size comes from the current notional of the state, not from the event. Each
            // trade the card already holds multiplies it once by 1 + rate: with 25 %, two held
            // trades turn 1600 into 1600 × 1.25² = 2500.
            const double base = static_cast<double>(state.tradeNotionalForCard(s(), e.cardId));
            const std::int64_t held = counts.count(e.cardId) ? counts[e.cardId] : 0;
            const double u = rate > 0 && held >= 1 ? base * std::pow(1 + rate, held) : base;
            // Checked before the cap, so it also applies with the limit switched off, and it is
            // still listed under capitalLimit.
            if (u <= 0) {
                forgone.push_back({e, ForgoneReason::capitalLimit});
                continue;
            }
            if (s().capitalLimitEnabled) {
                const double cap = state.capitalLimitAt(s(), e.time);
                // A size that fills the cap exactly is accepted; a cap of 0 or less refuses
                // everything. With 4500 deployed under a cap of 5000, an opening of 1500 would
                // reach 6000 and is refused.
                if (!(cap > 0 && cap >= deployed + u)) {
                    forgone.push_back({e, ForgoneReason::capitalLimit});
                    continue;
                }
            }
            // Comes after the cap, so an opening that fails both is listed under capitalLimit, and
            // no balance has been touched when the cap refuses.
            if (poolOn) {
                if (balance.count(e.cardId)) {
                    // The margin of 1e-9 accepts a size that the balance misses only through
                    // rounding in earlier additions.
                    if (!(balance[e.cardId] + 1e-9 >= u)) {
                        forgone.push_back({e, ForgoneReason::cardBankroll});
                        continue;
                    }
                    balance[e.cardId] -= u;
                } else if (u <= 1e-9) {
                    balance[e.cardId] = -u;
                } else {
                    forgone.push_back({e, ForgoneReason::cardBankroll});
                    continue;
                }
            }
            // From here on the opening can't be refused, so the id, size, count and deployed
            // capital change together.
            admitted.insert(e.id);
            open[e.id] = u;
            counts[e.cardId] = held + 1;
            deployed += u;
            // An opening without a record still uses capital and counts as approved, but it yields
            // no approved trade.
            if (table.count(e.id)) {
                auto& r = table[e.id];
                const double scale = r.notional > 0 ? u / r.notional : 1;
                // Only a record without a closing time has its unrealized profit scaled; a missing
                // value becomes 0. The record in the table itself is changed, and the copy pushed
                // below carries the result.
                if (!r.closeTime) r.unrealizedPnL = r.unrealizedPnL.value_or(0) * scale;
                accepted.push_back({r, u, std::nullopt, r.unrealizedPnL});
            }
        }
        // The list must not be empty here; the random test skips such rounds. The last period has
        // no later event to close it, so it closes at the time of the last one.
        const double last = events.back().time;
        closePeriod(last, yearOfPeriodKey(*key).value_or(localCalendarYear(last)),
                    total - totalAtEnd);
        // Has to follow the last closePeriod, because the final tax must include the profit just
        // booked there.
        const double tax = state.closeTaxYear(s(), last, n);
        if (poolOn && tax > 0) spread(-tax);

        CappedBacktestBatchResult result;
        // Approved trades come out in the order of admission. A figure without a scaled value
        // stays as recorded.
        for (const auto& a : accepted) {
            auto r = a.record;
            r.effectiveNotional = a.effectiveNotional;
            if (a.scaledNetProfit) r.netProfit = a.scaledNetProfit;
            if (a.scaledUnrealizedPnL) r.unrealizedPnL = a.scaledUnrealizedPnL;
            result.approvedTrades.push_back(r);
        }
        // The card order matters because totalNetPnL is summed along it and compared exactly.
        const auto cards = referenceCardOrder(in.summaries);
        for (const auto& [id, pass1] : cards) {
            std::vector<walk::AcceptedTrade> mine;
            for (const auto& a : accepted)
                if (a.record.cardId == id) mine.push_back(a);
            // Uses the walk's own statistics function, so this comparison can't show an error
            // inside it; the CardTradeStats test checks that function against figures written out
            // by hand.
            const CappedCardStats st = walk::cardTradeStats(mine);
            std::map<std::string, double> alloc;
            for (const auto& a : mine) alloc[a.record.bracketId] = a.effectiveNotional;
            BacktestSummary out = referenceSummary(*pass1, months, st);
            double running = 0;
            for (const auto& e : events) {
                // Both events of a refused trade are skipped, so the deployment curve contains
                // admitted capital only.
                if (e.cardId != id || !admitted.count(e.id)) continue;
                // Falls back on the event's notional for an admitted trade that has no record and
                // therefore no accepted entry.
                const double x = alloc.count(e.id) ? alloc[e.id] : e.notional;
                if (e.kind == TimedEvent::Kind::close) {
                    // Held at 0 because a trade closing at its own opening instant has its closing
                    // sorted first, before its size was added.
                    running = running - x < 0 ? 0 : running - x;
                } else {
                    running += x;
                    // The strict comparison keeps the earliest time at which the peak was reached.
                    if (running > out.maxDeployedPeak) {
                        out.maxDeployedPeak = running;
                        out.peakDeployedAt = e.time;
                    }
                }
                out.deploymentEvents.push_back({e.time, running});
            }
            result.totalNetPnL += out.netPnL;
            result.cardResults[id] = out;
        }
        result.forgoneEvents = forgone;
        // Counts refusals of both reasons, those of the card bankroll included.
        result.forgoneCapitalLimit = static_cast<std::int64_t>(forgone.size());
        result.approvedOpenCount = static_cast<std::int64_t>(admitted.size());
        return result;
    }
};

TEST_F(WalkFixture, RandomRunsEqualTheLiteralReadingBitForBit) {
    // The fixed seed makes every round repeatable. Values are taken with % from the raw generator,
    // whose sequence the standard fixes, while the standard distributions may differ between
    // libraries.
    std::mt19937 rng(20240611);
    const double start = local(2023, 10, 20, 9, 30);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        RunInput r;
        const int cardCount = 1 + static_cast<int>(rng() % 5);
        std::vector<std::string> cards;
        for (int c = 0; c < cardCount; ++c) {
            cards.push_back("S" + std::to_string(c) + (c % 2 ? "_5m" : "_1h"));
            r.card(cards.back());
        }
        const int trades = static_cast<int>(rng() % 120);
        for (int t = 0; t < trades; ++t) {
            const std::string card = cards[rng() % cards.size()];
            // Coarse times: many equal instants, across several months and a year end.
            const double open = start + 3600.0 * 24 * (rng() % 150) + 1800.0 * (rng() % 3);
            // Sizes run from 400 to 2000 in steps of 400, with about one in 17 set to 0 to reach
            // the branch where no ratio can be formed.
            const double notional = 400.0 * (1 + rng() % 5) * (rng() % 17 == 0 ? 0 : 1);
            const std::string id = "sim_" + card + "_" + std::to_string(t);
            const int shape = static_cast<int>(rng() % 10);
            // Gives −45 to 54.75 in quarters, which doubles hold exactly. The cast to int comes
            // before the subtraction because the generator's type is unsigned and would wrap below
            // 0.
            const double net = static_cast<double>(static_cast<int>(rng() % 400) - 180) / 4.0;
            if (shape == 0) {
                r.trade(id, card, open, notional, std::nullopt, std::nullopt,
                        static_cast<double>(rng() % 90) - 30.0);
            } else if (shape == 1) {  // closed in the events, never completed in the archive
                r.events.push_back(opening(id, card, open, notional));
                r.events.push_back(TimedEvent::closing(id, card, open + 7200, notional));
                r.records.push_back(record(id, card, open, notional, std::nullopt, std::nullopt));
            } else if (shape == 2) {  // no record at all
                r.events.push_back(opening(id, card, open, notional));
                r.events.push_back(TimedEvent::closing(id, card, open + 3600, notional));
            } else {
                // Holding times run from 0 to 199.5 hours. A time of 0 produces the closing that
                // sorts before its own opening.
                const double close = open + 1800.0 * (rng() % 400);
                r.trade(id, card, open, notional, close, net);
                // Some closed trades lose their isWin flag, so records with a net profit but no
                // flag also occur.
                if (rng() % 4 == 0) r.records.back().isWin.reset();
            }
        }
        // Both readings need at least one event: the literal one takes the last event's time and
        // the current period key.
        if (r.events.empty()) continue;
        walk::WalkSettings ws{monthly(), rng() % 2 == 0};
        auto& s = ws.trading;
        s.backtestCompoundingPeriod =
            rng() % 3 ? BacktestCompoundingPeriod::monthly : BacktestCompoundingPeriod::quarterly;
        s.backtestCompoundingAllocation = rng() % 2 ? BacktestCompoundingAllocation::perCard
                                                    : BacktestCompoundingAllocation::sharedEqual;
        // Picks the mode by its underlying value 0, 1 or 2.
        s.backtestCompoundTaxMode = static_cast<BacktestCompoundTaxMode>(rng() % 3);
        s.backtestCompoundingAggressionPercent = 50 + 5 * static_cast<int>(rng() % 11);
        s.capitalLimitEnabled = rng() % 3 != 0;
        // A cap between 1000 and 8000 against sizes from 400 upwards makes refusals likely;
        // bankrolls of 800 to 2800 do the same for the pool.
        s.capitalLimitUSD = 1000 + 1000 * static_cast<int>(rng() % 8);
        s.scaleInStepPercent = rng() % 2 ? 0 : 25;
        s.perCardBankrollEnabled = rng() % 2 == 0;
        s.perCardBankrollUSD = 800 + 400 * static_cast<int>(rng() % 6);
        s.tradeNotionalUSD = 400 + 200 * static_cast<int>(rng() % 5);
        // At least 1, because a walk with 0 symbols takes a different path, covered by the next
        // test.
        const std::int64_t symbols = 1 + static_cast<std::int64_t>(rng() % 4);

        const auto got = walkIt(r, ws, symbols);
        const auto gotSnapshot = state.snapshot(s);
        // The literal reading gets figures of its own, so it can't pick up anything from the walk.
        // The fixture's state, by contrast, carries over from round to round, which also shows
        // that a new run starts clean.
        quillex::settings::BacktestCompoundingState refFigures;
        BacktestCompoundingState refState(refFigures);
        const auto want = Reference{r, ws, symbols, 12, refState}.run();
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotSnapshot, refState.snapshot(s));
    }
}

TEST_F(WalkFixture, WithoutSymbolsItFiltersUnderTheCapAndLeavesTheStateAlone) {
    RunInput r;
    // The two trades overlap and need 3200 together, so under 2000 only the first is admitted.
    r.card("A_5m");
    r.trade("a1", "A_5m", local(2024, 1, 2), 1600, local(2024, 2, 2), 50);
    r.trade("a2", "A_5m", local(2024, 1, 3), 1600, local(2024, 2, 3), 50);
    walk::WalkSettings ws{monthly(), false};
    ws.trading.capitalLimitUSD = 2000;
    ws.trading.capitalLimitEnabled = false;  // the amount filters even when switched off
    const auto got = walkIt(r, ws, 0);
    const TimedEventList events(r.events);
    const auto want = buildCappedBatchResult(capitalCapAdmittedIds(events, 2000), events,
                                             TradeRecordList(r.records), r.summaries, 12, nullptr);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.approvedOpenCount, 1);
    // No steps and no active run show that this path didn't even begin the state.
    EXPECT_TRUE(state.capSteps().empty());
    EXPECT_FALSE(state.runActive());
}

TEST_F(WalkFixture, AdmissionRules) {
    const double t0 = local(2024, 1, 2), t1 = local(2024, 1, 3), t2 = local(2024, 1, 4),
                 t3 = local(2024, 1, 5);
    {
        SCOPED_TRACE("a closing frees its capital for an opening at the same instant");
        RunInput r;
        r.card("A_5m");
        r.trade("a1", "A_5m", t0, 1600, t1, 10);
        r.trade("a2", "A_5m", t1, 1600, t2, 10);
        walk::WalkSettings ws{monthly(), false};
        ws.trading.capitalLimitUSD = 2000;
        // At t1 the first trade's 1600 leaves before the second's enters, so 1600 of 2000 is in
        // use. In the other order it would be 3200 and a refusal.
        EXPECT_EQ(walkIt(r, ws).approvedOpenCount, 2);
    }
    {
        SCOPED_TRACE("limit off, no pool: only a notional of 0 or less is refused");
        RunInput r;
        r.card("A_5m");
        // Forty overlapping trades reach 64,000, far above the configured 1000, so a limit that
        // still applied would show.
        for (int k = 0; k < 40; ++k) r.trade("a" + std::to_string(k), "A_5m", t0 + k, 1600, t3, 10);
        walk::WalkSettings ws{monthly(), false};
        ws.trading.capitalLimitEnabled = false;
        ws.trading.capitalLimitUSD = 1000;
        Recorder rec;
        const auto result = walkIt(r, ws, 1, rec.reporter());
        EXPECT_EQ(result.approvedOpenCount, 40);
        // Report 0 is the heading, so index 1 is the first event. The 80 events are 40 openings
        // and 40 closings, and with the limit off the text has no forgone count.
        EXPECT_EQ(rec.reports[1].text,
                  "Compounding \u00b7 monthly \u00b7 event 1/80 \u00b7 0 opens");
        ws.trading.tradeNotionalUSD = 0;
        const auto none = walkIt(r, ws);
        EXPECT_EQ(none.approvedOpenCount, 0);
        EXPECT_EQ(none.forgoneCapitalLimit, 40);
        EXPECT_EQ(none.forgoneEvents[0].reason, ForgoneReason::capitalLimit);
    }
    {
        SCOPED_TRACE("scale-in 25 %: the third opening of a card is 1600 × 1.25²");
        RunInput r;
        r.card("A_5m");
        for (int k = 0; k < 3; ++k) r.trade("a" + std::to_string(k), "A_5m", t0 + k, 1600, t3, 10);
        walk::WalkSettings ws{monthly(), false};
        ws.trading.scaleInStepPercent = 25;
        const auto result = walkIt(r, ws);
        ASSERT_EQ(result.approvedTrades.size(), 3u);
        // 1600 + 2000 + 2500 = 6100 stays well below the baseline cap, so only the scale-in is at
        // work.
        EXPECT_EQ(result.approvedTrades[1].effectiveNotional, 2000);
        EXPECT_EQ(result.approvedTrades[2].effectiveNotional, 2500);
    }
    {
        SCOPED_TRACE("a cap refusal is listed; its closing changes nothing");
        RunInput r;
        r.card("A_5m");
        r.trade("a1", "A_5m", t0, 1600, t3, 10);
        r.trade("a2", "A_5m", t1, 1600, t2, 10);
        walk::WalkSettings ws{monthly(), false};
        ws.trading.capitalLimitUSD = 2000;
        const auto result = walkIt(r, ws);
        ASSERT_EQ(result.forgoneEvents.size(), 1u);
        EXPECT_EQ(result.forgoneEvents[0].event.id, "a2");
        EXPECT_EQ(result.forgoneEvents[0].reason, ForgoneReason::capitalLimit);
        EXPECT_EQ(result.approvedOpenCount, 1);
        EXPECT_EQ(result.cardResults.at("A_5m").deploymentEvents,
                  (std::vector<DeploymentEvent>{{t0, 1600}, {t3, 0}}));
    }
    {
        SCOPED_TRACE("the pool: a balance of 500 refuses 1600; a closing returns 1600");
        RunInput r;
        r.card("A_5m");
        r.trade("a1", "A_5m", t0, 1600, t2, 10);
        r.trade("a2", "A_5m", t1, 1600, t3, 10);
        r.trade("a3", "A_5m", t2, 1600, t3, 10);
        walk::WalkSettings ws{monthly(), true};
        ws.trading.perCardBankrollEnabled = true;
        ws.trading.perCardBankrollUSD = 500;
        const auto poor = walkIt(r, ws);
        EXPECT_EQ(poor.approvedOpenCount, 0);
        EXPECT_EQ(poor.forgoneEvents[0].reason, ForgoneReason::cardBankroll);
        ws.trading.perCardBankrollUSD = 2000;
        // The first trade leaves 400 of 2000, too little for a2. At t2 its closing brings the
        // balance back to 2000 before a3 opens.
        const auto result = walkIt(r, ws);
        ASSERT_EQ(result.forgoneEvents.size(), 1u);
        EXPECT_EQ(result.forgoneEvents[0].event.id, "a2");
        EXPECT_EQ(result.forgoneEvents[0].reason, ForgoneReason::cardBankroll);
        EXPECT_EQ(result.approvedOpenCount, 2);  // a3 opens on what a1's closing returned
        // Without option-hold simulation there is no pool.
        EXPECT_EQ(walkIt(r, {ws.trading, false}).approvedOpenCount, 3);
    }
}

TEST_F(WalkFixture, ProfitsScaleToTheAdmittedSizeAndReachThePeriod) {
    RunInput r;
    r.card("A_5m");
    r.trade("a1", "A_5m", local(2024, 1, 2), 1600, local(2024, 1, 3), 80);
    r.trade("a2", "A_5m", local(2024, 2, 2), 1600, std::nullopt, std::nullopt, 30);
    walk::WalkSettings ws{monthly(), false};
    ws.trading.tradeNotionalUSD = 2000;
    const auto result = walkIt(r, ws);
    ASSERT_EQ(result.approvedTrades.size(), 2u);
    // 80 × 2000 / 1600 = 100.
    EXPECT_EQ(result.approvedTrades[0].netProfit, 100);
    EXPECT_EQ(result.approvedTrades[0].effectiveNotional, 2000);
    const auto steps = state.snapshot(ws.trading).steps;
    ASSERT_EQ(steps.size(), 1u);
    // The opening on 2 February closes January: the cap and, with a single symbol, the notional
    // both grow by the full 100. February has no realized profit, so no second step follows.
    EXPECT_EQ(steps[0], (CompoundCapStep{local(2024, 2, 2), 50100, 2100, 100, 100, 0, 0}));
    // The open trade is sized at 2100 and its unrealized profit scaled: 30 × 2100 / 1600.
    const double unrealized = 30 * (2100.0 / 1600.0);
    EXPECT_EQ(result.approvedTrades[1].unrealizedPnL, unrealized);
    const auto& card = result.cardResults.at("A_5m");
    // The open trade's unrealized profit is part of the card's net profit: 100 + 39.375.
    EXPECT_EQ(card.netPnL, 100 + unrealized);
    EXPECT_EQ(card.unrealizedPnL, unrealized);
    EXPECT_EQ(card.openPositionsAtEnd, 1);
    EXPECT_EQ(card.deployedAtEnd, 2100);
}

TEST(CardTradeStats, OpenTradesCountInTheNetProfit) {
    // The record says 5 but the scaled figure is 10; the expected values below use the 10.
    const auto open = walk::AcceptedTrade{
        record("o", "A_5m", 1, 1000, std::nullopt, std::nullopt, 5), 2000, std::nullopt, 10.0};
    const auto closed =
        walk::AcceptedTrade{record("c", "A_5m", 1, 1000, 9.0, 40.0), 1000, 40.0, std::nullopt};
    // A card with no closed trade: win rate 0 elsewhere, net profit its open trades' unrealized.
    EXPECT_EQ(walk::cardTradeStats(std::vector{open}), (CappedCardStats{10, 0, 0, 0, 1, 2000, 10}));
    EXPECT_EQ(walk::cardTradeStats(std::vector<walk::AcceptedTrade>{}), CappedCardStats{});
    // 40 realized and 10 unrealized make 50. Only the open trade's 2000 counts as deployed, not
    // the closed trade's 1000.
    EXPECT_EQ(walk::cardTradeStats(std::vector{closed, open}),
              (CappedCardStats{50, 1, 1, 0, 1, 2000, 10}));
    // A closing whose record had no net profit leaves the trade open at the end.
    auto unsettled = closed;
    unsettled.scaledNetProfit.reset();
    unsettled.record.netProfit.reset();
    EXPECT_EQ(walk::cardTradeStats(std::vector{unsettled}).openCount, 1);
}

TEST_F(WalkFixture, QuietMonthsTakeNoStepAndTheYearWaits) {
    RunInput r;
    r.card("A_5m");
    r.trade("d", "A_5m", local(2023, 12, 4), 1600, local(2023, 12, 5), 100);
    r.trade("j1", "A_5m", local(2024, 1, 4), 1600, local(2024, 1, 5), 50);
    // Opened and closed at the same notional as j1, so the two scaled results cancel exactly and
    // January nets 0.
    r.trade("j2", "A_5m", local(2024, 1, 6), 1600, local(2024, 1, 7), -50);
    r.trade("f", "A_5m", local(2024, 2, 4), 1600, local(2024, 2, 5), 40);
    r.trade("m", "A_5m", local(2024, 3, 4), 1600, local(2024, 3, 5), 10);
    walk::WalkSettings ws{monthly(), false};
    ws.trading.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    ws.trading.tradeNotionalUSD = 1000;
    ws.trading.capitalLimitUSD = 10000;
    walkIt(r, ws);
    // Amounts scale by notional / 1600 once the notional moves: the first reinvestment of 100
    // at 1000 / 1600 = 62.5; the tax year 2023 is charged in March, where 2024 first books.
    const double dec = 100 * (1000.0 / 1600.0);  // 62.5, reinvested: cap 10063, notional 1063
    const double feb = 40 * (1063.0 / 1600.0);   // 26.575
    const double tax2023 = dec * 0.23;           // 14.375
    const double mar = 10 * (1076.0 / 1600.0);   // opened after March's first steps: 6.725
    const double tax2024 = (feb + mar) * 0.23;
    const auto steps = state.snapshot(ws.trading).steps;
    const std::vector<CompoundCapStep> want = {
        {local(2024, 1, 4), 10063, 1063, 63, 63, 0, 0},
        // Jan nets 0 (+50 − 50 at 1063): no step on 4 Feb, no year check there.
        {local(2024, 3, 4), 10063 - 14, 1063 - 14, 0, -14, 14, 0},
        {local(2024, 3, 4), 10049 + 27, 1049 + 27, 27, 27, 0, 0},
        {local(2024, 3, 5), 10076 + 7, 1076 + 7, 7, 7, 0, 0},
        {local(2024, 3, 5), 10083 - 8, 1083 - 8, 0, -8, 8, 0},
    };
    EXPECT_EQ(steps, want);
    // The total adds the unrounded taxes, 14.375 and about 7.659, while the steps above show them
    // rounded to 14 and 8.
    EXPECT_DOUBLE_EQ(state.totalTaxPaid(), tax2023 + tax2024);
    // Closing the tax year at the end clears the running yearly profit.
    EXPECT_EQ(state.calendarYearNetPretax(), 0);
}

TEST_F(WalkFixture, ProgressTexts) {
    RunInput r;
    r.card("A_5m");
    r.card("B_1h");
    r.trade("a1", "A_5m", local(2024, 1, 2), 1600, local(2024, 1, 3), 10);
    // Stays open, so the run has three events and not four.
    r.trade("b1", "B_1h", local(2024, 1, 2, 11), 1600, std::nullopt, std::nullopt, 5);
    walk::WalkSettings ws{monthly(), false};
    Recorder rec;
    walkIt(r, ws, 1, rec.reporter());
    const std::vector<std::pair<std::string, double>> want = {
        {"Pass 2/2 \u00b7 monthly compound \u00b7 3 events", 0.08},
        {"Pass 2/2 \u00b7 monthly \u00b7 event 1/3 \u00b7 0 opens \u00b7 0 forgone",
         0.08 + 0.72 / 3},
        {"Pass 2/2 \u00b7 monthly \u00b7 event 3/3 \u00b7 2 opens \u00b7 0 forgone", 0.08 + 0.72},
        {"Pass 2/2 \u00b7 summarizing per-card results\u2026", 0.86},
        {"Pass 2/2 \u00b7 card 1/2 \u00b7 A 5m", 0.86 + 0.08 / 2},
        {"Pass 2/2 \u00b7 card 2/2 \u00b7 B 1h", 0.86 + 0.08},
    };
    // Checked first because the loop indexes both lists. Event 2 of 3 has no report: only the
    // first and last show up in so short a run. The first says 0 opens, so it is made before its
    // opening is counted.
    ASSERT_EQ(rec.reports.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rec.reports[i].text, want[i].first);
        EXPECT_DOUBLE_EQ(rec.reports[i].fraction, want[i].second);
    }
    rec.reports.clear();
    ws.trading.capitalLimitEnabled = false;
    walkIt(r, ws, 1, rec.reporter());
    EXPECT_EQ(rec.reports[0].text, "Compounding \u00b7 monthly \u00b7 3 events");
    EXPECT_EQ(rec.reports[0].fraction, 0.08);

    // The stride: 250 below 20,000 events, n / 80 from 20,000; the last event always.
    for (const auto& [trades, wantReports] : {std::pair{250, 3}, std::pair{10'040, 81}}) {
        // 250 trades make 500 events, which a stride of 250 turns into three reports. 10,040
        // trades make 20,080 events; the stride is then 251, which divides them into exactly 80
        // parts, and one more report makes 81.
        RunInput big;
        big.card("A_5m");
        for (int k = 0; k < trades; ++k)
            big.trade("t" + std::to_string(k), "A_5m", local(2024, 1, 2) + k, 100,
                      local(2024, 1, 3) + k, 1);
        rec.reports.clear();
        walkIt(big, ws, 1, rec.reporter());
        // The trailing space in "event " leaves out the heading, which says "events".
        const auto events =
            std::count_if(rec.reports.begin(), rec.reports.end(),
                          [](const auto& x) { return x.text.find("event ") != std::string::npos; });
        EXPECT_EQ(events, wantReports) << trades;
    }
}

// Three cards across the 2023/2024 year end, monthly, aggression 50, capital-gains tax,
// scale-in 50 %, N = 2 (symbols A and B), cap 5,000, notional 1,000. Worked out by hand:
//   4 Dec 10:00 a1 A_5m 1000 · 11:00 a2 A_5m 1500 (scale-in) · 12:00 b1 B_5m 1000 ·
//   13:00 h1 A_1h 1000 (deployed 4500) · 14:00 b2 B_5m 1500 refused (6000 > 5000).
//   5 Dec a1 +200, h1 +60; 6 Dec a2 −40 × 1.5 = −60; 7 Dec b2's closing ignored. Dec: +200.
//   10 Jan 10:00, first event of January: reinvest 100 (keep 50 %): cap 5100, notional
//   1000 + 50 = 1050, cash 100. Then b1 +100.
//   15 Jan 10:00 h2 A_1h opens at 1050 and stays open (unrealized 20 × 1.05 = 21). It is the
//   last event T: January (+100) closes at T in 2024, so 2023's tax comes first: 200 × 0.23
//   = 46 → cap 5054, notional 1050 − 23 = 1027; then 50 reinvested → 5104, 1052; then the
//   final tax on 100: 23 → cap 5081, notional 1052 − 12 (−11.5 rounded away from 0) = 1040.
constexpr const char* kGoldenSnapshot = R"({
  "aggressionPercent": 50,
  "allocation": "sharedEqual",
  "compoundStepCount": 4,
  "finalCapitalLimitUSD": 5081,
  "finalTradeNotionalUSD": 1040,
  "initialCapitalLimitUSD": 5000,
  "initialTradeNotionalUSD": 1000,
  "period": "monthly",
  "steps": [
    {"timestamp": "2024-01-10T18:00:00Z", "capitalLimitUSD": 5100, "tradeNotionalUSD": 1050,
     "profitReinvestedUSD": 100, "afterTaxReinvestedUSD": 100, "taxPaidUSD": 0,
     "cashWithdrawnUSD": 100},
    {"timestamp": "2024-01-15T18:00:00Z", "capitalLimitUSD": 5054, "tradeNotionalUSD": 1027,
     "profitReinvestedUSD": 0, "afterTaxReinvestedUSD": -46, "taxPaidUSD": 46,
     "cashWithdrawnUSD": 0},
    {"timestamp": "2024-01-15T18:00:00Z", "capitalLimitUSD": 5104, "tradeNotionalUSD": 1052,
     "profitReinvestedUSD": 50, "afterTaxReinvestedUSD": 50, "taxPaidUSD": 0,
     "cashWithdrawnUSD": 50},
    {"timestamp": "2024-01-15T18:00:00Z", "capitalLimitUSD": 5081, "tradeNotionalUSD": 1040,
     "profitReinvestedUSD": 0, "afterTaxReinvestedUSD": -23, "taxPaidUSD": 23,
     "cashWithdrawnUSD": 0}
  ],
  "taxMode": "capitalGains",
  "totalAfterTaxReinvested": 81,
  "totalCashWithdrawn": 150,
  "totalProfitReinvested": 150,
  "totalTaxPaid": 69
})";

TEST_F(WalkFixture, GoldenThreeCardsAcrossAYearEnd) {
    RunInput r;
    for (const char* card : {"A_5m", "A_1h", "B_5m"}) r.card(card);
    r.trade("a1", "A_5m", local(2023, 12, 4, 10), 1000, local(2023, 12, 5, 10), 200);
    r.trade("a2", "A_5m", local(2023, 12, 4, 11), 1000, local(2023, 12, 6, 10), -40);
    r.trade("b1", "B_5m", local(2023, 12, 4, 12), 1000, local(2024, 1, 10, 10), 100);
    r.trade("h1", "A_1h", local(2023, 12, 4, 13), 1000, local(2023, 12, 5, 12), 60);
    // The large profit of 999 would stand out in every total if the refused trade's closing were
    // booked.
    r.trade("b2", "B_5m", local(2023, 12, 4, 14), 1000, local(2023, 12, 7, 10), 999);
    r.trade("h2", "A_1h", local(2024, 1, 15, 10), 1000, std::nullopt, std::nullopt, 20);
    walk::WalkSettings ws{monthly(), false};
    ws.trading.backtestCompoundingAggressionPercent = 50;
    ws.trading.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
    ws.trading.scaleInStepPercent = 50;
    ws.trading.capitalLimitUSD = 5000;
    ws.trading.tradeNotionalUSD = 1000;
    // With two symbols the notional grows by half of what the cap gains, as in 100 for the cap and
    // 50 for the notional.
    const auto result = walkIt(r, ws, 2);

    const auto expected = compoundingSnapshotFromJson(nlohmann::json::parse(kGoldenSnapshot));
    ASSERT_TRUE(expected.ok()) << expected.error();
    EXPECT_EQ(state.snapshot(ws.trading), expected.value());
    // Compares the written JSON as well, so that an error made alike by the reader and the
    // snapshot comparison would still show. Key order plays no part in comparing JSON objects.
    EXPECT_EQ(toJson(state.snapshot(ws.trading)), nlohmann::json::parse(kGoldenSnapshot));

    EXPECT_EQ(result.totalNetPnL, 321);  // 81 + 140 + 100
    EXPECT_EQ(result.forgoneCapitalLimit, 1);
    ASSERT_EQ(result.forgoneEvents.size(), 1u);
    EXPECT_EQ(result.forgoneEvents[0].event.id, "b2");
    EXPECT_EQ(result.approvedOpenCount, 5);
    std::vector<std::string> ids;
    for (const auto& t : result.approvedTrades) ids.push_back(t.bracketId);
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2", "b1", "h1", "h2"}));
    EXPECT_EQ(result.approvedTrades[1].netProfit, -60);
    EXPECT_EQ(result.approvedTrades[1].effectiveNotional, 1500);
    EXPECT_EQ(result.approvedTrades[4].unrealizedPnL, 21);
    EXPECT_EQ(result.approvedTrades[4].effectiveNotional, 1050);
    EXPECT_EQ(result.approvedTrades[4].netProfit, std::nullopt);

    // Builds the expected summary. The 12 months come from walkIt and the 1000 candles from
    // RunInput::card; fields not set here must be at their defaults in the result too.
    const auto summary = [&](const char* sym, const char* frame, std::int64_t trades,
                             std::int64_t wins, std::int64_t losses, double net, double winRate,
                             std::int64_t open, double deployed, double unrealized, double peak,
                             double peakAt, std::vector<DeploymentEvent> events) {
        BacktestSummary s;
        s.symbol = sym;
        s.granularity = frame;
        s.months = 12;
        s.candleCount = 1000;
        s.totalTrades = trades;
        s.wins = wins;
        s.losses = losses;
        s.netPnL = net;
        s.winRate = winRate;
        s.openPositionsAtEnd = open;
        s.deployedAtEnd = deployed;
        s.unrealizedPnL = unrealized;
        s.maxDeployedPeak = peak;
        s.peakDeployedAt = peakAt;
        s.deploymentEvents = std::move(events);
        return s;
    };
    // The net profit is 60 from h1 plus 21 unrealized from h2. The peak moves to January because
    // 1050 exceeds December's 1000; the open trade doesn't enter the trade count or the win rate.
    EXPECT_EQ(result.cardResults.at("A_1h"),
              summary("A", "1h", 1, 1, 0, 81, 100, 1, 1050, 21, 1050, local(2024, 1, 15, 10),
                      {{local(2023, 12, 4, 13), 1000},
                       {local(2023, 12, 5, 12), 0},
                       {local(2024, 1, 15, 10), 1050}}));
    // 200 − 60 = 140. The peak of 2500 is 1000 plus the scaled-in 1500, and a1's closing leaves
    // 1500.
    EXPECT_EQ(result.cardResults.at("A_5m"),
              summary("A", "5m", 2, 1, 1, 140, 50, 0, 0, 0, 2500, local(2023, 12, 4, 11),
                      {{local(2023, 12, 4, 10), 1000},
                       {local(2023, 12, 4, 11), 2500},
                       {local(2023, 12, 5, 10), 1500},
                       {local(2023, 12, 6, 10), 0}}));
    // The refused b2 leaves no trace: one trade, two deployment points and a peak of 1000.
    EXPECT_EQ(result.cardResults.at("B_5m"),
              summary("B", "5m", 1, 1, 0, 100, 100, 0, 0, 0, 1000, local(2023, 12, 4, 12),
                      {{local(2023, 12, 4, 12), 1000}, {local(2024, 1, 10, 10), 0}}));
}

}  // namespace
