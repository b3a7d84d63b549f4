// The portfolio curve: the documented cases, and thousands of random card sets against a
// literal transcription of the walk (every distinct time, every card from its cursor, a plain
// left-to-right sum), bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>

#include "session/CapitalTimelineMerge.h"
#include "session/DeploymentEvent.h"

using namespace quillex::session;

namespace {

// Sets only what the merge tests need and leaves the card's own peak fields at their defaults.
// Events must be given in ascending time order, because the reference walk never moves a cursor
// back.
CardCapitalTimeline card(std::string symbol, std::vector<DeploymentEvent> events) {
    CardCapitalTimeline timeline;
    timeline.symbol = std::move(symbol);
    timeline.granularity = "5m";
    timeline.events = std::move(events);
    return timeline;
}

// The walk as written: all distinct times ascending; at each, every card in list order moves
// its cursor over the events at or before the time; the total is summed from 0 over all cards.
MergedCapitalTimeline referenceMerge(const std::vector<CardCapitalTimeline>& cards) {
    MergedCapitalTimeline result;
    // With no cards the default result stands: peak 0, no peak time and no events.
    if (cards.empty()) return result;
    // A set visits a time shared by several cards once, so each time yields one total, taken after
    // all the cards have moved.
    std::set<double> times;
    for (const auto& c : cards)
        for (const auto& e : c.events) times.insert(e.timestamp);
    // A card counts 0 until its first event, then holds its latest deployed amount until the next
    // one.
    std::vector<double> amount(cards.size(), 0);
    std::vector<std::size_t> cursor(cards.size(), 0);
    // No sum of non-negative amounts equals -1, so the first total is always recorded, even when
    // it is 0: a lone event {1, 0} gives the curve {1, 0}.
    double lastTotal = -1;
    for (double t : times) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            // A loop rather than a single step, so that several events at one time are all
            // consumed and the last one stays: 10, 70 and 30 at time 1 leave 30, and the 70 never
            // reaches the total.
            while (cursor[i] < cards[i].events.size() &&
                   cards[i].events[cursor[i]].timestamp <= t) {
                amount[i] = cards[i].events[cursor[i]].deployed;
                ++cursor[i];
            }
        }
        // Summed afresh in card order instead of adjusting the previous total. Floating-point
        // addition depends on order, so a running difference could end in other low bits and fail
        // the bitwise comparison.
        double total = 0;
        for (double a : amount) total += a;
        // Records changes only. With A at 50 from time 1 and B at 50 from time 2, the total is
        // 100; at time 3 A drops to 0 as C rises to 50, so it is still 100 and no event is added.
        if (total != lastTotal) {
            result.events.push_back({t, total});
            lastTotal = total;
        }
        // Strictly greater, so a tie keeps the earlier time: 80 at time 1 and again at time 3
        // leaves the peak at 1. A curve that stays at 0 never passes the initial peak and has no
        // peak time.
        if (total > result.peak) {
            result.peak = total;
            result.peakAt = t;
        }
    }
    return result;
}

// Comparing bit patterns allows no rounding difference and tells 0.0 from -0.0. A failed ASSERT
// leaves only this helper, so a caller that loops has to test for a fatal failure itself.
void expectBitIdentical(const MergedCapitalTimeline& got, const MergedCapitalTimeline& want) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.peak), std::bit_cast<std::uint64_t>(want.peak));
    EXPECT_EQ(got.peakAt, want.peakAt);
    // Must be fatal, since the loop below indexes both lists by the length of the first.
    ASSERT_EQ(got.events.size(), want.events.size());
    for (std::size_t i = 0; i < got.events.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.events[i].timestamp),
                  std::bit_cast<std::uint64_t>(want.events[i].timestamp))
            << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got.events[i].deployed),
                  std::bit_cast<std::uint64_t>(want.events[i].deployed))
            << "event " << i << ": " << got.events[i].deployed << " vs " << want.events[i].deployed;
    }
}

}  // namespace

