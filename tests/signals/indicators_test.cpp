// RSI, stochastic, the card snapshot built from their tails, and the badge tests.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "signals/IndicatorSnapshot.h"
#include "signals/RsiSeries.h"
#include "signals/StochasticSeries.h"

namespace quillex::signals {
namespace {

// Checks RSI and stochastic values against hand-worked numbers and a plain reference formula, then
// checks the snapshot against the tails of the full series and its badges against fixed levels.
// Closes come from ramp or a random walk, and candlesFromCloses turns them into candles where a
// test needs highs and lows. The generators have fixed seeds, so a failing length or period comes
// back on the next run. Where results must agree exactly, the comparison goes through sameBits or
// a bit cast instead of a tolerance.
std::vector<double> ramp(std::size_t count, double start, double step) {
    std::vector<double> closes(count);
    for (std::size_t i = 0; i < count; ++i) closes[i] = start + step * static_cast<double>(i);
    return closes;
}

// Candles one minute apart; high and low one dollar around the close.
std::vector<Candlestick> candlesFromCloses(const std::vector<double>& closes) {
    std::vector<Candlestick> candles;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const double c = closes[i];
        // The range of each candle is 2, so no window built from these candles is flat and the
        // stochastic never divides by zero here.
        candles.push_back(Candlestick::make(c, c + 1, c - 1, c,
                                            1'600'000'000.0 + 60.0 * static_cast<double>(i), 100));
    }
    return candles;
}

// Comparing bits tells 0.0 from −0.0 and lets identical NaNs match, both of which == gets the
// other way round. After the first check both sides are present or both absent, so testing a alone
// is enough.
bool sameBits(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

TEST(RsiSeries, TooFewClosesOrBadPeriodGiveNothing) {
    struct Case {
        int period;
        std::size_t closes;
    } cases[] = {{20, 0}, {20, 1}, {20, 20}, {20, 21}, {1, 1}, {1, 2}, {0, 50}, {-3, 50}};
    // A period n needs n + 2 closes: n differences go into the seed, and the first value appears
    // only after one more smoothing step. That is why 20 over 21 closes and 1 over 2 closes are
    // still empty. A zero or negative period gives nothing however many closes there are.
    for (const auto& c : cases) {
        const auto closes = ramp(c.closes, 100, -0.5);
        EXPECT_TRUE(rsiSeries(c.period, closes).empty()) << c.period << " over " << c.closes;
        EXPECT_FALSE(lastRsiValue(c.period, closes).has_value())
            << c.period << " over " << c.closes;
    }
}

TEST(RsiSeries, MonotoneAndConstantClosesGiveTheFixedLevels) {
    struct Case {
        const char* name;
        double step;
        double expected;
    } cases[] = {{"rising", 0.25, 99.00990099009901},
                 {"constant", 0, 99.00990099009901},
                 {"falling", -0.25, 0}};
    // With no losses the ratio has a zero divisor, and the series reports 99.0099…, which equals
    // 100 − 100 / 101, instead of 100. With no gains the ratio is 0 and the result is exactly 0.
    // The 60 closes make 59 differences, 14 of them used by the seed, leaving 45 values.
    for (const auto& c : cases) {
        const auto values = rsiSeries(14, ramp(60, 50, c.step));
        ASSERT_EQ(values.size(), 60u - 1 - 14) << c.name;
        for (double v : values) EXPECT_EQ(v, c.expected) << c.name;
    }
}

TEST(RsiSeries, WilderSmoothingByHand) {
    // Differences 1, −0.5, 1, −0.5. Seed (n = 2): gain 0.5, loss 0.25. Then gain 0.75, loss
    // 0.125 (RS 6), then gain 0.375, loss 0.3125 (RS 1.2).
    const auto values = rsiSeries(2, std::vector<double>{1, 2, 1.5, 2.5, 2});
    ASSERT_EQ(values.size(), 2u);
    // RS 6 gives about 85.71, and RS 1.2 below gives about 54.55. The seed itself produces no
    // value, so four differences yield two.
    EXPECT_DOUBLE_EQ(values[0], 100 - 100 / 7.0);
    EXPECT_DOUBLE_EQ(values[1], 100 - 100 / 2.2);
}

TEST(RsiSeries, CountAndIndexMapping) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> move(0, 1);
    std::vector<double> closes{100};
    while (closes.size() < 40) closes.push_back(closes.back() + move(rng));

    const auto values = rsiSeries(20, closes);
    // 40 closes make 39 differences, and the seed takes 20 of them.
    ASSERT_EQ(values.size(), 19u);
    // Value k belongs to close 21 + k: the series over the closes up to that one ends with it.
    for (std::size_t k = 0; k < values.size(); ++k) {
        // The prefix must include close 21 + k, hence a length of 22 + k. Equality shows that a
        // value does not depend on closes after its own.
        const auto prefix = std::span<const double>(closes).first(20 + 1 + k + 1);
        EXPECT_EQ(rsiSeries(20, prefix).back(), values[k]) << k;
    }
    EXPECT_EQ(lastRsiValue(20, closes), values.back());

    // The buffer starts longer than the result and filled with −1, so the test fails unless the
    // call shrinks it to 19 values and overwrites each one.
    std::vector<double> reused(500, -1.0);
    rsiSeriesInto(20, closes, reused);
    EXPECT_EQ(reused, values);
}

// The series is computed in paired lanes and blocks; it must equal the plain one-value-at-a-
// time formula bit for bit, across block boundaries and with flat stretches.
TEST(RsiSeries, MatchesThePlainFormulaBitForBit) {
    auto plain = [](int n, const std::vector<double>& closes) {
        std::vector<double> out;
        // The seed loop reads up to closes[n], so this return has to come first, for example with
        // period 42 over 2 closes.
        if (static_cast<std::size_t>(n) >= closes.size()) return out;
        double avgGain = 0, avgLoss = 0;
        for (int i = 0; i < n; ++i) {
            const double d = closes[i + 1] - closes[i];
            avgGain += d > 0 ? d : 0;
            // An unchanged close takes this branch and adds zero, so it counts as neither gain nor
            // loss.
            avgLoss += d > 0 ? 0 : -d;
        }
        avgGain /= n;
        avgLoss /= n;
        for (std::size_t i = static_cast<std::size_t>(n); i + 1 < closes.size(); ++i) {
            const double d = closes[i + 1] - closes[i];
            // Multiply, add, then divide: a rearrangement that is equal on paper can round
            // differently and would break the bit comparison.
            avgGain = (avgGain * (n - 1) + (d > 0 ? d : 0)) / n;
            avgLoss = (avgLoss * (n - 1) + (d > 0 ? 0 : -d)) / n;
            out.push_back(avgLoss == 0 ? 99.00990099009901 : 100 - 100 / (1 + avgGain / avgLoss));
        }
        return out;
    };
    std::mt19937_64 rng(99);
    std::normal_distribution<double> move(0, 2);
    std::uniform_int_distribution<int> flat(0, 3);
    // Length 2 gives no value even for period 1, which needs three closes. Period 14 gets its
    // first value at length 16 and period 15 at length 17.
    for (std::size_t length : {2u, 3u, 16u, 17u, 255u, 272u, 273u, 274u, 1000u, 5001u}) {
        std::vector<double> closes{100};
        while (closes.size() < length)
            closes.push_back(flat(rng) == 0 ? closes.back() : closes.back() + move(rng));
        // In the flat run both averages shrink by (n − 1) / n per step. For period 1 that factor
        // is 0, so the loss drops to zero at once and the fixed level applies.
        if (length == 1000)
            std::fill(closes.begin() + 300, closes.begin() + 700, 55.5);  // long loss-free run
        for (int period : {1, 2, 3, 14, 15, 20, 42}) {
            const auto expected = plain(period, closes);
            const auto actual = rsiSeries(period, closes);
            // The sizes must match before the loop, which indexes both vectors.
            ASSERT_EQ(actual.size(), expected.size()) << length << " " << period;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(actual[i]),
                          std::bit_cast<std::uint64_t>(expected[i]))
                    << "length " << length << " period " << period << " value " << i;
            }
            // back() on an empty vector is undefined, so lengths too short for the period are
            // skipped here.
            if (!expected.empty()) {
                ASSERT_TRUE(sameBits(lastRsiValue(period, closes), expected.back()))
                    << length << " " << period;
            }
        }
    }
}

TEST(StochasticSeries, NeedsAllThreeWindows) {
    // 18 is the smallest count that works: 14 candles for the first raw %K, two more to average
    // three of them, and two more for %D. With 17 there is no point at all.
    auto candles = candlesFromCloses(ramp(18, 10, 0.5));
    EXPECT_TRUE(stochasticSeries(std::span(candles).first(17), 14, 3, 3).empty());
    EXPECT_FALSE(lastStochasticValue(std::span(candles).first(17), 14, 3, 3).has_value());

    const auto series = stochasticSeries(candles, 14, 3, 3);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].timestamp, candles.back().timestamp);
    EXPECT_EQ(lastStochasticValue(candles, 14, 3, 3), series[0]);

    // 30 candles give 17 raw values, 15 %K values and 13 %D values.
    EXPECT_EQ(stochasticSeries(candlesFromCloses(ramp(30, 10, 1)), 14, 3, 3).size(),
              30u - 14 - 3 - 3 + 3);
    // Any one window that is zero or negative empties the result, although 18 candles would be
    // enough for valid windows.
    for (auto [p, k, d] : {std::tuple{0, 3, 3}, {14, 0, 3}, {14, 3, -1}}) {
        EXPECT_TRUE(stochasticSeries(candles, p, k, d).empty());
        EXPECT_FALSE(lastStochasticValue(candles, p, k, d).has_value());
    }
}

