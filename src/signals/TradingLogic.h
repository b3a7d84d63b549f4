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

    // Recorded name (ProShape::latestName) of the last detection on this instance; empty
    // until one fires.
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
    // dispatch passes shape.allowedExceptions. The shape is a row of the table (proShape); a
    // copy answers as the row of its pattern and side.
    virtual bool detect(const ProShape& shape, std::span<const Candlestick> candles,
                        int maxExceptions);
};

}  // namespace quillex::signals
