// Run All's pass 1 on a thread pool: eight threads replay the cards (one card per thread at a
// time, random yields between writes) while a reader takes snapshots. Whatever the timing, the
// stores read, the pass-1 statistics, the pass-2 result and the activity events rebuilt from it
// equal those of one thread replaying the cards in job order (20 runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capital/BacktestActivityEvents.h"
#include "capital/CapitalCapPass2.h"

using namespace quillex::capital;

namespace {

// There are more cards than threads, so a thread replays several in turn and the order in which
// cards finish varies. Nine symbols times three timeframes give 27 different pairs. Up to that
// number every card id is unique, and each card has a single writer.
constexpr int kCards = 24;
constexpr int kTradesPerCard = 120;
constexpr int kThreads = 8;
constexpr int kRuns = 20;

struct Card {
    std::string id, symbol, granularity;
};

std::vector<Card> cards() {
    const char* frames[] = {"5m", "15m", "1h"};
    std::vector<Card> out;
    for (int c = 0; c < kCards; ++c) {
        // Card 10 is S1 on 15m, with id S1_15m. Card 14 is S5 on 15m and, as 14 % 5 is 4, gets the
        // id S5_15m_alt.
        Card card{"", "S" + std::to_string(c % 9), frames[c / 9 % 3]};
        card.id = card.symbol + "_" + card.granularity;
        if (c % 5 == 4) card.id += "_alt";  // a few engines name their card otherwise
        out.push_back(card);
    }
    return out;
}

// One card's replay: openings and closings on a 5-minute grid shared by all cards, a trade
// left open at the end and stamped, the card's summary last.
void replay(const Card& card, int cardIndex, BacktestCapitalEventCollector& collector,
            BacktestCapitalPass1Archive& archive, std::mt19937* yields) {
    // The yields draw from their own generator. Using rng here would shift the trade data, and the
    // threaded runs could no longer equal the reference run, which passes null and does not yield.
    const auto maybeYield = [&] {
        if (yields && (*yields)() % 3 == 0) std::this_thread::yield();
    };
    // Both stores are written through these per-card handles and also through the stores' own
    // methods. The two routes must reach the same card in call order, or an opening and its
    // closing would part.
    const auto events = collector.segment(card.id);
    const auto records = archive.segment(card.id);
    // The seed depends on the card alone, so a card yields the same trades on any thread and in
    // any run.
    std::mt19937 rng(static_cast<unsigned>(cardIndex) * 7919U + 1);
    double t = 1'700'000'000 + 300.0 * (cardIndex % 4);
    for (int k = 0; k < kTradesPerCard; ++k) {
        const std::int64_t pattern = k % 2 ? 101 : 7;
        // Two zero steps in a row give trades k and k + 2 the same time and pattern, hence the
        // same id. Trade k is closed before k + 2 is appended, so a closing still finds the right
        // record.
        const std::string id = "sim_" + card.id + "_" + std::to_string(pattern) + "_" +
                               std::to_string(static_cast<long long>(t));
        const double notional = 500.0 + 100.0 * (rng() % 20);
        TimedEvent open{
            TimedEvent::Kind::open,   id, card.id, card.symbol, card.granularity, pattern,
            k % 3 ? "long" : "short", t,  notional};
        if (k % 2) {
            events->append(open);
        } else {
            collector.append(open);
        }
        maybeYield();
        BacktestCapitalTradeRecord r;
        r.bracketId = id;
        r.cardId = card.id;
        r.symbol = card.symbol;
        r.granularity = card.granularity;
        r.pattern = pattern;
        r.side = open.side;
        r.openTime = t;
        r.notional = notional;
        archive.append(r);
        maybeYield();
        // The hold is 5 to 40 minutes, often longer than the gap to the next opening. Events of a
        // card are therefore not appended in time order.
        const double close = t + 300.0 * (1 + rng() % 8);
        if (k + 1 < kTradesPerCard) {
            events->append(TimedEvent::closing(id, card.id, close, notional));
            maybeYield();
            // Values run from -99.5 to 99.5 in steps of 1 and never hit 0, so the sign settles win
            // or loss for the trades closed without a flag.
            const double net = static_cast<double>(rng() % 200) - 99.5;
            if (k % 5 == 0)
                records->recordClose(id, close, net, std::nullopt);
            else
                archive.recordClose(card.id, id, close, net, net > 0);
        } else {
            records->stampUnrealized(id, -12.25);
        }
        maybeYield();
        t += 300.0 * (rng() % 3);  // trades of one card may open at the same instant
    }
    BacktestSummary summary;
    summary.symbol = card.symbol;
    summary.granularity = card.granularity;
    summary.candleCount = 1000 + cardIndex;
    archive.setPass1Summary(card.id, summary);
}

// Handing this list to clear fixes the order in which the stores join the cards, whichever card is
// written first.
std::vector<std::string> jobOrder(const std::vector<Card>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
}

struct Outcome {
    std::vector<TimedEvent> events;
    std::vector<BacktestCapitalTradeRecord> trades;
    BacktestPass1Stats stats;
    CappedBacktestBatchResult pass2;
    std::vector<quillex::session::TradeActivityEvent> activity;
};

// Call this once all writers are done, because it reads the stores several times and the parts
// must belong together.
Outcome outcomeOf(const BacktestCapitalEventCollector& collector,
                  const BacktestCapitalPass1Archive& archive) {
    Outcome o;
    o.events = collector.events().toVector();
    o.trades = archive.trades().toVector();
    o.stats = archive.pass1Stats();
    o.pass2 = runCapitalCapPass2(collector, archive, 24, nullptr, 20'000);
    o.activity = makeBacktestEvents(o.pass2.approvedTrades, o.pass2.forgoneEvents);
    // The ids of the rebuilt activity events are blanked so that the comparison covers their
    // content and order alone.
    for (auto& e : o.activity) e.id = {};
    return o;
}

}  // namespace

TEST(Pass1CaptureThreads, EightThreadsGiveWhatOneThreadGivesInJobOrder) {
    const auto list = cards();
    BacktestCapitalEventCollector collector;
    BacktestCapitalPass1Archive archive;
    collector.clear(jobOrder(list));
    archive.clear(jobOrder(list));
    for (int c = 0; c < kCards; ++c) replay(list[c], c, collector, archive, nullptr);
    const Outcome expected = outcomeOf(collector, archive);
    // Each card has 120 openings and 119 closings, as its last trade stays open: 24 * 239 = 5736
    // events.
    ASSERT_EQ(expected.events.size(), static_cast<std::size_t>(kCards * (2 * kTradesPerCard - 1)));
    // The capital limit must both refuse and admit trades here. Otherwise equal pass-2 results
    // would say little about order.
    ASSERT_GT(expected.pass2.forgoneCapitalLimit, 0);
    ASSERT_GT(expected.pass2.approvedOpenCount, 0);

    std::mt19937 seeds(42);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        // Emptying the stores needs no writers around; the joins at the end of the previous run
        // see to that.
        collector.clear(jobOrder(list));
        archive.clear(jobOrder(list));
        std::vector<int> pickOrder(kCards);
        for (int c = 0; c < kCards; ++c) pickOrder[c] = c;
        std::shuffle(pickOrder.begin(), pickOrder.end(), seeds);

        std::atomic<int> next{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < kThreads; ++w) {
            // The seed is drawn on the main thread while the lambda is built, so the workers do
            // not share the seeds generator.
            threads.emplace_back([&, seed = seeds()] {
                std::mt19937 yields(seed);
                // The atomic post-increment hands each index to exactly one thread. A thread stops
                // once it draws a number of kCards or more.
                for (int i = next++; i < kCards; i = next++)
                    replay(list[pickOrder[i]], pickOrder[i], collector, archive, &yields);
            });
        }
        // A reader taking snapshots while the replays write.
        std::thread reader([&] {
            while (!done.load()) {
                const auto events = collector.events();
                const auto trades = archive.trades();
                // The sum makes the reader touch every record in both snapshots. Its value depends
                // on timing, so nothing is claimed about it.
                std::size_t seen = 0;
                events.forEach([&](const TimedEvent& e) { seen += e.id.size(); });
                trades.forEach(
                    [&](const BacktestCapitalTradeRecord& r) { seen += r.closeTime.has_value(); });
                (void)archive.pass1Stats();
                EXPECT_GT(seen + 1, 0U);
                std::this_thread::yield();
            }
        });
        // The order matters: writers finish first, then the flag ends the reader's loop, then the
        // reader is joined. This way it keeps reading for as long as anything is written, and
        // joining it before setting the flag would hang.
        for (auto& t : threads) t.join();
        done = true;
        reader.join();

        const Outcome got = outcomeOf(collector, archive);
        EXPECT_EQ(got.events, expected.events);
        EXPECT_EQ(got.trades, expected.trades);
        EXPECT_EQ(got.stats, expected.stats);
        EXPECT_EQ(got.pass2, expected.pass2);
        EXPECT_EQ(got.activity, expected.activity);
    }
}