TEST(StochasticSeries, SmallWindowsByHand) {
    // (2, 2, 2) over four candles: raw %K at candles 1, 2, 3; %K at 2 and 3; %D at 3.
    std::vector<Candlestick> candles{
        Candlestick::make(0, 10, 0, 5, 100, 0),
        Candlestick::make(0, 12, 2, 11, 200, 0),  // window 0..1: HH 12, LL 0 → 11/12
        Candlestick::make(0, 8, 4, 4, 300, 0),    // window 1..2: HH 12, LL 2 → 2/10
        Candlestick::make(0, 9, 5, 9, 400, 0),    // window 2..3: HH 9, LL 4 → 5/5
    };
    // The raw values are about 91.67, 20 and 100. %K is then about 55.83 and 60, and %D about
    // 57.92.
    const double raw1 = 11.0 / 12.0 * 100, raw2 = 2.0 / 10.0 * 100, raw3 = 100;
    const auto series = stochasticSeries(candles, 2, 2, 2);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].timestamp, 400);
    EXPECT_DOUBLE_EQ(series[0].percentK, (raw2 + raw3) / 2);
    EXPECT_DOUBLE_EQ(series[0].percentD, ((raw1 + raw2) / 2 + (raw2 + raw3) / 2) / 2);
}

TEST(StochasticSeries, FlatWindowReadsZero) {
    std::vector<Candlestick> candles;
    // High equals low, so the range is 0 and the plain quotient would be 0 / 0. The series must
    // report 0 there and not NaN.
    for (int i = 0; i < 20; ++i) candles.push_back(Candlestick::make(7, 7, 7, 7, 60.0 * i, 1));
    const auto series = stochasticSeries(candles, 14, 3, 3);
    ASSERT_EQ(series.size(), 3u);
    for (const auto& point : series) {
        EXPECT_EQ(point.percentK, 0);
        EXPECT_EQ(point.percentD, 0);
    }
}

