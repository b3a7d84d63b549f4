#pragma once
// Every pro detector with its parameters: trend length T, window length N (the reversal run is
// N - T), the exception count the dispatch passes (-1 for fixed-shape detectors) and the
// threshold factor of the exception-tolerant ones.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "signals/Candlestick.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"

namespace quillex::signals::testing {

using FixedDetector = bool (TradingLogic::*)(std::span<const Candlestick>);
using TolerantDetector = bool (TradingLogic::*)(std::span<const Candlestick>, int);

struct ProDetectorRow {
    std::string_view name;
    bool longSide;
    int n;
    int t;
    int maxExceptions;
    double factor;
    FixedDetector fixed;
    TolerantDetector tolerant;
    Pattern pattern;

    bool tolerantKind() const { return tolerant != nullptr; }
    bool call(TradingLogic& logic, std::span<const Candlestick> candles) const {
        return tolerant ? (logic.*tolerant)(candles, maxExceptions) : (logic.*fixed)(candles);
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
    {"checkForFiveCandlePattern", true, 5, 2, -1, 0.0, &TradingLogic::checkForFiveCandlePattern,
     nullptr, Pattern::five},
    {"checkForFiceandlePatternOpposite", false, 5, 2, -1, 0.0,
     &TradingLogic::checkForFiceandlePatternOpposite, nullptr, Pattern::five},
    {"checkForSixCandlePattern", true, 6, 3, -1, 0.0, &TradingLogic::checkForSixCandlePattern,
     nullptr, Pattern::six},
    {"checkForSixCandlePatternOpposite", false, 6, 3, -1, 0.0,
     &TradingLogic::checkForSixCandlePatternOpposite, nullptr, Pattern::six},
    {"checkForSevenCandlePattern", true, 7, 5, -1, 0.0, &TradingLogic::checkForSevenCandlePattern,
     nullptr, Pattern::seven},
    {"checkForSevenCandlePatternOpposite", false, 7, 5, -1, 0.0,
     &TradingLogic::checkForSevenCandlePatternOpposite, nullptr, Pattern::seven},
    {"checkForEightCandlePattern", true, 8, 6, -1, 0.0, &TradingLogic::checkForEightCandlePattern,
     nullptr, Pattern::eight},
    {"checkForEightCandlePatternOpposite", false, 8, 6, -1, 0.0,
     &TradingLogic::checkForEightCandlePatternOpposite, nullptr, Pattern::eight},
    {"checkForNineCandlePattern", true, 9, 7, -1, 0.0, &TradingLogic::checkForNineCandlePattern,
     nullptr, Pattern::nine},
    {"checkForNineCandlePatternOpposite", false, 9, 7, -1, 0.0,
     &TradingLogic::checkForNineCandlePatternOpposite, nullptr, Pattern::nine},
    {"checkForElevenCandlePattern", true, 11, 9, -1, 0.0,
     &TradingLogic::checkForElevenCandlePattern, nullptr, Pattern::eleven},
    {"checkForElevenCandlePattern_opposite", false, 11, 9, -1, 0.0,
     &TradingLogic::checkForElevenCandlePattern_opposite, nullptr, Pattern::eleven},
    {"checkForFourteenCandlePattern", true, 14, 11, 1, 1.0, nullptr,
     &TradingLogic::checkForFourteenCandlePattern, Pattern::fourteen},
    {"checkForFourteenCandlePatternOpposite", false, 14, 11, 1, 1.0, nullptr,
     &TradingLogic::checkForFourteenCandlePatternOpposite, Pattern::fourteen},
    {"checkForThirteenCandlePattern", true, 13, 10, 1, 1.0, nullptr,
     &TradingLogic::checkForThirteenCandlePattern, Pattern::thirteen},
    {"checkForThirteenCandlePatternOpposite", false, 13, 10, 1, 1.0, nullptr,
     &TradingLogic::checkForThirteenCandlePatternOpposite, Pattern::thirteen},
    {"checkForTwelveCandlePattern", true, 12, 10, -1, 0.0,
     &TradingLogic::checkForTwelveCandlePattern, nullptr, Pattern::twelve},
    {"checkForTwelveCandlePatternOpposite", false, 12, 10, -1, 0.0,
     &TradingLogic::checkForTwelveCandlePatternOpposite, nullptr, Pattern::twelve},
    {"checkForTenCandlePattern", true, 10, 8, -1, 0.0, &TradingLogic::checkForTenCandlePattern,
     nullptr, Pattern::ten},
    {"checkForTenCandlePatternOpposite", false, 10, 8, -1, 0.0,
     &TradingLogic::checkForTenCandlePatternOpposite, nullptr, Pattern::ten},
    {"checkForFifteenCandlePattern", true, 15, 13, 1, 1.0, nullptr,
     &TradingLogic::checkForFifteenCandlePattern, Pattern::fifteen},
    {"checkForFifteenCandlePatternOpposite", false, 15, 13, 1, 1.0, nullptr,
     &TradingLogic::checkForFifteenCandlePatternOpposite, Pattern::fifteen},
    {"checkForSixteenCandlePattern", true, 16, 13, -1, 0.0,
     &TradingLogic::checkForSixteenCandlePattern, nullptr, Pattern::sixteen},
    {"checkForSixteenCandlePatternOpposite", false, 16, 13, -1, 0.0,
     &TradingLogic::checkForSixteenCandlePatternOpposite, nullptr, Pattern::sixteen},
    {"checkForSeventeenCandlePattern", true, 17, 14, 1, 0.25, nullptr,
     &TradingLogic::checkForSeventeenCandlePattern, Pattern::seventeen},
    {"checkForSeventeenCandlePatternOpposite", false, 17, 14, 1, 0.25, nullptr,
     &TradingLogic::checkForSeventeenCandlePatternOpposite, Pattern::seventeen},
    {"checkForEighteenCandlePattern", true, 18, 15, 2, 0.25, nullptr,
     &TradingLogic::checkForEighteenCandlePattern, Pattern::eighteen},
    {"checkForEighteenCandlePatternOpposite", false, 18, 15, 2, 0.25, nullptr,
     &TradingLogic::checkForEighteenCandlePatternOpposite, Pattern::eighteen},
    {"checkForNineteenCandlePattern", true, 19, 16, 2, 0.25, nullptr,
     &TradingLogic::checkForNineteenCandlePattern, Pattern::nineteen},
    {"checkForNineteenCandlePatternOpposite", false, 19, 16, 2, 0.25, nullptr,
     &TradingLogic::checkForNineteenCandlePatternOpposite, Pattern::nineteen},
    {"checkForTwentyCandlePattern", true, 20, 17, 2, 0.25, nullptr,
     &TradingLogic::checkForTwentyCandlePattern, Pattern::twenty},
    {"checkForTwentyCandlePatternOpposite", false, 20, 17, 2, 0.25, nullptr,
     &TradingLogic::checkForTwentyCandlePatternOpposite, Pattern::twenty},
    {"checkForTwentyOneCandlePattern", true, 21, 18, 3, 0.1, nullptr,
     &TradingLogic::checkForTwentyOneCandlePattern, Pattern::twentyOne},
    {"checkForTwentyOneCandlePatternOpposite", false, 21, 18, 3, 0.1, nullptr,
     &TradingLogic::checkForTwentyOneCandlePatternOpposite, Pattern::twentyOne},
}};

}  // namespace quillex::signals::testing
