// Timeframe texts, candle windows, base-candle counts, merging into clock-aligned buckets,
// sorting by time and candle ids.
#include "signals/Timeframes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CandleFixtures.h"

namespace quillex::signals::testing {
namespace {

// Exact expected values pin down how timeframe texts turn into minutes, how many base candles a
// timeframe needs, and how base candles merge into longer ones. The merge tests build candles with
// series() or by hand, pass them through mergeCandlesToTimeframe and read the buckets back by
// position, after a size check that stops the test before a bad index. A bucket starts at a
// multiple of its length since the epoch and survives with at least half the factor in candles,
// rounded down. The tests share constants and series() but no mutable state.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// A text without a number directly followed by a known unit gives 5 minutes, and so does a value
// that does not fit 64 bits. For hours the limit applies after conversion: 153722867280912930 * 60
// = 9223372036854775800 still fits below int64Max, while one hour more would need
// 9223372036854775860. Leading zeros do not count as length.
TEST(TimeframeMinutes, Table) {
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"15m", 15},
        {" 1H ", 60},
        {"\t2h\t", 120},
        {"1h30m", 60},  // the first match wins
        {"abc10mxyz", 10},
        {"12x3m", 3},  // a digit run not followed by a unit is skipped
        {"0m", 0},
        {"0009m", 9},
        {"5M", 5},
        {"1d", 5},
        {"90", 5},
        {"m", 5},
        {"", 5},
        {"   ", 5},
        {"99999999999999999999m", 5},  // too long for 64 bits
        {"9223372036854775807m", int64Max},
        {"000000000000000000000042m", 42},
        {"153722867280912930h", 153722867280912930 * 60},
        {"153722867280912931h", 5},  // hours that overflow in minutes
    };
    // The quotes in the message make blanks, tabs and the empty text visible.
    for (const auto& [text, minutes] : cases)
        EXPECT_EQ(timeframeMinutes(text), minutes) << '"' << text << '"';
}

// The window reaches back from the index, which is included: 299 - 126 + 1 = 174 is the first
// candle kept. Near the start it gets shorter instead of being padded, so index 10 gives candles 0
// to 10, eleven in all.
TEST(CandleWindow, CutsTheCountEndingAtTheIndex) {
    const auto candles = candlesFrom(std::string(300, 'U'), 0);
    auto w = candleWindow(candles, 299, 126);
    ASSERT_EQ(w.size(), 126u);
    EXPECT_EQ(w.front().timestamp, 174 * 60);
    EXPECT_EQ(w.back().timestamp, 299 * 60);
    w = candleWindow(candles, 10, 126);
    ASSERT_EQ(w.size(), 11u);
    EXPECT_EQ(w.front().timestamp, 0);
    EXPECT_EQ(w.back().timestamp, 10 * 60);
    // An index outside the list gives an empty window and is not clamped; 299 is the last valid
    // index of 300 candles.
    EXPECT_TRUE(candleWindow(candles, -1, 126).empty());
    EXPECT_TRUE(candleWindow(candles, 300, 126).empty());
    EXPECT_EQ(candleWindow(candles, 0, 1).size(), 1u);
    EXPECT_TRUE(candleWindow({}, 0, 126).empty());
}

TEST(RequiredBaseCandleCount, Table) {
    for (const char* direct : {"1m", "5m", "10m", "15m", "20m", "30m", "1h", "7m", "garbage"})
        EXPECT_EQ(requiredBaseCandleCount(direct), 126) << direct;
    // These counts follow 43 * minutes + 20: 3m gives 129 + 20 = 149 and 2h gives 5160 + 20 =
    // 5180. For 0m only the 20 remain.
    const std::vector<std::pair<std::string, std::int64_t>> built{
        {"3m", 149},  {"6m", 278},
        {"9m", 407},  {"12m", 536},
        {"0m", 20},   {"45m", 1955},
        {"2h", 5180}, {"9223372036854775806m", int64Max},  // saturates instead of overflowing
    };
    for (const auto& [text, count] : built) EXPECT_EQ(requiredBaseCandleCount(text), count) << text;
    // With two texts the second one decides here: 149 is the count of 3m alone, 126 that of 1h
    // alone.
    EXPECT_EQ(requiredBaseCandleCount("1h", "3m"), 149);
    EXPECT_EQ(requiredBaseCandleCount("3m", "1h"), 126);
}

// Base candles every `step` seconds from `start`: open i, close i + 0.5, high i + 1, low i - 1,
// volume 100 + i.
std::vector<Candlestick> series(double start, int count, double step = 180) {
    // Since volume differs per candle, the volume sum of a merged candle shows which base candles
    // went into it.
    std::vector<Candlestick> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Candlestick::make(i, i + 1, i - 1, i + 0.5, start + i * step, 100 + i));
    return out;
}