TEST(IndicatorSnapshot, PresenceFollowsTheCandleCount) {
    struct Case {
        std::size_t candles;
        bool rsi;
        bool stochastic;
    } cases[] = {{0, false, false},
                 {17, false, false},
                 {20, false, false},
                 {21, false, true},
                 {22, true, true}};
    // The stochastic needs only 18 candles, yet it stays absent at 20, because the snapshot is
    // empty below period + 1 candles. At 21 that gate opens, while RSI needs one close more.
    for (const auto& c : cases) {
        const auto candles = candlesFromCloses(ramp(c.candles, 30, 0.1));
        const auto snapshot = makeIndicatorSnapshot(candles, 20);
        EXPECT_EQ(snapshot.rsi.has_value(), c.rsi) << c.candles;
        EXPECT_EQ(snapshot.stoK.has_value(), c.stochastic) << c.candles;
        EXPECT_EQ(snapshot.stoD.has_value(), c.stochastic) << c.candles;
    }
}

TEST(IndicatorSnapshot, RsiReadsOnlyTheNewest40Closes) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> move(0, 0.8);
    std::vector<double> closes{200};
    while (closes.size() < 500) closes.push_back(closes.back() + move(rng));
    auto candles = candlesFromCloses(closes);
    const auto snapshot = makeIndicatorSnapshot(candles, 20);

    EXPECT_EQ(snapshot.rsi, rsiSeries(20, std::span(closes).last(40)).back());
    // Smoothing carries the seed forward, so starting at another close changes the result. This
    // line proves that the 40-close window matters. The stochastic below has no such memory and
    // can be compared with the full series.
    EXPECT_NE(snapshot.rsi, rsiSeries(20, closes).back());
    const auto stochastic = stochasticSeries(candles, 14, 3, 3).back();
    EXPECT_EQ(snapshot.stoK, stochastic.percentK);
    EXPECT_EQ(snapshot.stoD, stochastic.percentD);

    // Older candles cannot move the RSI.
    for (std::size_t i = 0; i < 460; ++i) candles[i].close = 1;
    // Overwriting closes 0 to 459 leaves the newest 40 of the 500 as they were.
    EXPECT_EQ(makeIndicatorSnapshot(candles, 20).rsi, snapshot.rsi);
}

