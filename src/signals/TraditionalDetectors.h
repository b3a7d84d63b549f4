#pragma once
// The six classic candlestick patterns, each in a bullish (long) and a bearish (short) form.
// Every test is a handful of strict comparisons, so a NaN anywhere makes it fail. A detector
// that fires writes one console line (silent during replays); none keeps state.
#include <span>

#include "signals/Candlestick.h"

namespace quillex::signals {

// Single candle: a long lower (hammer) or upper (shooting star) shadow over a non-zero body.
bool checkForHammer(const Candlestick& candle);
bool checkForShootingStar(const Candlestick& candle);

// Two candles: the previous one and the newest one.
bool checkForBullishEngulfing(const Candlestick& previous, const Candlestick& newest);
bool checkForBearishEngulfing(const Candlestick& previous, const Candlestick& newest);
bool checkForBullishHarami(const Candlestick& previous, const Candlestick& newest);
bool checkForBearishHarami(const Candlestick& previous, const Candlestick& newest);
bool checkForPiercingLine(const Candlestick& previous, const Candlestick& newest);
bool checkForDarkCloudCover(const Candlestick& previous, const Candlestick& newest);

// Three candles: the first three of the list, oldest first; false with fewer.
bool checkForMorningStar(std::span<const Candlestick> candles);
bool checkForEveningStar(std::span<const Candlestick> candles);

// The newest three candles of the whole list; false with fewer.
bool checkForThreeWhiteSoldiers(std::span<const Candlestick> candles);
bool checkForThreeBlackCrows(std::span<const Candlestick> candles);

}  // namespace quillex::signals