// 2024-01-02 09:30 New York (EST) = 14:30 UTC.
constexpr double sessionOpen = 1704205800;

// The open lies 360 seconds past a multiple of 540, so the first bucket has room for one candle
// only. The 30 candles then split as 1 + 9 * 3 + 2, which makes 11 buckets.
TEST(MergeCandles, NineMinuteBucketsAreAlignedToTheEpochNotToTheOpen) {
    const auto base = series(sessionOpen, 30);
    const auto merged = mergeCandlesToTimeframe(base, "3m", "9m");
    // 09:30 falls in the bucket that starts at 09:24; alone, it still meets the threshold of 1.
    ASSERT_EQ(merged.size(), 11u);
    EXPECT_EQ(merged[0].timestamp, sessionOpen - 360);
    EXPECT_EQ(merged[0].open, 0);
    EXPECT_EQ(merged[0].close, 0.5);
    EXPECT_EQ(merged[0].volume, 100);
    // 09:33, 09:36, 09:39.
    EXPECT_EQ(merged[1].timestamp, sessionOpen + 180);
    // From candles 1 to 3: the open of the first, the close of the last (3 + 0.5), the highest
    // high (3 + 1) and the lowest low (1 - 1).
    EXPECT_EQ(merged[1].open, 1);
    EXPECT_EQ(merged[1].close, 3.5);
    EXPECT_EQ(merged[1].high, 4);
    EXPECT_EQ(merged[1].low, 0);
    EXPECT_EQ(merged[1].volume, 101 + 102 + 103);
    // 10:54 and 10:57.
    EXPECT_EQ(merged[10].timestamp, sessionOpen + 84 * 60);
    EXPECT_EQ(merged[10].volume, 128 + 129);
    for (std::size_t i = 1; i < merged.size(); ++i)
        EXPECT_EQ(std::fmod(merged[i].timestamp, 540), 0);
}

TEST(MergeCandles, DropsBucketsBelowHalfTheFactor) {
    const double key = 1704205440;                                         // a multiple of 720 s
    auto base = series(key, 4);                                            // full bucket
    base.push_back(Candlestick::make(9, 9, 9, 9, key + 720, 1));           // lone candle: dropped
    for (const Candlestick& c : series(key + 1440, 2)) base.push_back(c);  // two of four: kept
    // Factor 4 needs 2 candles. The dropped bucket leaves a gap of 1440 seconds between the two
    // results; no filler candle takes its place.
    const auto merged = mergeCandlesToTimeframe(base, "3m", "12m");
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].timestamp, key);
    EXPECT_EQ(merged[1].timestamp, key + 1440);

    // 21 minutes: factor 7 needs 3 candles. 4 candles spread over two buckets keep only one.
    const double key21 = 1260.0 * 1352544;        // a multiple of 1260 s
    // The candles sit 720, 900, 1080 and 1260 seconds after key21. A bucket's end is exclusive, so
    // the one at 1260 belongs to the next bucket.
    auto spread = series(key21 + 1260 - 540, 4);  // 3 in the first bucket, 1 in the next
    const auto merged21 = mergeCandlesToTimeframe(spread, "3m", "21m");
    ASSERT_EQ(merged21.size(), 1u);
    EXPECT_EQ(merged21[0].timestamp, key21);
    // The fourth candle's volume of 103 goes with its dropped bucket and is not added to the
    // neighbour.
    EXPECT_EQ(merged21[0].volume, 100 + 101 + 102);
}

TEST(MergeCandles, ExtremesComeFromEveryCandleOfTheBucket) {
    const double key = 1704205440;
    // A merge that looked only at the first and last candle would give a high of 11 and a low of
    // 9.
    std::vector<Candlestick> base{
        Candlestick::make(10, 11, 9, 10.5, key, 1),
        Candlestick::make(10.5, 20, 2, 10.2, key + 180,
                          1),  // the middle candle holds both extremes
        Candlestick::make(10.2, 10.8, 9.5, 10.7, key + 360, 1),
    };
    const auto merged = mergeCandlesToTimeframe(base, "3m", "9m");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].high, 20);
    EXPECT_EQ(merged[0].low, 2);
    EXPECT_EQ(merged[0].open, 10);
    EXPECT_EQ(merged[0].close, 10.7);
}

