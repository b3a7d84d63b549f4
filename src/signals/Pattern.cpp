/*
 * Routes a pattern and a candle window to the detector for the bullish or bearish side.
 * Traditional patterns call their own check functions on the newest candles, while pro patterns
 * fall out of the switch, look up their shape by side and go to TradingLogic. Only the pro route
 * touches the logic object.
 */
#include "signals/Pattern.h"

#include "signals/Candlestick.h"
#include "signals/TradingLogic.h"
#include "signals/TraditionalDetectors.h"

namespace quillex::signals {
namespace {

// Needs a pro pattern, which both callers test first, because the table row is computed from the
// raw value: seven on the short side gives (7 − 5) × 2 + 1 = row 5. For testerSmoke the result
// would lie outside the table.
bool detectPro(Pattern p, Side side, TradingLogic& logic, std::span<const Candlestick> candles) {
    const ProShape& shape = proShape(p, side);
    return logic.detect(shape, candles, shape.allowedExceptions);
}

}  // namespace

bool detectBullish(Pattern p, TradingLogic& logic, std::span<const Candlestick> candles) {
    const std::size_t n = candles.size();
    switch (p) {
        case Pattern::hammer:
            return n >= 1 && checkForHammer(candles[n - 1]);
        case Pattern::engulfing:
            return n >= 2 && checkForBullishEngulfing(candles[n - 2], candles[n - 1]);
        case Pattern::morningStar:
            // The count test must precede last(3), which is undefined on a shorter span.
            return n >= 3 && checkForMorningStar(candles.last(3));
        case Pattern::harami:
            return n >= 2 && checkForBullishHarami(candles[n - 2], candles[n - 1]);
        case Pattern::piercingLine:
            return n >= 2 && checkForPiercingLine(candles[n - 2], candles[n - 1]);
        case Pattern::threeSoldiers:
            return checkForThreeWhiteSoldiers(candles);
        default:
            break;
    }
    // The pro patterns take their shape from the table; testerSmoke has no detector.
    return isProPattern(p) && detectPro(p, Side::longSide, logic, candles);
}

// The same enumerators select the mirrored formations here, so hammer means a shooting star and
// morningStar an evening star.
bool detectBearish(Pattern p, TradingLogic& logic, std::span<const Candlestick> candles) {
    const std::size_t n = candles.size();
    switch (p) {
        case Pattern::hammer:
            return n >= 1 && checkForShootingStar(candles[n - 1]);
        case Pattern::engulfing:
            return n >= 2 && checkForBearishEngulfing(candles[n - 2], candles[n - 1]);
        case Pattern::morningStar:
            return n >= 3 && checkForEveningStar(candles.last(3));
        case Pattern::harami:
            return n >= 2 && checkForBearishHarami(candles[n - 2], candles[n - 1]);
        case Pattern::piercingLine:
            return n >= 2 && checkForDarkCloudCover(candles[n - 2], candles[n - 1]);
        case Pattern::threeSoldiers:
            return checkForThreeBlackCrows(candles);
        default:
            break;
    }
    // The pro patterns take their shape from the table; testerSmoke has no detector.
    return isProPattern(p) && detectPro(p, Side::shortSide, logic, candles);
}

}  // namespace quillex::signals