// The snapshot computes only the tails; it must agree bit for bit with the full series.
TEST(IndicatorSnapshot, TailsMatchTheFullSeriesBitForBit) {
    std::mt19937_64 rng(20240607);
    std::normal_distribution<double> move(0, 1.5);
    std::uniform_real_distribution<double> wick(0, 2);
    std::uniform_int_distribution<int> flat(0, 5);
    std::vector<std::size_t> lengths;
    // Every length up to 130 is tried, which crosses the period + 1 gate, the 18 candles of the
    // stochastic and the 40-close window one candle at a time.
    for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    for (std::size_t n : {255u, 999u, 4096u}) lengths.push_back(n);

    for (int round = 0; round < 3; ++round) {
        for (std::size_t length : lengths) {
            std::vector<Candlestick> candles;
            double close = 100;
            for (std::size_t i = 0; i < length; ++i) {
                if (flat(rng) != 0)
                    close = std::max(0.5, close + move(rng));  // repeats keep flat stretches
                // One draw in six leaves out a wick, so closes also land exactly on the high or
                // low of their candle.
                const double high = close + (flat(rng) == 0 ? 0 : wick(rng));
                const double low = close - (flat(rng) == 0 ? 0 : wick(rng));
                candles.push_back(
                    Candlestick::make(close, high, low, close, 60.0 * static_cast<double>(i), 1));
            }
            std::vector<double> closes;
            for (const auto& c : candles) closes.push_back(c.close);

            // Forty closes hold 39 differences. Period 38 can therefore yield one value at most,
            // and 39, 40 and 45 never yield an RSI, though the stochastic still appears once the
            // candle count exceeds the period.
            for (int period : {1, 2, 5, 14, 20, 25, 38, 39, 40, 45}) {
                IndicatorSnapshot expected;
                // Below this count all three fields stay absent, even where 18 candles would give
                // a stochastic.
                if (length >= static_cast<std::size_t>(period) + 1) {
                    const auto rsi = rsiSeries(
                        period, std::span(closes).last(std::min<std::size_t>(length, 40)));
                    if (!rsi.empty()) expected.rsi = rsi.back();
                    const auto stochastic = stochasticSeries(candles, 14, 3, 3);
                    // Short periods pass the gate before the stochastic has its 18 candles, so the
                    // series can still be empty.
                    if (!stochastic.empty()) {
                        expected.stoK = stochastic.back().percentK;
                        expected.stoD = stochastic.back().percentD;
                    }
                }
                const auto actual = makeIndicatorSnapshot(candles, period);
                ASSERT_TRUE(sameBits(actual.rsi, expected.rsi))
                    << "length " << length << " period " << period;
                ASSERT_TRUE(sameBits(actual.stoK, expected.stoK))
                    << "length " << length << " period " << period;
                ASSERT_TRUE(sameBits(actual.stoD, expected.stoD))
                    << "length " << length << " period " << period;
            }
        }
    }
}

