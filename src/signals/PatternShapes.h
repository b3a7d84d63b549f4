#pragma once
// The shapes of the 17 pro sequences, one row per pattern and side: a run of candles one way
// (the trend run) followed by a run the other way (the reversal run) at the end of the candle
// list. Long-side shapes look for a bearish run turning bullish, short-side ones the mirror
// image. The texts are the ones users see, misspellings included; never reword them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signals/Pattern.h"

namespace quillex::signals {

enum class Side : std::uint8_t { longSide, shortSide };

struct ProShape {
    Pattern pattern;
    Side side;
    int trendLength;
    int reversalLength;
    // Trend-run candles that may fail to point the trend way, as the pattern dispatch allows;
    // 0 for the fixed shapes, which never tolerate one.
    int allowedExceptions;
    // Scales the average trend body into the largest wrong-way body the console line counts
    // as an exception; 0 for the fixed shapes.
    double exceptionFactor;
    // The console line of a detection; exception-tolerant shapes append their exception count.
    std::string_view consoleName;
    // What a detection records in TradingLogic::latestPattern.
    std::string_view latestName;

    constexpr int windowLength() const { return trendLength + reversalLength; }
    constexpr bool toleratesExceptions() const { return allowedExceptions > 0; }
};

namespace detail {
// Ordered by raw value, the long side before the short side, so a lookup is arithmetic.
inline constexpr std::array<ProShape, 34> proShapeRows{{
    {Pattern::five, Side::longSide, 2, 3, 0, 0.0,
     "📉 Detected 5-Candle Pattern (2 bearish → 3 bullish)", "checkForFiveCandlePattern"},
    {Pattern::five, Side::shortSide, 2, 3, 0, 0.0,
     "📈 Detected 5-Candle Pattern (2 bullish → 3 bearish)", "checkForFiceandlePatternOpposite"},
    {Pattern::six, Side::longSide, 3, 3, 0, 0.0,
     "📉 Detected 6-Candle Pattern (3 bearish → 3 bullish)", "checkForSixCandlePattern"},
    {Pattern::six, Side::shortSide, 3, 3, 0, 0.0,
     "📈 Detected 6-Candle Pattern (3 bullish → 3 bearish)", "checkForSixCandlePatternOpposite"},
    {Pattern::seven, Side::longSide, 5, 2, 0, 0.0,
     "📉 Detected 7-Candle Pattern (5 bearish → 2 bullish)", "checkForSevenCandlePattern"},
    {Pattern::seven, Side::shortSide, 5, 2, 0, 0.0,
     "📈 Detected 7-Candle Pattern (5 bullish → 2 bearish)", "checkForSevenCandlePatternOpposite"},
    {Pattern::eight, Side::longSide, 6, 2, 0, 0.0,
     "📉 Detected 8-Candle Pattern (6 bearish → 2 bullish)", "checkForEightCandlePattern"},
    {Pattern::eight, Side::shortSide, 6, 2, 0, 0.0,
     "📈 Detected 8-Candle Pattern (6 bullish → 2 bearish)", "checkForEightCandlePatternOpposite"},
    {Pattern::nine, Side::longSide, 7, 2, 0, 0.0,
     "📉 Detected 9-Candle Pattern (7 bearish → 2 bullish)", "checkForNineCandlePattern"},
    {Pattern::nine, Side::shortSide, 7, 2, 0, 0.0,
     "📈 Detected 9-Candle Pattern (7 bullish → 2 bearish)", "checkForNineCandlePatternOpposite"},
    {Pattern::ten, Side::longSide, 8, 2, 0, 0.0,
     "📉 Detected 10-Candle Pattern (8 bearish → 2 bullish)", "checkForTenCandlePattern"},
    {Pattern::ten, Side::shortSide, 8, 2, 0, 0.0,
     "📈 Detected 10-Candle Pattern (8 bullish → 2 bearish)", "checkForTenCandlePatternOpposite"},
    {Pattern::eleven, Side::longSide, 9, 2, 0, 0.0,
     "✅ Detected 11-Candle Bearish-to-Bullish Reversal Pattern", "checkForElevenCandlePattern"},
    {Pattern::eleven, Side::shortSide, 9, 2, 0, 0.0,
     "✅ Detected 11-Candle Bullish-to-Bearish Reversal Pattern",
     "checkForElevenCandlePattern_opposite"},
    {Pattern::twelve, Side::longSide, 10, 2, 0, 0.0,
     "📉 Detected 12-Candle Pattern (10 bearish → 2 bullish)", "checkForTwelveCandlePattern"},
    {Pattern::twelve, Side::shortSide, 10, 2, 0, 0.0,
     "📈 Detected 12-Candle Pattern (10 bullish → 2 bearish)",
     "checkForTwelveCandlePatternOpposite"},
    {Pattern::thirteen, Side::longSide, 10, 3, 1, 1.0,
     "📉 Detected 13-Candle Pattern (10 bearish → 3 bullish)", "checkForThirteenCandlePattern"},
    {Pattern::thirteen, Side::shortSide, 10, 3, 1, 1.0,
     "📈 Detected 13-Candle Pattern (10 bullish → 3 bearish)",
     "checkForThirteenCandlePatternOpposite"},
    {Pattern::fourteen, Side::longSide, 11, 3, 1, 1.0,
     "📉 Detected 14-Candle Pattern (11 bearish → 3 bullish)", "checkForFourteenCandlePattern"},
    {Pattern::fourteen, Side::shortSide, 11, 3, 1, 1.0,
     "📈 Detected 14-Candle Pattern (11 bullish → 3 bearish)",
     "checkForFourteenCandlePatternOpposite"},
    {Pattern::fifteen, Side::longSide, 13, 2, 1, 1.0,
     "📉 Detected 15-Candle Pattern (13 bearish → 2 bullish)", "checkForFifteenCandlePattern"},
    {Pattern::fifteen, Side::shortSide, 13, 2, 1, 1.0,
     "📈 Detected 15-Candle Pattern (13 bullish → 2 bearish)",
     "checkForFifteenCandlePatternOpposite"},
    {Pattern::sixteen, Side::longSide, 13, 3, 0, 0.0,
     "📉 Detected 16-Candle Pattern (13 bearish → 3 bullish)", "checkForSixteenCandlePattern"},
    {Pattern::sixteen, Side::shortSide, 13, 3, 0, 0.0,
     "📈 Detected 16-Candle Pattern (13 bullish → 3 bearish)",
     "checkForSixteenCandlePatternOpposite"},
    {Pattern::seventeen, Side::longSide, 14, 3, 1, 0.25,
     "📉 Detected 17-Candle Pattern (14 bearish → 3 bullish)", "checkForSeventeenCandlePattern"},
    {Pattern::seventeen, Side::shortSide, 14, 3, 1, 0.25,
     "📈 Detected 17-Candle Pattern (14 bullish → 3 bearish)",
     "checkForSeventeenCandlePatternOpposite"},
    {Pattern::eighteen, Side::longSide, 15, 3, 2, 0.25,
     "📉 Detected 18-Candle Pattern (15 bearish → 3 bullish)", "checkForEighteenCandlePattern"},
    {Pattern::eighteen, Side::shortSide, 15, 3, 2, 0.25,
     "📈 Detected 18-Candle Pattern (15 bullish → 3 bearish)",
     "checkForEighteenCandlePatternOpposite"},
    {Pattern::nineteen, Side::longSide, 16, 3, 2, 0.25,
     "📉 Detected 19-Candle Pattern (16 bearish → 3 bullish)", "checkForNineteenCandlePattern"},
    {Pattern::nineteen, Side::shortSide, 16, 3, 2, 0.25,
     "📈 Detected 19-Candle Pattern (16 bullish → 3 bearish)",
     "checkForNineteenCandlePatternOpposite"},
    {Pattern::twenty, Side::longSide, 17, 3, 2, 0.25,
     "📉 Detected 20-Candle Pattern (17 bearish → 3 bullish)", "checkForTwentyCandlePattern"},
    {Pattern::twenty, Side::shortSide, 17, 3, 2, 0.25,
     "📈 Detected 20-Candle Pattern (17 bullish → 3 bearish)",
     "checkForTwentyCandlePatternOpposite"},
    {Pattern::twentyOne, Side::longSide, 18, 3, 3, 0.1,
     "📉 Detected 21-Candle Pattern (18 bearish → 3 bullish)", "checkForTwentyOneCandlePattern"},
    {Pattern::twentyOne, Side::shortSide, 18, 3, 3, 0.1,
     "📈 Detected 21-Candle Pattern (18 bullish → 3 bearish)",
     "checkForTwentyOneCandlePatternOpposite"},
}};

constexpr std::size_t proShapeIndex(Pattern p, Side side) {
    return static_cast<std::size_t>(rawValue(p) - rawValue(Pattern::five)) * 2 +
           (side == Side::shortSide ? 1 : 0);
}

constexpr bool proShapeRowsInLookupOrder() {
    for (std::size_t i = 0; i < proShapeRows.size(); ++i) {
        const ProShape& row = proShapeRows[i];
        if (!isProPattern(row.pattern) || proShapeIndex(row.pattern, row.side) != i) return false;
        // The window is its raw value long, and at least one trend candle must remain.
        if (row.windowLength() != rawValue(row.pattern)) return false;
        if (row.allowedExceptions < 0 || row.allowedExceptions >= row.trendLength) return false;
        if (row.toleratesExceptions() != (row.exceptionFactor > 0)) return false;
    }
    return true;
}
static_assert(proShapeRowsInLookupOrder());
}  // namespace detail

// The shape of a pro pattern's side; p must be a pro pattern (isProPattern).
constexpr const ProShape& proShape(Pattern p, Side side) {
    return detail::proShapeRows[detail::proShapeIndex(p, side)];
}

// The longest window and recorded name of any shape.
inline constexpr int kLongestProWindow = [] {
    int longest = 0;
    for (const ProShape& s : detail::proShapeRows) longest = std::max(longest, s.windowLength());
    return longest;
}();
inline constexpr std::size_t kLongestProLatestName = [] {
    std::size_t longest = 0;
    for (const ProShape& s : detail::proShapeRows) longest = std::max(longest, s.latestName.size());
    return longest;
}();

}  // namespace quillex::signals
