#include "signals/TradingLogic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "platform/ConsoleLog.h"

namespace quillex::signals {
namespace {

enum class Side { longSide, shortSide };

struct DetectorShape {
    std::string_view name;
    int windowLength;  // N
    int trendLength;   // T; the reversal run is the remaining N - T candles
    Side side;
};

constexpr int longestWindow = 21;

bool pointsTrendWay(const Candlestick& c, Side side) {
    return side == Side::longSide ? c.isBearish() : c.isBullish();
}
bool pointsReversalWay(const Candlestick& c, Side side) {
    return side == Side::longSide ? c.isBullish() : c.isBearish();
}

// Every reversal candle points the reversal way. Checked newest first: on real data most
// windows fail on the last candle or two.
bool reversalRunHolds(const Candlestick* window, const DetectorShape& shape) {
    for (int i = shape.windowLength - 1; i >= shape.trendLength; --i)
        if (!pointsReversalWay(window[i], shape.side)) return false;
    return true;
}

// "📉 Detected 5-Candle Pattern (2 bearish → 3 bullish)", or the eleven pair's own texts.
std::string detectionLine(const DetectorShape& shape) {
    if (shape.windowLength == 11)
        return shape.side == Side::longSide
                   ? "✅ Detected 11-Candle Bearish-to-Bullish Reversal Pattern"
                   : "✅ Detected 11-Candle Bullish-to-Bearish Reversal Pattern";
    const bool longSide = shape.side == Side::longSide;
    std::string line = longSide ? "📉" : "📈";
    line += " Detected ";
    line += std::to_string(shape.windowLength);
    line += "-Candle Pattern (";
    line += std::to_string(shape.trendLength);
    line += longSide ? " bearish → " : " bullish → ";
    line += std::to_string(shape.windowLength - shape.trendLength);
    line += longSide ? " bullish)" : " bearish)";
    return line;
}

bool logSilenced() {
    return platform::cardReplayActive.load(std::memory_order_relaxed);
}

bool detectFixedShape(TradingLogic& logic, std::span<const Candlestick> candles,
                      const DetectorShape& shape) {
    const auto n = static_cast<std::size_t>(shape.windowLength);
    if (candles.size() < n) return false;
    const Candlestick* window = candles.data() + (candles.size() - n);
    if (!reversalRunHolds(window, shape)) return false;
    for (int i = shape.trendLength - 1; i >= 0; --i)
        if (!pointsTrendWay(window[i], shape.side)) return false;

    if (!logSilenced()) platform::consoleLog(detectionLine(shape));
    logic.latestPattern.assign(shape.name);
    return true;
}

// Trend-section candles that point the reversal way with a body at most the threshold: the
// mean of the `required` smallest trend-candle bodies times the pattern's factor. Only the
// console line reports this count; the answer does not depend on it.
int countExceptions(const Candlestick* window, const DetectorShape& shape, int required,
                    double factor) {
    std::array<double, longestWindow> bodies{};
    int count = 0;
    for (int i = 0; i < shape.trendLength; ++i)
        if (pointsTrendWay(window[i], shape.side))
            bodies[static_cast<std::size_t>(count++)] = std::fabs(window[i].close - window[i].open);
    // Ascending, then summed smallest first.
    std::sort(bodies.begin(), bodies.begin() + count);
    double sum = 0;
    for (int i = 0; i < required; ++i) sum += bodies[static_cast<std::size_t>(i)];
    const double threshold = sum / required * factor;

    int exceptions = 0;
    for (int i = 0; i < shape.trendLength; ++i)
        if (pointsReversalWay(window[i], shape.side) &&
            std::fabs(window[i].close - window[i].open) <= threshold)
            ++exceptions;
    return exceptions;
}

bool detectExceptionTolerant(TradingLogic& logic, std::span<const Candlestick> candles,
                             const DetectorShape& shape, int maxExceptions, double factor) {
    const auto n = static_cast<std::size_t>(shape.windowLength);
    if (candles.size() < n) return false;
    const Candlestick* window = candles.data() + (candles.size() - n);
    if (!reversalRunHolds(window, shape)) return false;

    // At least one trend candle must remain, or the average body would divide by zero.
    maxExceptions = std::clamp(maxExceptions, 0, shape.trendLength - 1);
    const int required = shape.trendLength - maxExceptions;
    int trendCandles = 0;
    for (int i = 0; i < shape.trendLength; ++i)
        if (pointsTrendWay(window[i], shape.side)) ++trendCandles;
    if (trendCandles < required) return false;

    if (!logSilenced()) {
        std::string line = detectionLine(shape);
        line += " with ";
        line += std::to_string(countExceptions(window, shape, required, factor));
        line += " exceptions (max allowed: ";
        line += std::to_string(maxExceptions);
        line += ")";
        platform::consoleLog(line);
    }
    logic.latestPattern.assign(shape.name);
    return true;
}

// Longest detector name, so that recording a name never allocates during a replay.
constexpr std::size_t longestName = 48;

}  // namespace

TradingLogic::TradingLogic() {
    latestPattern.reserve(longestName);
}
TradingLogic::~TradingLogic() = default;

bool TradingLogic::checkForFiveCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForFiveCandlePattern", 5, 2, Side::longSide});
}
bool TradingLogic::checkForFiceandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForFiceandlePatternOpposite", 5, 2, Side::shortSide});
}
bool TradingLogic::checkForSixCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForSixCandlePattern", 6, 3, Side::longSide});
}
bool TradingLogic::checkForSixCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForSixCandlePatternOpposite", 6, 3, Side::shortSide});
}
bool TradingLogic::checkForSevenCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForSevenCandlePattern", 7, 5, Side::longSide});
}
bool TradingLogic::checkForSevenCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForSevenCandlePatternOpposite", 7, 5, Side::shortSide});
}
bool TradingLogic::checkForEightCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForEightCandlePattern", 8, 6, Side::longSide});
}
bool TradingLogic::checkForEightCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForEightCandlePatternOpposite", 8, 6, Side::shortSide});
}
bool TradingLogic::checkForNineCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForNineCandlePattern", 9, 7, Side::longSide});
}
bool TradingLogic::checkForNineCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForNineCandlePatternOpposite", 9, 7, Side::shortSide});
}
bool TradingLogic::checkForElevenCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForElevenCandlePattern", 11, 9, Side::longSide});
}
bool TradingLogic::checkForElevenCandlePattern_opposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForElevenCandlePattern_opposite", 11, 9, Side::shortSide});
}
bool TradingLogic::checkForFourteenCandlePattern(std::span<const Candlestick> candles,
                                                 int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForFourteenCandlePattern", 14, 11, Side::longSide},
                                   maxExceptions, 1.0);
}
bool TradingLogic::checkForFourteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForFourteenCandlePatternOpposite", 14, 11, Side::shortSide},
        maxExceptions, 1.0);
}
bool TradingLogic::checkForThirteenCandlePattern(std::span<const Candlestick> candles,
                                                 int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForThirteenCandlePattern", 13, 10, Side::longSide},
                                   maxExceptions, 1.0);
}
bool TradingLogic::checkForThirteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForThirteenCandlePatternOpposite", 13, 10, Side::shortSide},
        maxExceptions, 1.0);
}
bool TradingLogic::checkForTwelveCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForTwelveCandlePattern", 12, 10, Side::longSide});
}
bool TradingLogic::checkForTwelveCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForTwelveCandlePatternOpposite", 12, 10, Side::shortSide});
}
bool TradingLogic::checkForTenCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles, {"checkForTenCandlePattern", 10, 8, Side::longSide});
}
bool TradingLogic::checkForTenCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForTenCandlePatternOpposite", 10, 8, Side::shortSide});
}
bool TradingLogic::checkForFifteenCandlePattern(std::span<const Candlestick> candles,
                                                int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForFifteenCandlePattern", 15, 13, Side::longSide},
                                   maxExceptions, 1.0);
}
bool TradingLogic::checkForFifteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                        int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForFifteenCandlePatternOpposite", 15, 13, Side::shortSide},
        maxExceptions, 1.0);
}
bool TradingLogic::checkForSixteenCandlePattern(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForSixteenCandlePattern", 16, 13, Side::longSide});
}
bool TradingLogic::checkForSixteenCandlePatternOpposite(std::span<const Candlestick> candles) {
    return detectFixedShape(*this, candles,
                            {"checkForSixteenCandlePatternOpposite", 16, 13, Side::shortSide});
}
bool TradingLogic::checkForSeventeenCandlePattern(std::span<const Candlestick> candles,
                                                  int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForSeventeenCandlePattern", 17, 14, Side::longSide},
                                   maxExceptions, 0.25);
}
bool TradingLogic::checkForSeventeenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                          int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForSeventeenCandlePatternOpposite", 17, 14, Side::shortSide},
        maxExceptions, 0.25);
}
bool TradingLogic::checkForEighteenCandlePattern(std::span<const Candlestick> candles,
                                                 int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForEighteenCandlePattern", 18, 15, Side::longSide},
                                   maxExceptions, 0.25);
}
bool TradingLogic::checkForEighteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForEighteenCandlePatternOpposite", 18, 15, Side::shortSide},
        maxExceptions, 0.25);
}
bool TradingLogic::checkForNineteenCandlePattern(std::span<const Candlestick> candles,
                                                 int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForNineteenCandlePattern", 19, 16, Side::longSide},
                                   maxExceptions, 0.25);
}
bool TradingLogic::checkForNineteenCandlePatternOpposite(std::span<const Candlestick> candles,
                                                         int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForNineteenCandlePatternOpposite", 19, 16, Side::shortSide},
        maxExceptions, 0.25);
}
bool TradingLogic::checkForTwentyCandlePattern(std::span<const Candlestick> candles,
                                               int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForTwentyCandlePattern", 20, 17, Side::longSide},
                                   maxExceptions, 0.25);
}
bool TradingLogic::checkForTwentyCandlePatternOpposite(std::span<const Candlestick> candles,
                                                       int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForTwentyCandlePatternOpposite", 20, 17, Side::shortSide},
                                   maxExceptions, 0.25);
}
bool TradingLogic::checkForTwentyOneCandlePattern(std::span<const Candlestick> candles,
                                                  int maxExceptions) {
    return detectExceptionTolerant(*this, candles,
                                   {"checkForTwentyOneCandlePattern", 21, 18, Side::longSide},
                                   maxExceptions, 0.1);
}
bool TradingLogic::checkForTwentyOneCandlePatternOpposite(std::span<const Candlestick> candles,
                                                          int maxExceptions) {
    return detectExceptionTolerant(
        *this, candles, {"checkForTwentyOneCandlePatternOpposite", 21, 18, Side::shortSide},
        maxExceptions, 0.1);
}

}  // namespace quillex::signals
