/*
 * Tests one, two or three candles against fixed candlestick shapes and answers whether they match.
 * The functions keep no state and do not call one another, so they can be asked in any order and
 * several may match the same candles. A match goes through one shared helper that writes a console
 * line before answering true; a mismatch writes nothing. Price comparisons are strict, so equal
 * prices fail a condition, and so does a NaN.
 */
#include "signals/TraditionalDetectors.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/ConsoleLog.h"

namespace quillex::signals {
namespace {

// Logs the detection and answers true, so each detector ends in one expression.
bool detected(std::string_view line) {
    platform::consoleLog(line);
    return true;
}

}  // namespace

// The body's size is used without its sign, so a rising or falling candle can match. Open 10,
// close 11, high 11.5, low 7 gives body 1, lower shadow 3 (above 2) and upper shadow 0.5 (below
// 1): a match.
bool checkForHammer(const Candlestick& x) {
    const double body = x.open - x.close;
    if (body == 0) return false;
    const double lowerShadow = std::min(x.open, x.close) - x.low;
    const double upperShadow = x.high - std::max(x.open, x.close);
    if (lowerShadow > 2 * std::fabs(body) && std::fabs(body) > upperShadow)
        return detected("Detected Hammer pattern");
    return false;
}

bool checkForShootingStar(const Candlestick& x) {
    const double body = x.open - x.close;
    if (body == 0) return false;
    const double lowerShadow = std::min(x.open, x.close) - x.low;
    const double upperShadow = x.high - std::max(x.open, x.close);
    if (upperShadow > 2 * std::fabs(body) && std::fabs(body) > lowerShadow)
        return detected("Detected Shooting Star pattern");
    return false;
}

// The second body must pass both ends of the first: after 10 → 8, a candle 7.9 → 10.1 matches, but
// one opening at exactly 8 does not.
bool checkForBullishEngulfing(const Candlestick& p, const Candlestick& n) {
    if (p.open > p.close && n.open < p.close && n.close > n.open && n.close > p.open)
        return detected("Detected Bullish Engulfing pattern");
    return false;
}

bool checkForBearishEngulfing(const Candlestick& p, const Candlestick& n) {
    if (p.close > p.open && n.open > p.close && n.open > n.close && n.close < p.open)
        return detected("Detected Bearish Engulfing pattern");
    return false;
}

// Together the four tests place the rising second body strictly inside the falling first one;
// shadows are not compared.
bool checkForBullishHarami(const Candlestick& p, const Candlestick& n) {
    if (p.open > p.close && n.close < p.open && n.open > p.close && n.close > n.open)
        return detected("Detected Bullish Harami pattern");
    return false;
}

bool checkForBearishHarami(const Candlestick& p, const Candlestick& n) {
    if (p.close > p.open && n.close > p.open && n.open < p.close && n.open > n.close)
        return detected("Detected Bearish Harami pattern");
    return false;
}

// After a candle with open 10, close 8 and low 7.5, the next must open below 7.5 and close above
// the midpoint, 9. The close has no upper bound, so a strong enough candle also matches the
// bullish engulfing test.
bool checkForPiercingLine(const Candlestick& p, const Candlestick& n) {
    // Opens below the previous low, not merely below the previous close.
    if (p.open > p.close && n.close > n.open && n.close > (p.open + p.close) * 0.5 &&
        n.open < p.low)
        return detected("Detected Piercing Line pattern");
    return false;
}

bool checkForDarkCloudCover(const Candlestick& p, const Candlestick& n) {
    if (p.close > p.open && n.open > n.close && n.close < (p.open + p.close) * 0.5 &&
        n.open > p.high)
        return detected("Detected Dark Cloud Cover pattern");
    return false;
}

// Reads the first three candles of the span, oldest first. The middle candle only needs a smaller
// body than the first; its direction and any gap are not checked.
bool checkForMorningStar(std::span<const Candlestick> candles) {
    if (candles.size() < 3) return false;
    const Candlestick& c1 = candles[0];
    const Candlestick& c2 = candles[1];
    const Candlestick& c3 = candles[2];
    if (c1.open > c1.close && (c1.open - c1.close) > std::fabs(c2.open - c2.close) &&
        c3.close > c3.open && c3.close > (c1.open + c1.close) * 0.5)
        return detected("Detected Morning Star pattern");
    return false;
}

bool checkForEveningStar(std::span<const Candlestick> candles) {
    if (candles.size() < 3) return false;
    const Candlestick& c1 = candles[0];
    const Candlestick& c2 = candles[1];
    const Candlestick& c3 = candles[2];
    if (c1.close > c1.open && (c1.close - c1.open) > std::fabs(c2.open - c2.close) &&
        c3.open > c3.close && c3.close < (c1.open + c1.close) * 0.5)
        return detected("Detected Evening Star pattern");
    return false;
}

// Reads the last three candles, so a longer list can be passed. Each open must lie above the
// previous close, not merely inside the previous body.
bool checkForThreeWhiteSoldiers(std::span<const Candlestick> candles) {
    if (candles.size() < 3) return false;
    const Candlestick& c1 = candles[candles.size() - 3];
    const Candlestick& c2 = candles[candles.size() - 2];
    const Candlestick& c3 = candles[candles.size() - 1];
    if (c1.isBullish() && c2.isBullish() && c3.isBullish() && c2.open > c1.close &&
        c3.open > c2.close)
        return detected("Detected Three White Soldiers pattern");
    return false;
}

bool checkForThreeBlackCrows(std::span<const Candlestick> candles) {
    if (candles.size() < 3) return false;
    const Candlestick& c1 = candles[candles.size() - 3];
    const Candlestick& c2 = candles[candles.size() - 2];
    const Candlestick& c3 = candles[candles.size() - 1];
    if (c1.isBearish() && c2.isBearish() && c3.isBearish() && c2.open < c1.close &&
        c3.open < c2.close)
        return detected("Detected Three Black Crows pattern");
    return false;
}

}  // namespace quillex::signals
