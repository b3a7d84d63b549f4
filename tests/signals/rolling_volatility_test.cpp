// The rolling 91-day realized-volatility window fed with replay candle windows.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "signals/RollingVolatility.h"

namespace quillex::signals {
namespace {

constexpr double kDay = 86'400;
constexpr double kStart = 1'600'000'000;

Candlestick candle(double time, double close) {
    return Candlestick::make(close, close, close, close, time, 1);
}

// `count` candles `spacing` seconds apart with closes alternating up and down by 1 %.
std::vector<Candlestick> zigzag(std::size_t count, double spacing, double start = kStart) {
    std::vector<Candlestick> candles;
    for (std::size_t i = 0; i < count; ++i) {
        candles.push_back(candle(start + spacing * static_cast<double>(i), i % 2 == 0 ? 100 : 101));
    }
    return candles;
}

double liveTotal(const RollingVolatility& v) {
    double total = 0;
    for (std::size_t i = v.head; i < v.squares.size(); ++i) total += v.squares[i];
    return total;
}

void expectSameState(const RollingVolatility& a, const RollingVolatility& b) {
    EXPECT_EQ(a.times, b.times);
    EXPECT_EQ(a.squares, b.squares);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.sum, b.sum);
    EXPECT_EQ(a.lastTime, b.lastTime);
    EXPECT_EQ(a.lastClose, b.lastClose);
}

TEST(RollingVolatility, ConsumesLogReturnsOnce) {
    RollingVolatility v;
    v.update({});
    EXPECT_FALSE(v.lastTime.has_value());

    const std::vector<Candlestick> candles{candle(kStart, 100), candle(kStart + 60, 110),
                                           candle(kStart + 120, 99)};
    v.update(candles);
    ASSERT_EQ(v.squares.size(), 2u);  // the first candle has no previous close
    EXPECT_DOUBLE_EQ(v.squares[0], std::pow(std::log(110.0 / 100), 2));
    EXPECT_DOUBLE_EQ(v.squares[1], std::pow(std::log(99.0 / 110), 2));
    EXPECT_EQ(v.times, (std::vector<double>{kStart + 60, kStart + 120}));
    EXPECT_EQ(v.sum, v.squares[0] + v.squares[1]);
    EXPECT_EQ(v.lastTime, kStart + 120);
    EXPECT_EQ(v.lastClose, 99);

    const RollingVolatility before = v;
    v.update(candles);  // the same window again adds nothing
    expectSameState(v, before);
    v.update(std::span(candles).first(2));  // older window: starts over
    EXPECT_EQ(v.squares.size(), 1u);
    EXPECT_EQ(v.lastTime, kStart + 60);
}

TEST(RollingVolatility, SlidingWindowsEqualOneFeed) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> move(0, 0.01);
    std::vector<Candlestick> candles;
    double close = 50;
    for (int i = 0; i < 1500; ++i) {
        close *= std::exp(move(rng));
        candles.push_back(candle(kStart + 180.0 * i, close));
    }
    RollingVolatility stepped;
    for (std::size_t end = 0; end < candles.size(); ++end) {
        const std::size_t first = end + 1 > 126 ? end + 1 - 126 : 0;
        stepped.update(std::span(candles).subspan(first, end + 1 - first));
    }
    RollingVolatility whole;
    whole.update(candles);
    expectSameState(stepped, whole);
    EXPECT_EQ(stepped.squares.size(), candles.size() - 1);
}

TEST(RollingVolatility, GoingBackInTimeRestartsFromScratch) {
    RollingVolatility v;
    v.update(zigzag(50, 3600, kStart + 100 * kDay));
    ASSERT_EQ(v.squares.size(), 49u);

    const auto older = zigzag(10, 3600);
    v.update(older);
    EXPECT_EQ(v.squares.size(), 9u);  // the window's first candle has no previous close
    EXPECT_EQ(v.head, 0u);
    EXPECT_EQ(v.times.front(), older[1].timestamp);
    EXPECT_EQ(v.lastTime, older.back().timestamp);
    EXPECT_DOUBLE_EQ(v.sum, liveTotal(v));
}

TEST(RollingVolatility, NonPositiveClosesBreakTheChain) {
    RollingVolatility v;
    v.update(std::vector<Candlestick>{candle(kStart, 10), candle(kStart + 60, 0),
                                      candle(kStart + 120, 11), candle(kStart + 180, 12),
                                      candle(kStart + 240, -1), candle(kStart + 300, 13)});
    // Only 11 → 12 qualifies: 0 and −1 add nothing and leave the next candle without a base.
    ASSERT_EQ(v.squares.size(), 1u);
    EXPECT_EQ(v.times[0], kStart + 180);
    EXPECT_EQ(v.lastClose, 13);
}

TEST(RollingVolatility, TrimsSamplesOlderThan91Days) {
    RollingVolatility v;
    v.update(zigzag(101, kDay));  // samples at days 1 … 100
    // Newest is day 100: the cutoff is day 9; day 9 itself is not before it and stays.
    EXPECT_EQ(v.head, 8u);
    EXPECT_EQ(v.times[v.head], kStart + 9 * kDay);
    EXPECT_EQ(v.liveCount(), 92u);
    EXPECT_NEAR(v.sum, liveTotal(v), 1e-15);

    const RollingVolatility before = v;
    v.update(zigzag(101, kDay));  // nothing new: nothing trimmed either
    expectSameState(v, before);
}

