#pragma once
// The made-up candles the pattern guide draws for each pattern, and where each candle's wick
// and body go in a strip. Pure except for the candles' time stamps and identifiers; nothing
// here reads market data.
#include <QLineF>
#include <QRectF>
#include <span>
#include <vector>

#include "signals/Candlestick.h"
#include "signals/Pattern.h"

namespace quillex::editors {

// One candle per flag (true green, false red) on a fixed walk from 40.0: run candles of the
// first flag's colour and the reversal move 1.15 up or 1.45 down with 0.35 wicks; a run
// candle of the other colour (an exception) moves 0.45 with 0.15 wicks. Candles are a minute
// apart from `startTime` (Unix seconds).
std::vector<signals::Candlestick> sampleCandles(const std::vector<bool>& flags, int trendCount,
                                                double startTime);
// The same from the current time.
std::vector<signals::Candlestick> sampleCandles(const std::vector<bool>& flags, int trendCount);

// The long (or short) sample of a selectable pattern from its PatternVisual: all 46 are built
// together on first use and kept for the life of the process. Empty for the tester pattern.
std::span<const signals::Candlestick> patternSampleCandles(signals::Pattern pattern,
                                                           bool shortSide);

enum class CandleTone { green, red, blue };

struct CandleGlyph {
    QLineF wick;  // high to low, at the candle's centre
    QRectF body;  // at least 2 × 2
    CandleTone tone;
};

// The glyphs of the candles in a canvas of width × height: the candles share the width
// equally, prices span the height (the highest high at the top). Bodies are 62 % of a slot.
std::vector<CandleGlyph> candleStripGeometry(std::span<const signals::Candlestick> candles,
                                             double width, double height);

}  // namespace quillex::editors
