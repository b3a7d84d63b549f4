// The hold-duration preparation: pairing closings with their openings (exact entry time,
// oldest fallback, keys), statistics, timeframe rows and buckets; and on random inputs the
// invariants and agreement with a plain walk over text keys and linear lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "charts/HoldDurations.h"

using namespace quillex::charts;
using quillex::session::TradeActivityEvent;
using quillex::signals::Pattern;
using Kind = TradeActivityEvent::Kind;

namespace {

// Event times are seconds, but the tests think in minutes after this start. Start and whole
// minutes are integers far below 2^53, so sums and differences are exact in a double and the tests
// can compare hold minutes with EXPECT_EQ instead of a tolerance.
constexpr double kStart = 1.7e9;

// Side, entry time and result keep their defaults. Symbol, granularity and pattern are parameters
// because together they decide which openings and closings can pair.
TradeActivityEvent event(Kind kind, double minute, std::string symbol = "AAPL",
                         std::string granularity = "15m", Pattern pattern = Pattern::seven) {
    TradeActivityEvent e;
    e.kind = kind;
    e.time = kStart + minute * 60;
    e.symbol = std::move(symbol);
    e.granularity = std::move(granularity);
    e.pattern = pattern;
    return e;
}

TradeActivityEvent opened(double minute, std::string symbol = "AAPL",
                          std::string granularity = "15m", Pattern pattern = Pattern::seven) {
    return event(Kind::opened, minute, std::move(symbol), std::move(granularity), pattern);
}

// Without an entry minute entryTime stays empty, which sends the pairing to the oldest waiting
// opening.
TradeActivityEvent closed(double minute, std::optional<double> entryMinute, bool win,
                          std::string symbol = "AAPL", std::string granularity = "15m",
                          Pattern pattern = Pattern::seven) {
    TradeActivityEvent e =
        event(Kind::closed, minute, std::move(symbol), std::move(granularity), pattern);
    // The same formula as for an opening's time, so both doubles are bit for bit equal and an
    // exact comparison finds the opening.
    if (entryMinute) e.entryTime = kStart + *entryMinute * 60;
    e.isWin = win;
    e.profit = win ? 10.0 : -10.0;
    return e;
}

// The arguments are string literals, which live as long as the program, so a view of them stays
// valid in the returned Hold.
Hold hold(std::string_view granularity, double minutes, bool win) {
    return {granularity, minutes, win};
}

// The walk as first described: a sorted copy, text keys, linear lists with erase.
std::vector<std::pair<std::string, Hold>> literalPairHolds(
    const std::vector<TradeActivityEvent>& input) {
    std::vector<TradeActivityEvent> events = input;
    // The sort has to be stable: events at one instant keep their input order, and that order
    // decides whether an opening is already waiting when a closing of the same time arrives.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    // Each list holds the times of openings still waiting. They are appended in time order, so
    // begin() is always the oldest.
    std::map<std::string, std::vector<double>> lists;
    std::vector<std::pair<std::string, Hold>> holds;
    for (const TradeActivityEvent& e : events) {
        // The side is left out of the key, so long and short trades of one pattern share a list.
        const std::string key = e.symbol + "_" + e.granularity + "_" +
                                std::to_string(static_cast<std::int64_t>(e.pattern));
        if (e.kind == Kind::opened) {
            lists[key].push_back(e.time);
        } else if (e.kind == Kind::closed) {
            auto it = lists.find(key);
            // A closing with nothing waiting gives no hold and isn't kept for a later opening.
            if (it == lists.end() || it->second.empty()) continue;
            auto& list = it->second;
            auto at = list.begin();
            // An entry time that matches no waiting opening is no error; the choice just stays
            // with the oldest.
            if (e.entryTime) {
                auto exact = std::find(list.begin(), list.end(), *e.entryTime);
                if (exact != list.end()) at = exact;
            }
            // Read before the erase, which invalidates the iterator.
            const double openTime = *at;
            list.erase(at);
            holds.push_back({e.granularity, {{}, (e.time - openTime) / 60.0, e.isWin}});
        }
    }
    return holds;
}

}  // namespace

// The closing at 90 names entry 30 and takes the later opening, 60 minutes. The one at 150 names
// none and gets the opening at 0, 150 minutes. The one at 200 names 0, but that opening is used up
// and the list is empty, so it gives nothing. Holds come out in the order of their closings.
TEST(HoldDurations, PairsAsInTheWorkedExample) {
    TradeActivityEvent forgone = event(Kind::forgone, 210);
    const std::vector<TradeActivityEvent> events{opened(0),
                                                 opened(30),
                                                 closed(90, 30, true),
                                                 closed(150, std::nullopt, false),
                                                 closed(200, 0, true),
                                                 forgone};
    EXPECT_EQ(pairHolds(events),
              (std::vector<Hold>{hold("15m", 60, true), hold("15m", 150, false)}));
}