TEST(MergeCandles, UnsortedInputIsSortedStablyFirst) {
    const auto sorted = series(sessionOpen, 30);
    std::vector<Candlestick> shuffled(sorted.rbegin(), sorted.rend());
    // After reversing and rotating, the order is 22 down to 0, then 29 down to 23, so turning the
    // list around is not enough to sort it.
    std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
    const auto a = mergeCandlesToTimeframe(sorted, "3m", "9m");
    const auto b = mergeCandlesToTimeframe(shuffled, "3m", "9m");
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].timestamp, b[i].timestamp);
        EXPECT_EQ(a[i].open, b[i].open);
        EXPECT_EQ(a[i].close, b[i].close);
        EXPECT_EQ(a[i].volume, b[i].volume);
        EXPECT_FALSE(a[i].id == b[i].id);  // every merged candle is a new candle
    }
    // Equal timestamps keep their input order: the first gives the open, the last the close.
    const double key = 1704205440;
    const std::vector<Candlestick> ties{Candlestick::make(7, 8, 6, 7.5, key + 180, 1),
                                        Candlestick::make(1, 2, 0, 1.5, key + 180, 1),
                                        Candlestick::make(3, 4, 2, 3.5, key, 1)};
    const auto merged = mergeCandlesToTimeframe(ties, "3m", "9m");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].open, 3);
    // A close of 7.5 would mean that the two candles at key + 180 had changed places.
    EXPECT_EQ(merged[0].close, 1.5);
}

TEST(MergeCandles, FinerTargetOrSubMinuteBaseReturnsTheInputUnchanged) {
    auto base = series(sessionOpen, 5, 300);
    // With two candles swapped, comparing ids by position also shows that this path neither sorts
    // nor creates new candles.
    std::swap(base[0], base[3]);  // not even sorted
    for (const auto& [from, to] : {std::pair{"5m", "3m"}, std::pair{"0m", "9m"}}) {
        const auto out = mergeCandlesToTimeframe(base, from, to);
        ASSERT_EQ(out.size(), base.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(out[i].id == base[i].id) << from << to;
    }
    // Equal timeframes merge one candle per bucket.
    EXPECT_EQ(mergeCandlesToTimeframe(series(sessionOpen, 5, 300), "5m", "5m").size(), 5u);
}

TEST(MergeCandles, CandlesWithoutAFiniteTimeFitNoBucket) {
    auto base = series(sessionOpen, 3);
    base.push_back(Candlestick::make(1, 1, 1, 1, std::numeric_limits<double>::quiet_NaN(), 1));
    base.insert(base.begin(),
                Candlestick::make(1, 1, 1, 1, -std::numeric_limits<double>::infinity(), 1));
    const auto merged = mergeCandlesToTimeframe(base, "3m", "9m");
    ASSERT_EQ(merged.size(), 2u);  // 09:30 alone, then 09:33 and 09:36
    EXPECT_EQ(merged[0].timestamp, sessionOpen - 360);
    // The candle without a valid time has volume 1, so a sum of 204 would show that it had slipped
    // into the last bucket.
    EXPECT_EQ(merged[1].volume, 101 + 102);
}

TEST(CandleOrder, StableSortKeepsTiesAndPutsNaNLast) {
    // The opens serve as labels 1 to 5. NaN compares false with everything, so a plain "less than"
    // on the times would not be a valid sort order.
    std::vector<Candlestick> candles{
        Candlestick::make(1, 0, 0, 0, 20, 0), Candlestick::make(2, 0, 0, 0, std::nan(""), 0),
        Candlestick::make(3, 0, 0, 0, 10, 0), Candlestick::make(4, 0, 0, 0, 20, 0),
        Candlestick::make(5, 0, 0, 0, 10, 0)};
    sortCandlesByTime(candles);
    std::vector<double> opens;
    for (const Candlestick& c : candles) opens.push_back(c.open);
    EXPECT_EQ(opens, (std::vector<double>{3, 5, 1, 4, 2}));
    EXPECT_TRUE(candlesAreSortedByTime(candles));
}

TEST(CandleIds, FreshVersionFourIdsOnEveryThread) {
    auto collect = [](std::vector<CandleId>& out) {
        for (int i = 0; i < 50'000; ++i) out.push_back(makeCandleId());
    };
    // Each thread fills a vector of its own, so only makeCandleId itself is exercised
    // concurrently.
    std::vector<CandleId> a, b;
    std::thread other(collect, std::ref(b));
    collect(a);
    // The join must come before b is read, or the loop below would race with the other thread.
    other.join();
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const auto* list : {&a, &b})
        for (const CandleId& id : *list) {
            // Bits 12 to 15 of the high half hold the version, 4, and the top two bits of the low
            // half hold the variant, binary 10.
            EXPECT_EQ((id.high >> 12) & 0xF, 4u);
            EXPECT_EQ(id.low >> 62, 2u);
            seen.insert({id.high, id.low});
        }
    // The set folds duplicates, so its size equals the total of 100,000 only if no id repeats
    // within a thread or across both.
    EXPECT_EQ(seen.size(), a.size() + b.size());
}

}  // namespace
}  // namespace quillex::signals::testing
