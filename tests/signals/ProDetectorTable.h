#pragma once
// Every pro detector with its parameters: trend length T, window length N (the reversal run is
// N - T), the exception count the dispatch passes (-1 for fixed-shape detectors) and the
// threshold factor of the exception-tolerant ones. Written out apart from PatternShapes.h, so
// a wrong row there fails the suites instead of being restated.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "signals/Candlestick.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"

namespace quillex::signals::testing {

struct ProDetectorRow {
    std::string_view name;
    bool longSide;
    int n;
    int t;
    int maxExceptions;
    double factor;
    Pattern pattern;

    bool tolerantKind() const { return maxExceptions >= 0; }
    // The detector with this row's shape from the production table.
    bool call(TradingLogic& logic, std::span<const Candlestick> candles) const {
        const ProShape& shape = proShape(pattern, longSide ? Side::longSide : Side::shortSide);
        return logic.detect(shape, candles, tolerantKind() ? maxExceptions : 0);
    }
    // The letters of a matching window: T trend candles then N - T reversal candles.
    char trendLetter() const { return longSide ? 'D' : 'U'; }
    char reversalLetter() const { return longSide ? 'U' : 'D'; }
    std::string matchingCode() const {
        return std::string(static_cast<std::size_t>(t), trendLetter()) +
               std::string(static_cast<std::size_t>(n - t), reversalLetter());
    }
};

inline constexpr std::array<ProDetectorRow, 34> proDetectorRows{{
    {"checkForFiveCandlePattern", true, 5, 2, -1, 0.0, Pattern::five},
    {"checkForFiceandlePatternOpposite", false, 5, 2, -1, 0.0, Pattern::five},
    {"checkForSixCandlePattern", true, 6, 3, -1, 0.0, Pattern::six},
    {"checkForSixCandlePatternOpposite", false, 6, 3, -1, 0.0, Pattern::six},
    {"checkForSevenCandlePattern", true, 7, 5, -1, 0.0, Pattern::seven},
    {"checkForSevenCandlePatternOpposite", false, 7, 5, -1, 0.0, Pattern::seven},
    {"checkForEightCandlePattern", true, 8, 6, -1, 0.0, Pattern::eight},
    {"checkForEightCandlePatternOpposite", false, 8, 6, -1, 0.0, Pattern::eight},
    {"checkForNineCandlePattern", true, 9, 7, -1, 0.0, Pattern::nine},
    {"checkForNineCandlePatternOpposite", false, 9, 7, -1, 0.0, Pattern::nine},
    {"checkForElevenCandlePattern", true, 11, 9, -1, 0.0, Pattern::eleven},
    {"checkForElevenCandlePattern_opposite", false, 11, 9, -1, 0.0, Pattern::eleven},
    {"checkForFourteenCandlePattern", true, 14, 11, 1, 1.0, Pattern::fourteen},
    {"checkForFourteenCandlePatternOpposite", false, 14, 11, 1, 1.0, Pattern::fourteen},
    {"checkForThirteenCandlePattern", true, 13, 10, 1, 1.0, Pattern::thirteen},
    {"checkForThirteenCandlePatternOpposite", false, 13, 10, 1, 1.0, Pattern::thirteen},
    {"checkForTwelveCandlePattern", true, 12, 10, -1, 0.0, Pattern::twelve},
    {"checkForTwelveCandlePatternOpposite", false, 12, 10, -1, 0.0, Pattern::twelve},
    {"checkForTenCandlePattern", true, 10, 8, -1, 0.0, Pattern::ten},
    {"checkForTenCandlePatternOpposite", false, 10, 8, -1, 0.0, Pattern::ten},
    {"checkForFifteenCandlePattern", true, 15, 13, 1, 1.0, Pattern::fifteen},
    {"checkForFifteenCandlePatternOpposite", false, 15, 13, 1, 1.0, Pattern::fifteen},
    {"checkForSixteenCandlePattern", true, 16, 13, -1, 0.0, Pattern::sixteen},
    {"checkForSixteenCandlePatternOpposite", false, 16, 13, -1, 0.0, Pattern::sixteen},
    {"checkForSeventeenCandlePattern", true, 17, 14, 1, 0.25, Pattern::seventeen},
    {"checkForSeventeenCandlePatternOpposite", false, 17, 14, 1, 0.25, Pattern::seventeen},
    {"checkForEighteenCandlePattern", true, 18, 15, 2, 0.25, Pattern::eighteen},
    {"checkForEighteenCandlePatternOpposite", false, 18, 15, 2, 0.25, Pattern::eighteen},
    {"checkForNineteenCandlePattern", true, 19, 16, 2, 0.25, Pattern::nineteen},
    {"checkForNineteenCandlePatternOpposite", false, 19, 16, 2, 0.25, Pattern::nineteen},
    {"checkForTwentyCandlePattern", true, 20, 17, 2, 0.25, Pattern::twenty},
    {"checkForTwentyCandlePatternOpposite", false, 20, 17, 2, 0.25, Pattern::twenty},
    {"checkForTwentyOneCandlePattern", true, 21, 18, 3, 0.1, Pattern::twentyOne},
    {"checkForTwentyOneCandlePatternOpposite", false, 21, 18, 3, 0.1, Pattern::twentyOne},
}};

}  // namespace quillex::signals::testing