TEST(HoldDurations, PairingCases) {
    struct Case {
        const char* name;
        std::vector<TradeActivityEvent> events;
        std::vector<double> minutes;
    };
    // The first two rows differ only in the entry time of the first closing. Without it the
    // closing at 20 takes the opening at 0 and the closing at 40 the one at 10, giving 20 and 30.
    // With entry 10 they swap openings and give 10 and 40. The row with both events at minute 7
    // needs the opening first in the list, as the time alone can't order them.
    const std::vector<Case> cases{
        {"no entry time takes the oldest, the later waits",
         {opened(0), opened(10), closed(20, std::nullopt, true), closed(40, std::nullopt, true)},
         {20, 30}},
        {"an exact entry time takes the later opening, the earlier stays",
         {opened(0), opened(10), closed(20, 10, true), closed(40, std::nullopt, true)},
         {10, 40}},
        {"an unknown entry time falls back to the oldest",
         {opened(0), opened(10), closed(20, 5, true)},
         {20}},
        {"long and short of one pattern share a list",
         [] {
             TradeActivityEvent shortOpen = opened(0);
             shortOpen.side = "short";
             TradeActivityEvent longClose = closed(30, std::nullopt, true);
             longClose.side = "long";
             return std::vector<TradeActivityEvent>{shortOpen, longClose};
         }(),
         {30}},
        {"other symbol, timeframe or pattern never pair",
         {opened(0, "MSFT"), opened(1, "AAPL", "5m"), opened(2, "AAPL", "15m", Pattern::eight),
          closed(10, 0, true)},
         {}},
        {"a closing before any opening of its key is ignored",
         {closed(5, std::nullopt, true), opened(10), closed(20, 10, false)},
         {10}},
        {"open and close at one instant", {opened(7), closed(7, 7, true)}, {0}},
        {"openings and forgone only", {opened(0), event(Kind::forgone, 5)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> minutes;
        // Only the minutes are compared, in order, which is enough to tell which opening each
        // closing took.
        for (const Hold& h : pairHolds(c.events)) minutes.push_back(h.minutes);
        EXPECT_EQ(minutes, c.minutes) << c.name;
    }
}

// Distinct times leave just one sorted order, so the input order can't matter. With equal times it
// could: reversing would put a closing ahead of its own opening. The three holds last 10, 20 and
// 40 minutes.
TEST(HoldDurations, ReversedInputWithDistinctTimesGivesTheSameHolds) {
    std::vector<TradeActivityEvent> events{opened(0),
                                           opened(5, "MSFT"),
                                           opened(10),
                                           closed(20, 10, true),
                                           closed(25, std::nullopt, false, "MSFT"),
                                           closed(40, std::nullopt, true)};
    const std::vector<Hold> forward = pairHolds(events);
    std::reverse(events.begin(), events.end());
    EXPECT_EQ(pairHolds(events), forward);
    EXPECT_EQ(forward.size(), 3U);
}

TEST(HoldDurations, Statistics) {
    struct Row {
        std::vector<double> minutes;
        double average, median, longest, shortest;
    };
    // The second row tells the average, 90 / 3 = 30, from the median, 20. The last row is unsorted
    // with an even count, so its median needs sorting first and is the mean of the middle two, (20
    // + 30) / 2 = 25.
    const Row rows[] = {
        {{45}, 45, 45, 45, 45}, {{10, 20, 60}, 30, 20, 60, 10}, {{40, 10, 30, 20}, 25, 25, 40, 10}};
    for (const Row& row : rows) {
        const HoldMinuteStatistics s = holdMinuteStatistics(row.minutes);
        EXPECT_EQ(s.average, row.average);
        EXPECT_EQ(s.median, row.median);
        EXPECT_EQ(s.longest, row.longest);
        EXPECT_EQ(s.shortest, row.shortest);
    }
    const HoldMinuteStatistics none = holdMinuteStatistics({});
    // These are optionals, so the condition asks whether a value is present. A statistic of 0
    // would fail here just as any other number would.
    EXPECT_FALSE(none.average || none.median || none.longest || none.shortest);
}

// A bound belongs to the bucket above it. Three days are 3 * 1440 = 4320 minutes, so 4319.9 counts
// in the first bucket and 4320 in the second. A year is 365 * 1440 = 525600 minutes and five years
// are 2628000, and both open their bucket in the same way.
TEST(HoldDurations, BucketBoundsAreExclusive) {
    const std::vector<Hold> holds{hold("5m", 4319.9, true), hold("5m", 4320, false),
                                  hold("5m", 525600, true), hold("5m", 2628000, false),
                                  hold("5m", 0, true)};
    const auto buckets = holdDurationBuckets(holds);
    ASSERT_EQ(buckets.size(), 11U);
    // Two wins, because the hold of 0 minutes lands here too: the first bucket has no lower limit
    // in spite of its label.
    EXPECT_EQ(buckets[0], (PreparedHoldDurations::Bucket{"1\u20133d", 2, 0}));
    EXPECT_EQ(buckets[1], (PreparedHoldDurations::Bucket{"3\u20137d", 0, 1}));
    EXPECT_EQ(buckets[8], (PreparedHoldDurations::Bucket{"1\u20132y", 1, 0}));
    EXPECT_EQ(buckets[10], (PreparedHoldDurations::Bucket{"5y+", 0, 1}));
    EXPECT_EQ(buckets[9].label, "2\u20135y");
    // Empty buckets stay in the result, so the positions used above hold for any input.
    EXPECT_EQ(buckets[9].wins + buckets[9].losses, 0);
}

// Rows go by the length of the timeframe, since plain text order would put 15m ahead of 5m. 1h and
// 60m are equally long and fall back to text order, yet stay separate rows because grouping goes
// by text. A text that is no timeframe, abc, still gets its row, here between 5m and 15m.
TEST(HoldDurations, TimeframeRowsSortByMinutesThenText) {
    const std::vector<Hold> holds{
        hold("1h", 60, true), hold("60m", 30, true),  hold("15m", 10, true), hold("abc", 5, false),
        hold("5m", 20, true), hold("15m", 30, false), hold("15m", 50, true)};
    const auto rows = timeframeRows(holds);
    std::vector<std::string> order;
    for (const auto& row : rows) order.push_back(row.granularity);
    EXPECT_EQ(order, (std::vector<std::string>{"5m", "abc", "15m", "1h", "60m"}));
    // The 15m holds of 10, 30 and 50 minutes: average and median 30, longest 50, three samples.
    EXPECT_EQ(rows[2], (PreparedHoldDurations::TimeframeRow{"15m", 30.0, 30.0, 50.0, 3}));
    EXPECT_EQ(rows[0], (PreparedHoldDurations::TimeframeRow{"5m", 20.0, 20.0, 20.0, 1}));
}

TEST(HoldDurations, PreparationFollowsTheModeOnlyInItsLabel) {
    const std::vector<TradeActivityEvent> events{opened(0), closed(90, 0, true), opened(100),
                                                 closed(5000, std::nullopt, false)};
    const PreparedHoldDurations off = prepareHoldDurations(events, false);
    const PreparedHoldDurations on = prepareHoldDurations(events, true);
    EXPECT_EQ(off.lossLabel, "Losses");
    EXPECT_EQ(on.lossLabel, "Expired");
    EXPECT_EQ(off.sampleCount, 2);
    EXPECT_EQ(off.buckets, on.buckets);
    // The holds last 90 and 5000 - 100 = 4900 minutes, so the average is 4990 / 2 = 2495.
    EXPECT_EQ(off.averageMinutes, 2495);
    EXPECT_EQ(off.shortestMinutes, 90);

    const PreparedHoldDurations empty = prepareHoldDurations({}, true);
    EXPECT_EQ(empty.sampleCount, 0);
    EXPECT_FALSE(empty.averageMinutes || empty.medianMinutes || empty.longestMinutes ||
                 empty.shortestMinutes);
    EXPECT_TRUE(empty.byTimeframe.empty());
    // Without holds the statistics are absent and there are no timeframe rows, but the full set of
    // buckets remains, so a chart keeps its axis.
    EXPECT_EQ(empty.buckets.size(), 11U);
    EXPECT_EQ(empty.lossLabel, "Expired");
}

TEST(HoldDurations, RandomInputsKeepTheInvariantsAndMatchThePlainWalk) {
    // The standard fixes the output of mt19937 for a given seed, and the values are reduced with %
    // instead of library distributions, whose results may differ between implementations. A
    // failing round can thus be repeated anywhere.
    std::mt19937 random(7);
    const char* symbols[] = {"AAPL", "MSFT", "NVDA"};
    const char* timeframes[] = {"5m", "15m", "1h", "60m"};
    for (int round = 0; round < 60; ++round) {
        std::vector<TradeActivityEvent> events;
        // Collects the openings of all symbols, timeframes and patterns. An entry time drawn from
        // it often belongs to another key or lies after the closing, so the fallback to the oldest
        // is exercised as well as the exact match.
        std::vector<double> opens;
        const int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            // Coarse times so equal instants occur; shuffled in some rounds.
            const double minute = static_cast<double>(random() % 200) * 1440.0;
            const std::string symbol = symbols[random() % 3];
            const std::string tf = timeframes[random() % 4];
            const Pattern pattern = random() % 2 ? Pattern::five : Pattern::hammer;
            const unsigned roll = random() % 10;
            // Out of ten rolls four open, five close and one is forgone. Closings outnumber
            // openings, so some find an empty list.
            if (roll < 4) {
                events.push_back(opened(minute, symbol, tf, pattern));
                opens.push_back(minute);
            } else if (roll < 9) {
                std::optional<double> entry;
                if (!opens.empty() && random() % 2) entry = opens[random() % opens.size()];
                events.push_back(closed(minute, entry, random() % 2, symbol, tf, pattern));
            } else {
                events.push_back(event(Kind::forgone, minute, symbol, tf, pattern));
            }
        }
        // Even rounds are sorted beforehand and odd ones stay shuffled. The sort is stable, so
        // events at one instant keep their random order in both.
        if (round % 2 == 0) {
            std::stable_sort(events.begin(), events.end(),
                             [](const auto& a, const auto& b) { return a.time < b.time; });
        }
        const std::vector<Hold> holds = pairHolds(events);
        const auto expected = literalPairHolds(events);
        // ASSERT and not EXPECT, because the loop below indexes both lists by the size of one.
        ASSERT_EQ(holds.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < holds.size(); ++i) {
            EXPECT_EQ(holds[i].granularity, expected[i].first) << "round " << round;
            EXPECT_EQ(holds[i].minutes, expected[i].second.minutes) << "round " << round;
            EXPECT_EQ(holds[i].isWin, expected[i].second.isWin) << "round " << round;
        }
        const PreparedHoldDurations prepared = prepareHoldDurations(events, false);
        std::int64_t inBuckets = 0;
        std::int64_t inRows = 0;
        for (const auto& b : prepared.buckets) inBuckets += b.wins + b.losses;
        for (const auto& r : prepared.byTimeframe) inRows += r.sampleCount;
        // Both sums have to equal the number of holds, so a hold that is lost or counted twice in
        // buckets or rows shows up here.
        EXPECT_EQ(inBuckets, prepared.sampleCount);
        EXPECT_EQ(inRows, prepared.sampleCount);
        EXPECT_EQ(prepared.sampleCount, static_cast<std::int64_t>(holds.size()));
    }
}

// Enough cards to grow the pairing table and enough timeframe texts to leave the scan for the
// map: still the plain walk's holds, and one row per text with its own count.
TEST(HoldDurations, ManyCardsAndTimeframesMatchThePlainWalk) {
    std::mt19937 random(11);
    std::vector<TradeActivityEvent> events;
    for (int i = 0; i < 6000; ++i) {
        const double minute = static_cast<double>(random() % 500) * 60.0;
        const std::string symbol = "SYM" + std::to_string(random() % 60);
        // 24 timeframes, 60 symbols and two patterns allow 2880 different keys.
        const std::string tf = std::to_string(1 + random() % 24) + "m";
        const Pattern pattern = random() % 2 ? Pattern::five : Pattern::hammer;
        if (random() % 2) {
            events.push_back(opened(minute, symbol, tf, pattern));
        } else {
            events.push_back(closed(minute, std::nullopt, random() % 2, symbol, tf, pattern));
        }
    }
    const std::vector<Hold> holds = pairHolds(events);
    const auto expected = literalPairHolds(events);
    ASSERT_EQ(holds.size(), expected.size());
    std::map<std::string, std::int64_t> perTimeframe;
    for (std::size_t i = 0; i < holds.size(); ++i) {
        EXPECT_EQ(holds[i].granularity, expected[i].first);
        EXPECT_EQ(holds[i].minutes, expected[i].second.minutes);
        EXPECT_EQ(holds[i].isWin, expected[i].second.isWin);
        ++perTimeframe[expected[i].first];
    }
    const auto rows = timeframeRows(holds);
    ASSERT_EQ(rows.size(), perTimeframe.size());
    // Checks the input and not the result: with few timeframes the test could pass without
    // reaching the case it is for.
    EXPECT_GT(rows.size(), 16U);
    // operator[] adds a zero count for an unknown text, so a row with a wrong granularity fails on
    // its count. The sizes were compared before, so such an insertion can't hide a difference.
    for (const auto& row : rows) EXPECT_EQ(row.sampleCount, perTimeframe[row.granularity]);
}
