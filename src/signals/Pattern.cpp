#include "signals/Pattern.h"

#include "signals/Candlestick.h"
#include "signals/TradingLogic.h"
#include "signals/TraditionalDetectors.h"

namespace quillex::signals {

bool detectBullish(Pattern p, TradingLogic& logic, std::span<const Candlestick> candles) {
    const std::size_t n = candles.size();
    switch (p) {
        case Pattern::testerSmoke:
            return false;
        case Pattern::five:
            return logic.checkForFiveCandlePattern(candles);
        case Pattern::six:
            return logic.checkForSixCandlePattern(candles);
        case Pattern::seven:
            return logic.checkForSevenCandlePattern(candles);
        case Pattern::eight:
            return logic.checkForEightCandlePattern(candles);
        case Pattern::nine:
            return logic.checkForNineCandlePattern(candles);
        case Pattern::ten:
            return logic.checkForTenCandlePattern(candles);
        case Pattern::eleven:
            return logic.checkForElevenCandlePattern(candles);
        case Pattern::twelve:
            return logic.checkForTwelveCandlePattern(candles);
        case Pattern::thirteen:
            return logic.checkForThirteenCandlePattern(candles, 1);
        case Pattern::fourteen:
            return logic.checkForFourteenCandlePattern(candles, 1);
        case Pattern::fifteen:
            return logic.checkForFifteenCandlePattern(candles, 1);
        case Pattern::sixteen:
            return logic.checkForSixteenCandlePattern(candles);
        case Pattern::seventeen:
            return logic.checkForSeventeenCandlePattern(candles, 1);
        case Pattern::eighteen:
            return logic.checkForEighteenCandlePattern(candles, 2);
        case Pattern::nineteen:
            return logic.checkForNineteenCandlePattern(candles, 2);
        case Pattern::twenty:
            return logic.checkForTwentyCandlePattern(candles, 2);
        case Pattern::twentyOne:
            return logic.checkForTwentyOneCandlePattern(candles, 3);
        case Pattern::hammer:
            return n >= 1 && checkForHammer(candles[n - 1]);
        case Pattern::engulfing:
            return n >= 2 && checkForBullishEngulfing(candles[n - 2], candles[n - 1]);
        case Pattern::morningStar:
            return n >= 3 && checkForMorningStar(candles.last(3));
        case Pattern::harami:
            return n >= 2 && checkForBullishHarami(candles[n - 2], candles[n - 1]);
        case Pattern::piercingLine:
            return n >= 2 && checkForPiercingLine(candles[n - 2], candles[n - 1]);
        case Pattern::threeSoldiers:
            return checkForThreeWhiteSoldiers(candles);
    }
    return false;
}

bool detectBearish(Pattern p, TradingLogic& logic, std::span<const Candlestick> candles) {
    const std::size_t n = candles.size();
    switch (p) {
        case Pattern::testerSmoke:
            return false;
        case Pattern::five:
            return logic.checkForFiceandlePatternOpposite(candles);
        case Pattern::six:
            return logic.checkForSixCandlePatternOpposite(candles);
        case Pattern::seven:
            return logic.checkForSevenCandlePatternOpposite(candles);
        case Pattern::eight:
            return logic.checkForEightCandlePatternOpposite(candles);
        case Pattern::nine:
            return logic.checkForNineCandlePatternOpposite(candles);
        case Pattern::ten:
            return logic.checkForTenCandlePatternOpposite(candles);
        case Pattern::eleven:
            return logic.checkForElevenCandlePattern_opposite(candles);
        case Pattern::twelve:
            return logic.checkForTwelveCandlePatternOpposite(candles);
        case Pattern::thirteen:
            return logic.checkForThirteenCandlePatternOpposite(candles, 1);
        case Pattern::fourteen:
            return logic.checkForFourteenCandlePatternOpposite(candles, 1);
        case Pattern::fifteen:
            return logic.checkForFifteenCandlePatternOpposite(candles, 1);
        case Pattern::sixteen:
            return logic.checkForSixteenCandlePatternOpposite(candles);
        case Pattern::seventeen:
            return logic.checkForSeventeenCandlePatternOpposite(candles, 1);
        case Pattern::eighteen:
            return logic.checkForEighteenCandlePatternOpposite(candles, 2);
        case Pattern::nineteen:
            return logic.checkForNineteenCandlePatternOpposite(candles, 2);
        case Pattern::twenty:
            return logic.checkForTwentyCandlePatternOpposite(candles, 2);
        case Pattern::twentyOne:
            return logic.checkForTwentyOneCandlePatternOpposite(candles, 3);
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
    }
    return false;
}

}  // namespace quillex::signals
