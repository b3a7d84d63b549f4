// The twelve traditional detectors through the pattern dispatch: the worked examples, near
// misses on each strict comparison, NaN and neutral candles, and their console lines.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "CandleFixtures.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"
#include "signals/TraditionalDetectors.h"

namespace quillex::signals::testing {
namespace {

// Small hand-made candle lists go through the detectors, and the tests compare the returned bool,
// the exact console text and the name recorded in the logic object. cases() is the shared table:
// one test walks all of it, another runs only its detections under a ReplayScope and expects them
// to fire without output. Two more tests call the checkFor functions directly, without the
// dispatch that otherwise selects the candles, to show which ones they read and what happens when
// there are too few.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A candle with open and close only; its shadows stay inside the body range.
Candlestick oc(double open, double close) {
    // For oc(10, 9) this gives high 10 and low 9, so both shadows are zero. With a NaN close,
    // std::max and std::min return their first argument, the open, so only the close of that
    // candle is NaN.
    return ohlc(open, std::max(open, close), std::min(open, close), close);
}

// One row of the table: the input, the direction to ask for and the expected outcome.
struct Case {
    // Added to the failure messages, because the rows run in one loop and would otherwise be hard
    // to tell apart.
    const char* label;
    Pattern pattern;
    // Chooses between detectBullish and detectBearish. A Pattern value stands for a pair, so
    // Pattern::hammer with false asks for the shooting star.
    bool bullish;
    std::vector<Candlestick> candles;  // oldest first; the dispatch picks what it needs
    // Holds the text without the line end, which the comparison adds.
    const char* line;                  // nullptr: no detection
};

// The table is built on the first call and then shared by reference, so callers must not expect a
// fresh copy. Near misses mostly change one value of a working example to sit exactly on a limit.
// Where a difference or midpoint is compared, such values are whole numbers or halves, which a
// double holds exactly; a value like 0.1 could round to the wrong side and hide the equality.
const std::vector<Case>& cases() {
    // Hammer 10, 10.6, 8.5, 10.5: the body is 0.5, the lower shadow 1.5 is more than twice that
    // and the upper shadow 0.1 is less than the body. A low of 9 makes the lower shadow exactly
    // 1.0 and nothing fires. A doji has body 0, and its upper shadow of 0.1 is not below that.
    // Piercing line: the first candle falls from 10 to 8 with low 7.5, so the second must open
    // below 7.5 and close above the midpoint 9; 7.4 to 9.1 does.
    static const std::vector<Case> table{
        // Hammer and shooting star.
        {"hammer", Pattern::hammer, true, {ohlc(10, 10.6, 8.5, 10.5)}, "Detected Hammer pattern"},
        {"hammer with a bearish body",
         Pattern::hammer,
         true,
         {ohlc(10.5, 10.6, 8.5, 10)},
         "Detected Hammer pattern"},
        {"hammer lower shadow too short",
         Pattern::hammer,
         true,
         {ohlc(10, 10.6, 9.5, 10.5)},
         nullptr},
        {"hammer lower shadow exactly twice the body",
         Pattern::hammer,
         true,
         {ohlc(10, 10.5, 9, 10.5)},
         nullptr},
        {"hammer upper shadow equal to the body",
         Pattern::hammer,
         true,
         {ohlc(10, 11, 8.5, 10.5)},
         nullptr},
        {"doji is no hammer", Pattern::hammer, true, {ohlc(10, 10.1, 5, 10)}, nullptr},
        {"shooting star",
         Pattern::hammer,
         false,
         {ohlc(10.5, 12, 9.9, 10)},
         "Detected Shooting Star pattern"},
        {"doji is no shooting star", Pattern::hammer, false, {ohlc(10, 15, 9.9, 10)}, nullptr},
        {"shooting star lower shadow equal to the body",
         Pattern::hammer,
         false,
         {ohlc(10.5, 12, 9.5, 10)},
         nullptr},
        {"shooting star upper shadow exactly twice the body",
         Pattern::hammer,
         false,
         {ohlc(10.5, 11.5, 9.9, 10)},
         nullptr},
        {"hammer NaN low", Pattern::hammer, true, {ohlc(10, 10.6, nan, 10.5)}, nullptr},
        {"shooting star NaN open", Pattern::hammer, false, {ohlc(nan, 12, 9.9, 10)}, nullptr},
        // Engulfing.
        {"bullish engulfing",
         Pattern::engulfing,
         true,
         {oc(10, 9), oc(8.9, 10.1)},
         "Detected Bullish Engulfing pattern"},
        {"bullish engulfing opens at the previous close",
         Pattern::engulfing,
         true,
         {oc(10, 9), oc(9, 10.5)},
         nullptr},
        {"bullish engulfing closes at the previous open",
         Pattern::engulfing,
         true,
         {oc(10, 9), oc(8.9, 10)},
         nullptr},
        {"bullish engulfing after a neutral candle",
         Pattern::engulfing,
         true,
         {oc(10, 10), oc(9.9, 10.1)},
         nullptr},
        {"bearish engulfing",
         Pattern::engulfing,
         false,
         {oc(9, 10), oc(10.1, 8.9)},
         "Detected Bearish Engulfing pattern"},
        {"bearish engulfing opens at the previous close",
         Pattern::engulfing,
         false,
         {oc(9, 10), oc(10, 8.9)},
         nullptr},
        {"bearish engulfing after a neutral candle",
         Pattern::engulfing,
         false,
         {oc(10, 10), oc(10.1, 8.9)},
         nullptr},
        {"bearish engulfing closes at the previous open",
         Pattern::engulfing,
         false,
         {oc(9, 10), oc(10.1, 9)},
         nullptr},
        // Harami.
        {"bullish harami",
         Pattern::harami,
         true,
         {oc(10, 8), oc(8.5, 9.5)},
         "Detected Bullish Harami pattern"},
        {"bullish harami opens at the previous close",
         Pattern::harami,
         true,
         {oc(10, 8), oc(8, 9.5)},
         nullptr},
        {"bullish harami closes at the previous open",
         Pattern::harami,
         true,
         {oc(10, 8), oc(8.5, 10)},
         nullptr},
        {"doji inside a bearish body is no bullish harami",
         Pattern::harami,
         true,
         {oc(10, 8), oc(9, 9)},
         nullptr},
        {"bearish harami",
         Pattern::harami,
         false,
         {oc(8, 10), oc(9.5, 8.5)},
         "Detected Bearish Harami pattern"},
        {"bearish harami opens at the previous close",
         Pattern::harami,
         false,
         {oc(8, 10), oc(10, 8.5)},
         nullptr},
        {"bearish harami closes at the previous open",
         Pattern::harami,
         false,
         {oc(8, 10), oc(9.5, 8)},
         nullptr},
        {"doji inside a bullish body is no bearish harami",
         Pattern::harami,
         false,
         {oc(8, 10), oc(9, 9)},
         nullptr},
        // Piercing line and dark cloud cover.
        {"piercing line",
         Pattern::piercingLine,
         true,
         {ohlc(10, 10, 7.5, 8), oc(7.4, 9.1)},
         "Detected Piercing Line pattern"},
        {"piercing line opens above the previous low",
         Pattern::piercingLine,
         true,
         {ohlc(10, 10, 7.5, 8), oc(7.6, 9.1)},
         nullptr},
        {"piercing line closes at the midpoint",
         Pattern::piercingLine,
         true,
         {ohlc(10, 10, 7.5, 8), oc(7.4, 9)},
         nullptr},
        {"piercing line opens at the previous low",
         Pattern::piercingLine,
         true,
         {ohlc(10, 10, 7.5, 8), oc(7.5, 9.1)},
         nullptr},
        {"piercing line after a neutral candle",
         Pattern::piercingLine,
         true,
         {ohlc(9, 10, 7.5, 9), oc(7.4, 9.1)},
         nullptr},
        {"dark cloud cover",
         Pattern::piercingLine,
         false,
         {ohlc(8, 10.5, 8, 10), oc(10.6, 8.9)},
         "Detected Dark Cloud Cover pattern"},
        {"dark cloud cover opens below the previous high",
         Pattern::piercingLine,
         false,
         {ohlc(8, 10.5, 8, 10), oc(10.4, 8.9)},
         nullptr},
        {"dark cloud cover closes at the midpoint",
         Pattern::piercingLine,
         false,
         {ohlc(8, 10.5, 8, 10), oc(10.6, 9)},
         nullptr},
        {"dark cloud cover opens at the previous high",
         Pattern::piercingLine,
         false,
         {ohlc(8, 10.5, 8, 10), oc(10.5, 8.9)},
         nullptr},
        {"dark cloud cover after a neutral candle",
         Pattern::piercingLine,
         false,
         {ohlc(9, 10.5, 8, 9), oc(10.6, 8.9)},
         nullptr},
        // Morning and evening star (the newest three of a longer list).
        {"morning star",
         Pattern::morningStar,
         true,
         {oc(1, 2), oc(10, 8), oc(8, 7.5), oc(7.6, 9.5)},
         "Detected Morning Star pattern"},
        {"morning star with equal first and middle bodies",
         Pattern::morningStar,
         true,
         {oc(10, 8), oc(7, 5), oc(7.6, 9.5)},
         nullptr},
        {"morning star closing at the first candle's midpoint",
         Pattern::morningStar,
         true,
         {oc(10, 8), oc(8, 7.5), oc(7.6, 9)},
         nullptr},
        {"morning star closing just past the first candle's midpoint",
         Pattern::morningStar,
         true,
         {oc(10, 8), oc(8, 7.5), oc(7.6, 9.05)},
         "Detected Morning Star pattern"},
        {"morning star with a neutral third candle",
         Pattern::morningStar,
         true,
         {oc(10, 8), oc(8, 7.5), oc(9.5, 9.5)},
         nullptr},
        {"evening star",
         Pattern::morningStar,
         false,
         {oc(2, 1), oc(8, 10), oc(10, 10.5), oc(10.4, 8.5)},
         "Detected Evening Star pattern"},
        {"evening star with a neutral third candle",
         Pattern::morningStar,
         false,
         {oc(8, 10), oc(10, 10.5), oc(8.5, 8.5)},
         nullptr},
        {"evening star of exactly three candles, closing just past the midpoint",
         Pattern::morningStar,
         false,
         {oc(8, 10), oc(10, 10.5), oc(10.4, 8.95)},
         "Detected Evening Star pattern"},
        {"evening star closing at the first candle's midpoint",
         Pattern::morningStar,
         false,
         {oc(8, 10), oc(10, 10.5), oc(10.4, 9)},
         nullptr},
        {"evening star with equal first and middle bodies",
         Pattern::morningStar,
         false,
         {oc(8, 10), oc(10, 12), oc(10.4, 8.5)},
         nullptr},
        // Three soldiers and crows.
        {"three white soldiers",
         Pattern::threeSoldiers,
         true,
         {oc(10, 11), oc(11.1, 12), oc(12.1, 13)},
         "Detected Three White Soldiers pattern"},
        {"soldier opening at the previous close",
         Pattern::threeSoldiers,
         true,
         {oc(10, 11), oc(11, 12), oc(12.1, 13)},
         nullptr},
        {"third soldier opening at the second close",
         Pattern::threeSoldiers,
         true,
         {oc(10, 11), oc(11.1, 12), oc(12, 13)},
         nullptr},
        {"three black crows",
         Pattern::threeSoldiers,
         false,
         {oc(13, 12), oc(11.9, 11), oc(10.9, 10)},
         "Detected Three Black Crows pattern"},
        {"crow opening at the previous close",
         Pattern::threeSoldiers,
         false,
         {oc(13, 12), oc(11.9, 11), oc(11, 10)},
         nullptr},
        {"second crow opening at the first close",
         Pattern::threeSoldiers,
         false,
         {oc(13, 12), oc(12, 11), oc(10.9, 10)},
         nullptr},
        {"crows with a NaN close",
         Pattern::threeSoldiers,
         false,
         {oc(13, 12), oc(11.9, nan), oc(10.9, 10)},
         nullptr},
    };
    // Morning star 10 to 8, 8 to 7.5, 7.6 to 9.5: the middle body 0.5 is smaller than the first
    // body 2, and the last close is above the midpoint 9. A close of 9.05 still fires, 9 does not.
    // Three soldiers need a gap at both steps: 11.1 opens above the close of 11 and 12.1 above the
    // close of 12. The crows mirror this downwards, and both steps have a near miss of their own
    // in each direction.
    return table;
}

TEST(TraditionalDetectors, TableOfExamplesAndNearMisses) {
    for (const Case& c : cases()) {
        // A new object per row, so a name recorded by one case could not show up in the check of
        // the next.
        TradingLogic logic;
        // Must exist before the detector is called, as it collects the line printed during the
        // call.
        ConsoleCapture capture;
        const bool fired = c.bullish ? detectBullish(c.pattern, logic, c.candles)
                                     : detectBearish(c.pattern, logic, c.candles);
        // Fetched before the checks, so it holds only what this one detector call printed.
        const std::string console = capture.finish();
        EXPECT_EQ(fired, c.line != nullptr) << c.label;
        // The whole text is compared, so a second line or a missing line end fails too. The
        // condition also keeps a null line away from the std::string constructor, which must not
        // be given one.
        EXPECT_EQ(console, c.line ? std::string(c.line) + "\n" : "") << c.label;
        EXPECT_EQ(logic.latestPattern, "") << c.label;  // only pro detectors record a name
    }
}

// The three soldiers and crows functions pick the newest three candles themselves, so they can be
// handed a complete window.
TEST(TraditionalDetectors, ThreeSoldiersLookOnlyAtTheNewestThreeOfAFullWindow) {
    std::vector<Candlestick> window;
    // 123 bearish candles plus the three soldiers make 126. Reading from the front would find only
    // the falling history.
    for (int i = 0; i < 123; ++i) window.push_back(oc(20, 19));  // bearish history
    for (const Candlestick& c : {oc(10, 11), oc(11.1, 12), oc(12.1, 13)}) window.push_back(c);
    ConsoleCapture capture;
    EXPECT_TRUE(checkForThreeWhiteSoldiers(window));
    // The long bearish history must not count for the crows either, as the newest three candles
    // rise.
    EXPECT_FALSE(checkForThreeBlackCrows(window));
    // Without the newest candle the last three are 20 to 19, 10 to 11 and 11.1 to 12, and the
    // first of these is bearish.
    EXPECT_FALSE(checkForThreeWhiteSoldiers(std::span(window).first(125)));
    // Three calls but one line: the two that return false print nothing.
    EXPECT_EQ(capture.finish(), "Detected Three White Soldiers pattern\n");
}

TEST(TraditionalDetectors, TooFewCandlesGiveFalseAndLogNothing) {
    // These are the first two candles of the valid soldiers example, so only the missing third one
    // stands in the way of a detection.
    const std::vector<Candlestick> two{oc(10, 11), oc(11.1, 12)};
    ConsoleCapture capture;
    EXPECT_FALSE(checkForThreeWhiteSoldiers(two));
    EXPECT_FALSE(checkForThreeBlackCrows(two));
    EXPECT_FALSE(checkForMorningStar(two));
    EXPECT_FALSE(checkForEveningStar(two));
    // Given a list directly, the star detectors read its first three candles.
    EXPECT_TRUE(checkForMorningStar(std::vector{oc(10, 8), oc(8, 7.5), oc(7.6, 9.5), oc(1, 0)}));
    // The fourth candle, 1 to 0, is ignored. Called directly, the star functions count from the
    // front, unlike the soldiers; taking the newest three of a longer list is up to the dispatch.
    // The single line also proves that the four short calls above printed nothing.
    EXPECT_EQ(capture.finish(), "Detected Morning Star pattern\n");
}

TEST(TraditionalDetectors, ReplaysFormatNoConsoleLine) {
    // Stays in force until the end of the test, so it covers all the detector calls in the loop.
    ReplayScope replay;
    ConsoleCapture capture;
    int fired = 0;
    for (const Case& c : cases()) {
        // Near misses print nothing anyway and would say nothing about replays.
        if (!c.line) continue;
        TradingLogic logic;
        // The bool adds 1 for a detection and 0 otherwise.
        fired += c.bullish ? detectBullish(c.pattern, logic, c.candles)
                           : detectBearish(c.pattern, logic, c.candles);
    }
    // Twelve detectors once each, plus a second detection for the hammer, the morning star and the
    // evening star: 12 + 3 = 15. A new row with a line in the table raises this number.
    EXPECT_EQ(fired, 15);  // every detection of the table, each of the twelve detectors included
    // Stricter than the empty output checked next: a line that was put together and then thrown
    // away would leave the console empty as well.
    EXPECT_EQ(capture.formats(), 0u);
    EXPECT_EQ(capture.finish(), "");
}

}  // namespace
}  // namespace quillex::signals::testing