TEST(RollingVolatility, CompactionBoundsDeadEntriesAndDrift) {
    RollingVolatility v;
    std::mt19937_64 rng(5);
    std::normal_distribution<double> move(0, 0.004);
    std::vector<Candlestick> window;
    double close = 80;
    int compactions = 0;
    // 3-minute candles, 130 a day, for about two years.
    for (int i = 0; i < 130 * 500; ++i) {
        close *= std::exp(move(rng));
        window.push_back(candle(kStart + (i / 130) * kDay + (i % 130) * 180.0, close));
        if (window.size() > 126) window.erase(window.begin());
        const std::size_t headBefore = v.head;
        v.update(window);
        const bool compacted = v.head == 0 && headBefore > 0;
        if (compacted) {
            ++compactions;
            ASSERT_EQ(v.sum, liveTotal(v)) << i;  // recomputed, drift cleared
        }
        ASSERT_LE(v.head, std::max<std::size_t>(2048, v.liveCount())) << i;
        if (i % 61 == 0) {
            ASSERT_NEAR(v.sum, liveTotal(v), 1e-12) << i;
        }
    }
    EXPECT_GT(compactions, 3);
    EXPECT_EQ(v.times.size(), v.squares.size());
    EXPECT_LT(v.times.size(), 130u * 93 * 2);
}

// The strict limits of the window: a window whose newest candle equals the last one consumed
// is not a restart, compaction waits for more than 2048 dead entries that are also the
// majority, and a span of exactly five days is long enough.
TEST(RollingVolatility, LimitsAreExact) {
    {
        RollingVolatility v;
        const auto candles = zigzag(30, 3600);
        v.update(candles);
        const RollingVolatility before = v;
        v.update(std::span(candles).last(5));  // slid window, same newest candle: nothing new
        expectSameState(v, before);
    }

    struct Case {
        std::size_t dead;    // entries that leave the window on the next update
        std::size_t stored;  // entries stored after that update (one new sample included)
        bool compacts;
    } cases[] = {
        {2048, 2049, false},  // not more than 2048 dead
        {2049, 4098, false},  // dead entries exactly half of the storage
        {2049, 4097, true},
        {3000, 3001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dead << " dead of " << c.stored);
        const double newest = kStart + 200 * kDay;
        RollingVolatility v;
        for (std::size_t i = 0; i + 1 < c.stored; ++i) {
            v.times.push_back(i < c.dead ? kStart : newest - 120);
            v.squares.push_back(1e-4);
            v.sum += 1e-4;
        }
        v.lastTime = newest - 60;
        v.lastClose = 100;
        v.update(std::vector<Candlestick>{candle(newest - 60, 100), candle(newest, 101)});
        const std::size_t live = c.stored - c.dead;
        EXPECT_EQ(v.head, c.compacts ? 0u : c.dead);
        EXPECT_EQ(v.times.size(), c.compacts ? live : c.stored);
        EXPECT_EQ(v.liveCount(), live);
        EXPECT_NEAR(v.sum, liveTotal(v), 1e-12);
    }

    // 20 samples from the first to the last of exactly five days.
    std::vector<Candlestick> fiveDays{candle(kStart - 60, 100)};
    for (int i = 0; i < 19; ++i) {
        fiveDays.push_back(candle(kStart + i * 20'000.0, i % 2 == 0 ? 101 : 100));
    }
    fiveDays.push_back(candle(kStart + 5 * kDay, 100));
    RollingVolatility v;
    v.update(fiveDays);
    ASSERT_EQ(v.liveCount(), 20u);
    EXPECT_EQ(*v.lastTime - v.times[v.head], 5 * kDay);
    EXPECT_TRUE(v.sigma().has_value());
}

TEST(RollingVolatility, Sigma) {
    EXPECT_FALSE(RollingVolatility{}.sigma().has_value());

    auto sigmaOf = [](const std::vector<Candlestick>& candles) {
        RollingVolatility v;
        v.update(candles);
        return v.sigma();
    };
    EXPECT_FALSE(sigmaOf(zigzag(20, 6 * kDay / 19)).has_value());  // 19 samples
    EXPECT_FALSE(sigmaOf(zigzag(21, 4 * kDay / 19)).has_value());  // 20 samples over 4 days
    std::vector<Candlestick> flat;
    for (int i = 0; i < 40; ++i) flat.push_back(candle(kStart + i * kDay / 4, 42));
    EXPECT_FALSE(sigmaOf(flat).has_value());  // a zero sum

    const auto moving = zigzag(21, 6 * kDay / 19);  // 20 samples spanning 6 days
    RollingVolatility v;
    v.update(moving);
    ASSERT_TRUE(v.sigma().has_value());
    const double years = (moving.back().timestamp - moving[1].timestamp) / 31'557'600;
    EXPECT_DOUBLE_EQ(*v.sigma(), std::sqrt(20 * std::pow(std::log(1.01), 2) / years));
}

}  // namespace
}  // namespace quillex::signals