TEST(CapitalTimelineMerge, DocumentedCases) {
    struct Case {
        const char* name;
        std::vector<CardCapitalTimeline> cards;
        MergedCapitalTimeline expected;
    };
    // Expected values are written as peak, peak time, events. For the two overlapping cards the
    // totals are 100 at time 1, 100 + 40 = 140 at time 2, and 40 at time 3 once A is back to 0.
    const std::vector<Case> cases = {
        {"no cards", {}, {0, std::nullopt, {}}},
        {"two overlapping cards",
         {card("A", {{1, 100}, {3, 0}}), card("B", {{2, 40}})},
         {140, 2, {{1, 100}, {2, 140}, {3, 40}}}},
        {"a card that only ever holds zero", {card("A", {{1, 0}})}, {0, std::nullopt, {{1, 0}}}},
        {"equal totals give one event, at the first time",
         {card("A", {{1, 50}, {3, 0}}), card("B", {{2, 50}}), card("C", {{3, 50}})},
         {100, 2, {{1, 50}, {2, 100}}}},
        {"a peak tie keeps the earlier time",
         {card("A", {{1, 80}, {2, 0}}), card("B", {{3, 80}, {4, 0}})},
         {80, 1, {{1, 80}, {2, 0}, {3, 80}, {4, 0}}}},
        {"several events of one card at one time: the last wins",
         {card("A", {{1, 10}, {1, 70}, {1, 30}, {2, 0}})},
         {30, 1, {{1, 30}, {2, 0}}}},
        {"a card with no events counts 0",
         {card("A", {}), card("B", {{5, 12.5}})},
         {12.5, 5, {{5, 12.5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergeCardTimelines(c.cards), c.expected);
        // Holds the reference walk to the same hand-written results, since the random test relies
        // on it as the yardstick.
        EXPECT_EQ(referenceMerge(c.cards), c.expected);
    }
}

TEST(CapitalTimelineMerge, SharedAndPlainCardsGiveTheSameCurve) {
    std::vector<CardCapitalTimeline> cards = {card("A", {{1, 100}, {3, 0}}), card("B", {{2, 40}})};
    std::vector<CardTimelinePtr> shared;
    for (const auto& c : cards) shared.push_back(std::make_shared<const CardCapitalTimeline>(c));
    EXPECT_EQ(mergeCardTimelines(shared), mergeCardTimelines(cards));
}

TEST(CapitalTimelineMerge, RandomCardSetsEqualTheLiteralWalkBitForBit) {
    // The fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 4000; ++round) {
        // Up to 40 cards on a shared time grid, dense or sparse, so that both the few-cards-due
        // and the many-cards-due steps of the sweep run.
        const int cardCount = std::uniform_int_distribution<int>(0, round % 2 ? 12 : 40)(rng);
        // The two conditions are independent: odd rounds have at most 12 cards and even ones 40,
        // while every third round stretches the grid to as many as 400 steps. Few and many cards
        // thus meet both short and long grids.
        const int gridSize = std::uniform_int_distribution<int>(1, round % 3 ? 30 : 400)(rng);
        std::vector<CardCapitalTimeline> cards;
        for (int c = 0; c < cardCount; ++c) {
            const int eventCount = std::uniform_int_distribution<int>(0, 15)(rng);
            std::vector<double> times;
            for (int e = 0; e < eventCount; ++e)
                times.push_back(1'700'000'000.0 +
                                300.0 * std::uniform_int_distribution<int>(0, gridSize)(rng));
            std::sort(times.begin(), times.end());  // repeated times stay
            std::vector<DeploymentEvent> events;
            for (double t : times) {
                // Kind 0 keeps the amount at 0. The others give whole cents, multiples of 0.1 and
                // arbitrary fractions, many of which have no exact binary form, so a different
                // order of addition can show up in the sum.
                const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
                double deployed = 0;
                if (kind == 1)
                    deployed = std::uniform_int_distribution<int>(1, 2'000'000)(rng) / 100.0;
                if (kind == 2) deployed = 0.1 * std::uniform_int_distribution<int>(1, 99)(rng);
                if (kind == 3) deployed = std::uniform_real_distribution<double>(0, 1e6)(rng);
                events.push_back({t, deployed});
            }
            cards.push_back(card("C" + std::to_string(c), std::move(events)));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expectBitIdentical(mergeCardTimelines(cards), referenceMerge(cards));
        // Stops at the first bad round instead of repeating the failure for the remaining ones.
        if (::testing::Test::HasFatalFailure()) return;
    }
}