TEST(IndicatorSnapshot, EqualityTreatsAbsenceAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ((IndicatorSnapshot{}), (IndicatorSnapshot{}));
    EXPECT_EQ((IndicatorSnapshot{30, 20, std::nullopt}), (IndicatorSnapshot{30, 20, std::nullopt}));
    // An absent value is not the same as a reading of 0.
    EXPECT_NE((IndicatorSnapshot{30, 20, std::nullopt}), (IndicatorSnapshot{30, 20, 0}));
    EXPECT_NE((IndicatorSnapshot{nan, 20, 20}), (IndicatorSnapshot{nan, 20, 20}));
}

TEST(IndicatorSnapshot, BadgeLevelsAreStrict) {
    const IndicatorThresholdOffsets none;
    IndicatorThresholdOffsets rsiDown6;
    // Moves the oversold RSI level from 25 to 19, so 18.9 qualifies and 19 does not.
    rsiDown6.rsiDownOffset = -6;
    // The RSI levels become 80 and 20, and the stochastic levels 75 and 25.
    IndicatorThresholdOffsets shifted{5, -5, -10, 10};  // up +5, down −5, sto up −10, sto down +10

    struct Case {
        IndicatorSnapshot snapshot;
        IndicatorThresholdOffsets offsets;
        bool oversold;
        bool overbought;
    } cases[] = {
        {{24.9, 14.9, 14.9}, none, true, false},
        {{25, 10, 10}, none, false, false},  // RSI on the level
        {{20, 15, 10}, none, false, false},  // %K on the level
        {{20, 10, 15}, none, false, false},  // %D on the level
        {{80, 90, 85}, none, false, false},  // %D on the level
        {{75.1, 85.1, 85.1}, none, false, true},
        {{75, 90, 90}, none, false, false},  // RSI on the level
        {{18.9, 10, 10}, rsiDown6, true, false},
        {{19.5, 10, 10}, rsiDown6, false, false},
        {{19, 10, 10}, rsiDown6, false, false},
        {{19.9, 24.9, 24.9}, shifted, true, false},
        {{20, 24.9, 24.9}, shifted, false, false},
        {{19.9, 25, 24.9}, shifted, false, false},
        {{80.1, 75.1, 75.1}, shifted, false, true},
        {{80, 75.1, 75.1}, shifted, false, false},
        {{80.1, 75.1, 75}, shifted, false, false},
        {{std::nullopt, 1, 1}, none, false, false},
        {{10, std::nullopt, 1}, none, false, false},
        {{99, 99, std::nullopt}, none, false, false},
    };
    // Without offsets, oversold needs RSI below 25 with %K and %D both below 15, and overbought
    // needs RSI above 75 with both above 85. One reading on its level, or one absent, is enough to
    // deny the badge. Both flags are checked for each row, so a row for one badge also proves the
    // other stays off.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.snapshot.rsi.value_or(-1) << " " << c.snapshot.stoK.value_or(-1) << " "
                     << c.snapshot.stoD.value_or(-1));
        EXPECT_EQ(c.snapshot.isOversold(c.offsets), c.oversold);
        EXPECT_EQ(c.snapshot.isOverbought(c.offsets), c.overbought);
    }
}

}  // namespace
}  // namespace quillex::signals
