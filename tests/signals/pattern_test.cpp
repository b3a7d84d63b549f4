// The pattern enumeration (raw values, names, lists) and the dispatch from a case and a side
// to its detector, with the exception counts it passes and the guards for short lists.
#include "signals/Pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CandleFixtures.h"
#include "ProDetectorTable.h"
#include "signals/TradingLogic.h"

namespace quillex::signals::testing {
namespace {

// The numbers are pinned literally because the settings library keeps its own copy of them for
// stored enabled sets; renumbering a case would change what a stored set means.
TEST(Pattern, RawValuesAndNamesOfEveryCase) {
    const std::vector<std::pair<std::int64_t, std::string>> expected{
        {1, "testerSmoke"}, {5, "five"},           {6, "six"},
        {7, "seven"},       {8, "eight"},          {9, "nine"},
        {10, "ten"},        {11, "eleven"},        {12, "twelve"},
        {13, "thirteen"},   {14, "fourteen"},      {15, "fifteen"},
        {16, "sixteen"},    {17, "seventeen"},     {18, "eighteen"},
        {19, "nineteen"},   {20, "twenty"},        {21, "twentyOne"},
        {101, "hammer"},    {102, "engulfing"},    {103, "morningStar"},
        {104, "harami"},    {105, "piercingLine"}, {106, "threeSoldiers"},
    };
    // A mismatch must stop the test here, since the loop indexes allPatterns() by the length of
    // the expected list and would read past the end of a shorter one.
    ASSERT_EQ(allPatterns().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Pattern p = allPatterns()[i];
        EXPECT_EQ(rawValue(p), expected[i].first);
        EXPECT_EQ(description(p), expected[i].second);
        EXPECT_EQ(patternFromRawValue(expected[i].first), p);
    }
}

// Probes both sides of every run of raw values: 0 and 2 around 1, 4 and 22 around 5 to 21, 100 and
// 107 around 101 to 106. The valid ends are checked afterwards.
TEST(Pattern, RawValuesOutsideTheCasesGiveNone) {
    for (std::int64_t raw : {0, 2, 3, 4, 22, 100, 107, -5, -1, 1000})
        EXPECT_EQ(patternFromRawValue(raw), std::nullopt) << raw;
    EXPECT_EQ(patternFromRawValue(1), Pattern::testerSmoke);
    EXPECT_EQ(patternFromRawValue(21), Pattern::twentyOne);
    EXPECT_EQ(patternFromRawValue(101), Pattern::hammer);
    EXPECT_EQ(patternFromRawValue(106), Pattern::threeSoldiers);
}

// Both runs are contiguous, so an index gives the raw value directly: 5 + 16 = 21 for the last pro
// case and 101 + 5 = 106 for the last traditional one. The selectable list joins the two, 17 + 6 =
// 23, without the tester case.
TEST(Pattern, ListsFollowDeclarationOrder) {
    ASSERT_EQ(proPatterns().size(), 17u);
    EXPECT_EQ(proPatterns().front(), Pattern::five);
    EXPECT_EQ(proPatterns().back(), Pattern::twentyOne);
    for (std::size_t i = 0; i < proPatterns().size(); ++i)
        EXPECT_EQ(rawValue(proPatterns()[i]), static_cast<std::int64_t>(5 + i));

    ASSERT_EQ(traditionalPatterns().size(), 6u);
    for (std::size_t i = 0; i < traditionalPatterns().size(); ++i)
        EXPECT_EQ(rawValue(traditionalPatterns()[i]), static_cast<std::int64_t>(101 + i));

    ASSERT_EQ(selectablePatterns().size(), 23u);
    EXPECT_EQ(selectablePatterns().front(), Pattern::five);
    EXPECT_EQ(selectablePatterns().back(), Pattern::threeSoldiers);
    for (Pattern p : selectablePatterns()) EXPECT_NE(p, Pattern::testerSmoke);
}

// Each pro case reaches its own detector on the right side (the recorded name tells which),
// and passes exactly the table's exception count: that many wrong-way trend candles still
// fire, one more does not.
TEST(PatternDispatch, ProCasesCallTheirDetectorWithTheTableExceptionCount) {
    for (const ProDetectorRow& row : proDetectorRows) {
        // Shapes that tolerate no exceptions get 0, so their very first wrong candle must already
        // cause a miss.
        const int allowed = row.tolerantKind() ? row.maxExceptions : 0;
        // Every call gets a fresh TradingLogic, so a name recorded by an earlier detection cannot
        // be mistaken for this one.
        auto detect = [&](const std::string& code) {
            TradingLogic logic;
            const auto candles = candlesFrom(code);
            const bool fired = row.longSide ? detectBullish(row.pattern, logic, candles)
                                            : detectBearish(row.pattern, logic, candles);
            return fired ? logic.latestPattern : std::string("no detection");
        };
        ConsoleCapture capture;
        std::string code = row.matchingCode();
        // The trend run comes first in the code, so spoiling from index 0 leaves the reversal run
        // intact. For the long thirteen, which allows 1, this gives UDDDDDDDDDUUU, which fires;
        // the next step makes it UUDDDDDDDDUUU, which must not.
        for (int k = 0; k < allowed; ++k) code[static_cast<std::size_t>(k)] = row.reversalLetter();
        EXPECT_EQ(detect(code), row.name);
        code[static_cast<std::size_t>(allowed)] = row.reversalLetter();
        EXPECT_EQ(detect(code), "no detection") << row.name;
        capture.finish();
    }
}

// Records what the dispatch hands to the overridable detector for two of the shapes.
class RecordingLogic : public TradingLogic {
public:
    // Starts at a count the dispatch is not expected to pass, so a call that never arrives shows
    // up as -100.
    int twentyOneShortExceptions = -100;
    int sixteenLongCalls = 0;
    std::size_t sixteenLongCandles = 0;
    bool detect(const ProShape& shape, std::span<const Candlestick> candles,
                int maxExceptions) override {
        // Shapes are told apart by address, not by content. This relies on proShape returning a
        // reference to the same object each time for a given case and side.
        if (&shape == &proShape(Pattern::twentyOne, Side::shortSide)) {
            twentyOneShortExceptions = maxExceptions;
            return true;
        }
        if (&shape == &proShape(Pattern::sixteen, Side::longSide)) {
            ++sixteenLongCalls;
            sixteenLongCandles = candles.size();
            // The answer is the opposite of the one for the other recorded shape, so the test also
            // sees that the dispatch returns the detector's result unchanged.
            return false;
        }
        return TradingLogic::detect(shape, candles, maxExceptions);
    }
};

TEST(PatternDispatch, PassesTheWholeListAndTheExceptionCount) {
    RecordingLogic logic;
    // The recorded shapes ignore the candle contents, so only the length matters: a dispatch that
    // trimmed the list to the pattern's window would report fewer than 126.
    const auto candles = candlesFrom(std::string(126, 'U'));
    EXPECT_TRUE(detectBearish(Pattern::twentyOne, logic, candles));
    EXPECT_EQ(logic.twentyOneShortExceptions, 3);
    EXPECT_FALSE(detectBullish(Pattern::sixteen, logic, candles));
    EXPECT_EQ(logic.sixteenLongCalls, 1);
    EXPECT_EQ(logic.sixteenLongCandles, 126u);
}

TEST(PatternDispatch, TooFewCandlesAndTheTestPatternGiveFalse) {
    TradingLogic logic;
    ConsoleCapture capture;
    const std::vector<Candlestick> none;
    // The last two candles are a bullish engulfing and all three a morning star; cut short,
    // neither fires.
    const std::vector<Candlestick> star{ohlc(10, 10, 8, 8), ohlc(8, 8, 7.5, 7.5),
                                        ohlc(7.4, 9.5, 5, 9.5)};
    // An empty list must be turned away for each case and side before any candle is read.
    for (Pattern p : allPatterns()) {
        EXPECT_FALSE(detectBullish(p, logic, none)) << description(p);
        EXPECT_FALSE(detectBearish(p, logic, none)) << description(p);
    }
    // Engulfing needs two candles and morning star three, so each gets one fewer than it needs,
    // taken from the end where the pattern would complete.
    EXPECT_FALSE(detectBullish(Pattern::engulfing, logic, std::span(star).last(1)));
    EXPECT_FALSE(detectBearish(Pattern::engulfing, logic, std::span(star).last(1)));
    EXPECT_FALSE(detectBullish(Pattern::morningStar, logic, std::span(star).last(2)));
    EXPECT_TRUE(detectBullish(Pattern::morningStar, logic, star));  // the full list does fire
    const auto anything = candlesFrom("DDDDDDDDDDUUUUU");
    EXPECT_FALSE(detectBullish(Pattern::testerSmoke, logic, anything));
    EXPECT_FALSE(detectBearish(Pattern::testerSmoke, logic, anything));
    // The capture spans the whole test, so this single line also proves that none of the rejected
    // calls above printed a detection.
    EXPECT_EQ(capture.finish(), "Detected Morning Star pattern\n");
}

// Comparisons with NaN are false, so a detector that tested direction by negation, such as !(close
// > open), would count a NaN candle as falling. A neutral candle has no direction either, so
// neither kind may complete a pattern on either side.
TEST(PatternDispatch, NeutralAndNaNWindowsNeverFire) {
    TradingLogic logic;
    ConsoleCapture capture;
    for (const char* code :
         {"NNNNNNNNNNNNNNNNNNNNNNNNN", "XXXXXXXXXXXXXXXXXXXXXXXXX", "YYYYYYYYYYYYYYYYYYYYYYYYY"}) {
        const auto candles = candlesFrom(code);
        for (Pattern p : allPatterns()) {
            EXPECT_FALSE(detectBullish(p, logic, candles)) << description(p) << " " << code;
            EXPECT_FALSE(detectBearish(p, logic, candles)) << description(p) << " " << code;
        }
    }
    EXPECT_EQ(capture.finish(), "");
}

}  // namespace
}  // namespace quillex::signals::testing
