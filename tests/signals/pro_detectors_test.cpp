// The 34 pro sequence detectors, driven from one table of their parameters: matching windows,
// misses by one candle, exceptions in the trend run and the exact exception threshold, broken
// reversal runs, neutral and NaN candles, and the console line of a detection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CandleFixtures.h"
#include "ProDetectorTable.h"
#include "signals/TradingLogic.h"

namespace quillex::signals::testing {
namespace {

std::string expectedLine(const ProDetectorRow& row, int exceptions) {
    std::string line;
    if (row.n == 11) {
        line = row.longSide ? "✅ Detected 11-Candle Bearish-to-Bullish Reversal Pattern"
                            : "✅ Detected 11-Candle Bullish-to-Bearish Reversal Pattern";
    } else {
        const std::string trend = row.longSide ? "bearish" : "bullish";
        const std::string reversal = row.longSide ? "bullish" : "bearish";
        line = std::string(row.longSide ? "📉" : "📈") + " Detected " + std::to_string(row.n) +
               "-Candle Pattern (" + std::to_string(row.t) + " " + trend + " → " +
               std::to_string(row.n - row.t) + " " + reversal + ")";
    }
    if (row.tolerantKind())
        line += " with " + std::to_string(exceptions) +
                " exceptions (max allowed: " + std::to_string(row.maxExceptions) + ")";
    return line + "\n";
}

// Answer, console output and recorded name of one call on a fresh instance.
struct Outcome {
    bool fired;
    std::string console;
    std::string latestPattern;
};

Outcome run(const ProDetectorRow& row, const std::vector<Candlestick>& candles) {
    TradingLogic logic;
    logic.latestPattern = "before";
    ConsoleCapture capture;
    const bool fired = row.call(logic, candles);
    return {fired, capture.finish(), logic.latestPattern};
}

void expectMiss(const ProDetectorRow& row, const std::string& code) {
    const Outcome out = run(row, candlesFrom(code));
    EXPECT_FALSE(out.fired) << code;
    EXPECT_EQ(out.console, "") << code;
    EXPECT_EQ(out.latestPattern, "before") << code;
}

void expectHit(const ProDetectorRow& row, const std::string& code) {
    const Outcome out = run(row, candlesFrom(code));
    EXPECT_TRUE(out.fired) << code;
    EXPECT_EQ(out.latestPattern, row.name) << code;
}

class ProDetector : public ::testing::TestWithParam<ProDetectorRow> {};
class TolerantProDetector : public ::testing::TestWithParam<ProDetectorRow> {};

TEST_P(ProDetector, MatchingWindowFiresLogsAndRecordsItsName) {
    const ProDetectorRow& row = GetParam();
    const std::string code = row.matchingCode();
    for (const std::string& list : {code, "UDNUDXD" + code}) {  // older candles never matter
        const Outcome out = run(row, candlesFrom(list));
        EXPECT_TRUE(out.fired) << list;
        EXPECT_EQ(out.latestPattern, row.name);
        EXPECT_EQ(out.console, expectedLine(row, 0));
    }
}

TEST_P(ProDetector, TooFewCandlesOrAShiftedWindowMiss) {
    const ProDetectorRow& row = GetParam();
    const std::string code = row.matchingCode();
    expectMiss(row, code.substr(1));  // N - 1 candles
    expectMiss(row, "");
    // One more reversal candle moves the last trend-run candle... out of the trend section for
    // fixed shapes; the tolerant ones may absorb it as an exception, so only fixed shapes miss.
    if (!row.tolerantKind()) expectMiss(row, code + row.reversalLetter());
}

TEST_P(ProDetector, AnyNeutralWrongWayOrNaNCandleInTheReversalRunMisses) {
    const ProDetectorRow& row = GetParam();
    for (int pos = row.t; pos < row.n; ++pos) {
        for (char bad : {'N', 'X', 'Y', row.trendLetter()}) {
            std::string code = row.matchingCode();
            code[static_cast<std::size_t>(pos)] = bad;
            expectMiss(row, code);
        }
    }
}

TEST_P(ProDetector, TrendRunToleratesExactlyTheAllowedExceptions) {
    const ProDetectorRow& row = GetParam();
    const int allowed = row.tolerantKind() ? row.maxExceptions : 0;
    // Exceptions at the start, at the end and spread over the trend run; neutral and NaN
    // candles take an allowed place as well.
    for (char bad : {row.reversalLetter(), 'N', 'X'}) {
        for (int layout = 0; layout < 3; ++layout) {
            auto spoil = [&](int count) {
                std::string code = row.matchingCode();
                for (int k = 0; k < count; ++k) {
                    const int pos = layout == 0   ? k
                                    : layout == 1 ? row.t - 1 - k
                                                  : (k * row.t) / (count + 1);
                    code[static_cast<std::size_t>(pos)] = bad;
                }
                return code;
            };
            if (allowed > 0) expectHit(row, spoil(allowed));
            if (allowed + 1 <= row.t) expectMiss(row, spoil(allowed + 1));
        }
    }
}

TEST_P(TolerantProDetector, ExceptionThresholdIsTheFactorTimesTheAverageSmallBody) {
    const ProDetectorRow& row = GetParam();
    // Trend bodies are all 1.0, so the threshold is exactly the factor; a wrong-way body equal
    // to it is an exception, the next larger double is not, and a neutral candle never is.
    const double threshold = row.factor;
    struct Case {
        double body;
        bool neutral;
        int reported;
    };
    for (const Case& c :
         {Case{threshold, false, 1}, Case{std::nextafter(threshold, 10.0), false, 0},
          Case{threshold / 2, false, 1}, Case{0, true, 0}}) {
        std::vector<Candlestick> candles = candlesFrom(row.matchingCode());
        const double direction = row.longSide ? 1 : -1;  // the reversal way
        Candlestick& spoiled = candles[static_cast<std::size_t>(row.t / 2)];
        spoiled.open = 0;
        spoiled.close = c.neutral ? 0 : direction * c.body;
        TradingLogic logic;
        ConsoleCapture capture;
        EXPECT_TRUE(row.call(logic, candles)) << c.body;
        EXPECT_EQ(capture.finish(), expectedLine(row, c.reported)) << c.body;
    }
}

std::string rowName(const ::testing::TestParamInfo<ProDetectorRow>& info) {
    return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(AllPro, ProDetector, ::testing::ValuesIn(proDetectorRows), rowName);

std::vector<ProDetectorRow> tolerantRows() {
    std::vector<ProDetectorRow> rows;
    for (const ProDetectorRow& row : proDetectorRows)
        if (row.tolerantKind()) rows.push_back(row);
    return rows;
}
INSTANTIATE_TEST_SUITE_P(ExceptionTolerant, TolerantProDetector,
                         ::testing::ValuesIn(tolerantRows()), rowName);

// The worked examples, stated literally.
TEST(ProDetectorExamples, FiveCandleWindowAndItsNearMisses) {
    const std::vector<Candlestick> window{bodyCandle(10, 9), bodyCandle(9, 8), bodyCandle(8, 9),
                                          bodyCandle(9, 10), bodyCandle(10, 11)};
    TradingLogic logic;
    ConsoleCapture capture;
    EXPECT_TRUE(logic.detect(proShape(Pattern::five, Side::longSide), window, 0));
    EXPECT_EQ(capture.finish(), "📉 Detected 5-Candle Pattern (2 bearish → 3 bullish)\n");
    EXPECT_EQ(logic.latestPattern, "checkForFiveCandlePattern");

    std::vector<Candlestick> neutralThird = window;
    neutralThird[2].close = neutralThird[2].open;
    EXPECT_FALSE(logic.detect(proShape(Pattern::five, Side::longSide), neutralThird, 0));

    std::vector<Candlestick> extended = window;
    extended.push_back(bodyCandle(11, 12));
    EXPECT_FALSE(logic.detect(proShape(Pattern::five, Side::longSide), extended, 0));
}

TEST(ProDetectorExamples, SixCandleShortLine) {
    TradingLogic logic;
    ConsoleCapture capture;
    EXPECT_TRUE(logic.detect(proShape(Pattern::six, Side::shortSide), candlesFrom("UUUDDD"), 0));
    EXPECT_EQ(capture.finish(), "📈 Detected 6-Candle Pattern (3 bullish → 3 bearish)\n");
}

TEST(ProDetectorExamples, ThirteenReportsALargeWrongWayBodyAsNoException) {
    for (const auto& [body, line] : {std::pair{5.0,
                                               "📉 Detected 13-Candle Pattern (10 bearish → 3 "
                                               "bullish) with 0 exceptions (max allowed: 1)\n"},
                                     std::pair{0.5,
                                               "📉 Detected 13-Candle Pattern (10 bearish → 3 "
                                               "bullish) with 1 exceptions (max allowed: 1)\n"}}) {
        std::vector<Candlestick> candles = candlesFrom("DDDDDDDDDUUUU");
        candles[9] = bodyCandle(10, 10 + body);
        TradingLogic logic;
        ConsoleCapture capture;
        EXPECT_TRUE(logic.detect(proShape(Pattern::thirteen, Side::longSide), candles, 1));
        EXPECT_EQ(capture.finish(), line);
    }
}

TEST(ProDetectorExamples, SeventeenThresholdIsAQuarterOfTheAverageBody) {
    for (const auto& [body, exceptions] : {std::pair{0.25, "1"}, std::pair{0.3, "0"}}) {
        std::vector<Candlestick> candles = candlesFrom("DDDDDDDDDDDDDDUUU");
        candles[4] = bodyCandle(0, body);
        TradingLogic logic;
        ConsoleCapture capture;
        EXPECT_TRUE(logic.detect(proShape(Pattern::seventeen, Side::longSide), candles, 1));
        EXPECT_EQ(capture.finish(),
                  std::string("📉 Detected 17-Candle Pattern (14 bearish → 3 bullish) with ") +
                      exceptions + " exceptions (max allowed: 1)\n");
    }
}

TEST(ProDetectorExamples, AverageBodyUsesOnlyTheSmallestRequiredBodies) {
    // Eighteen allows 2 exceptions, so 13 of its 15 trend candles are required: thirteen bodies
    // of 1.0 and one of 100 average to 1.0, and a wrong-way body of 0.5 is not an exception. An
    // average over all fourteen (about 8.1) would have counted it.
    std::vector<Candlestick> candles = candlesFrom("DDDDDDDDDDDDDDDUUU");
    candles[3] = bodyCandle(110, 10);
    candles[7] = bodyCandle(0, 0.5);
    TradingLogic logic;
    ConsoleCapture capture;
    EXPECT_TRUE(logic.detect(proShape(Pattern::eighteen, Side::longSide), candles, 2));
    EXPECT_EQ(capture.finish(),
              "📉 Detected 18-Candle Pattern (15 bearish → 3 bullish) with 0 exceptions (max "
              "allowed: 2)\n");
}

TEST(ProDetectorExamples, OutOfRangeExceptionCountsAreClamped) {
    TradingLogic logic;
    ConsoleCapture capture;
    const ProShape& thirteen = proShape(Pattern::thirteen, Side::longSide);
    // Negative counts as none; a count as large as the trend run keeps one trend candle.
    EXPECT_FALSE(logic.detect(thirteen, candlesFrom("UDDDDDDDDDUUU"), -4));
    EXPECT_TRUE(logic.detect(thirteen, candlesFrom("DDDDDDDDDDUUU"), -4));
    EXPECT_TRUE(logic.detect(thirteen, candlesFrom("UUUUUUUUUDUUU"), 50));
    EXPECT_FALSE(logic.detect(thirteen, candlesFrom("UUUUUUUUUUUUU"), 50));
    capture.finish();
}

TEST(TradingLogicState, LatestPatternKeepsTheLaterDetectorAndNothingElseChanges) {
    TradingLogic logic;
    EXPECT_EQ(logic.latestPattern, "");
    ConsoleCapture capture;
    EXPECT_TRUE(logic.detect(proShape(Pattern::five, Side::longSide), candlesFrom("DDUUU"), 0));
    EXPECT_TRUE(logic.detect(proShape(Pattern::five, Side::shortSide), candlesFrom("UUDDD"), 0));
    EXPECT_FALSE(logic.detect(proShape(Pattern::six, Side::longSide), candlesFrom("UUDDD"), 0));
    capture.finish();
    EXPECT_EQ(logic.latestPattern, "checkForFiceandlePatternOpposite");
    EXPECT_FALSE(logic.hasHitHalfOfTargetProfitLong);
    EXPECT_FALSE(logic.beGreedyShort);
    EXPECT_EQ(logic.beGreedyPriceLong, 0);
    EXPECT_EQ(logic.averageDeltaOfPatternBear, 0);
}

TEST(TradingLogicState, ReplaysFormatNoConsoleLine) {
    ReplayScope replay;
    ConsoleCapture capture;
    for (const ProDetectorRow& row : proDetectorRows) {
        TradingLogic logic;
        std::string code = row.matchingCode();
        if (row.tolerantKind()) code[0] = row.reversalLetter();  // an exception to report
        EXPECT_TRUE(row.call(logic, candlesFrom(code))) << row.name;
        EXPECT_EQ(logic.latestPattern, row.name);
    }
    EXPECT_EQ(capture.formats(), 0u);
    EXPECT_EQ(capture.finish(), "");
}

}  // namespace
}  // namespace quillex::signals::testing
