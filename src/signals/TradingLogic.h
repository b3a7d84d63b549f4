#pragma once
// The pro sequence detector: whether the candle list ends with one of the shapes of
// PatternShapes.h, a trend run followed by a reversal run over the last 5 to 21 candles.
//
// The card trade engine keeps two instances per traded pattern, one per side; a detection logs
// the shape's console line and records its name in `latestPattern`. Calls read only the last
// N candles of the list and copy nothing; while a replay silences the console they allocate
// nothing either, so a replay can ask at every step.
#include <span>
#include <string>

#include "signals/Candlestick.h"
#include "signals/PatternShapes.h"

namespace quillex::signals {

class TradingLogic {
  public:
    TradingLogic();
    virtual ~TradingLogic();
    TradingLogic(const TradingLogic&) = default;
    TradingLogic& operator=(const TradingLogic&) = default;

    // Name of the detector that fired last on this instance; empty until one fires.
    std::string latestPattern;
    // Per-side state of the card trade engine; the detectors leave these alone.
    bool hasHitHalfOfTargetProfitLong = false;
    bool beGreedyLong = false;
    double beGreedyPriceLong = 0;
    bool hasHitHalfOfTargetProfitShort = false;
    bool beGreedyShort = false;
    double beGreedyPriceShort = 0;
    double averageDeltaOfPatternBull = 0;
    double averageDeltaOfPatternBear = 0;

    // True when the list ends with the shape's trend run then its reversal run. Every reversal
    // candle must point the reversal way; up to maxExceptions trend candles may fail to point
    // the trend way (neutral and NaN candles included). Only exception-tolerant shapes take
    // the count, clamped into 0 ... trend length - 1; fixed shapes allow none. The pattern
    // dispatch passes shape.allowedExceptions.
    virtual bool detect(const ProShape& shape, std::span<const Candlestick> candles,
                        int maxExceptions);

    // Fixed-shape detectors take only the candles; the exception-tolerant ones also take how
    // many trend-run candles may fail to point the trend way (0 <= maxExceptions < trend
    // length; values outside are clamped into that range). The names, misspellings included,
    // are the ones recorded in `latestPattern` and shown to the user.
    virtual bool checkForFiveCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForFiceandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForSixCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForSixCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForSevenCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForSevenCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForEightCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForEightCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForNineCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForNineCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForElevenCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForElevenCandlePattern_opposite(std::span<const Candlestick> candles);
    virtual bool checkForFourteenCandlePattern(std::span<const Candlestick> candles,
                                               int maxExceptions);
    virtual bool checkForFourteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                       int maxExceptions);
    virtual bool checkForThirteenCandlePattern(std::span<const Candlestick> candles,
                                               int maxExceptions);
    virtual bool checkForThirteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                       int maxExceptions);
    virtual bool checkForTwelveCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForTwelveCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForTenCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForTenCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForFifteenCandlePattern(std::span<const Candlestick> candles,
                                              int maxExceptions);
    virtual bool checkForFifteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                      int maxExceptions);
    virtual bool checkForSixteenCandlePattern(std::span<const Candlestick> candles);
    virtual bool checkForSixteenCandlePatternOpposite(std::span<const Candlestick> candles);
    virtual bool checkForSeventeenCandlePattern(std::span<const Candlestick> candles,
                                                int maxExceptions);
    virtual bool checkForSeventeenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                        int maxExceptions);
    virtual bool checkForEighteenCandlePattern(std::span<const Candlestick> candles,
                                               int maxExceptions);
    virtual bool checkForEighteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                       int maxExceptions);
    virtual bool checkForNineteenCandlePattern(std::span<const Candlestick> candles,
                                               int maxExceptions);
    virtual bool checkForNineteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                       int maxExceptions);
    virtual bool checkForTwentyCandlePattern(std::span<const Candlestick> candles,
                                             int maxExceptions);
    virtual bool checkForTwentyCandlePatternOpposite(std::span<const Candlestick> candles,
                                                     int maxExceptions);
    virtual bool checkForTwentyOneCandlePattern(std::span<const Candlestick> candles,
                                                int maxExceptions);
    virtual bool checkForTwentyOneCandlePatternOpposite(std::span<const Candlestick> candles,
                                                        int maxExceptions);
};

}  // namespace quillex::signals
