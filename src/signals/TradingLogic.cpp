#include "signals/TradingLogic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "platform/ConsoleLog.h"

namespace quillex::signals {
namespace {

template <Side side>
bool pointsTrendWay(const Candlestick& c) {
    return side == Side::longSide ? c.isBearish() : c.isBullish();
}
template <Side side>
bool pointsReversalWay(const Candlestick& c) {
    return side == Side::longSide ? c.isBullish() : c.isBearish();
}

// The reversal run holds completely and at most `allowed` trend-run candles fail to point the
// trend way. Both runs are read newest first: on real data most windows fail on the last
// candle or two.
template <Side side>
bool runsHold(const Candlestick* window, int trendLength, int windowLength, int allowed) {
    for (int i = windowLength - 1; i >= trendLength; --i)
        if (!pointsReversalWay<side>(window[i])) return false;
    int misses = 0;
    for (int i = trendLength - 1; i >= 0; --i)
        if (!pointsTrendWay<side>(window[i]) && ++misses > allowed) return false;
    return true;
}

// Trend-run candles that point the reversal way with a body at most the threshold: the mean
// of the `required` smallest trend-candle bodies times the shape's factor. Only the console
// line reports this count; the answer does not depend on it.
template <Side side>
int countExceptions(const Candlestick* window, const ProShape& shape, int required) {
    std::array<double, kLongestProWindow> bodies{};
    int count = 0;
    for (int i = 0; i < shape.trendLength; ++i)
        if (pointsTrendWay<side>(window[i]))
            bodies[static_cast<std::size_t>(count++)] = std::fabs(window[i].close - window[i].open);
    // Ascending, then summed smallest first.
    std::sort(bodies.begin(), bodies.begin() + count);
    double sum = 0;
    for (int i = 0; i < required; ++i) sum += bodies[static_cast<std::size_t>(i)];
    const double threshold = sum / required * shape.exceptionFactor;

    int exceptions = 0;
    for (int i = 0; i < shape.trendLength; ++i)
        if (pointsReversalWay<side>(window[i]) &&
            std::fabs(window[i].close - window[i].open) <= threshold)
            ++exceptions;
    return exceptions;
}

// "📉 Detected 5-Candle Pattern (2 bearish → 3 bullish)"; exception-tolerant shapes add
// " with 1 exceptions (max allowed: 1)". Called only while the console is live.
void logDetection(const Candlestick* window, const ProShape& shape, int allowed) {
    if (!shape.toleratesExceptions()) {
        platform::consoleLog(shape.consoleName);
        return;
    }
    const int required = shape.trendLength - allowed;
    const int exceptions = shape.side == Side::longSide
                               ? countExceptions<Side::longSide>(window, shape, required)
                               : countExceptions<Side::shortSide>(window, shape, required);
    platform::consoleLogWith({.separator = "", .terminator = "\n"}, shape.consoleName, " with ",
                             exceptions, " exceptions (max allowed: ", allowed, ")");
}

}  // namespace

TradingLogic::TradingLogic() {
    // Recording a name never allocates during a replay.
    latestPattern.reserve(kLongestProLatestName);
}
TradingLogic::~TradingLogic() = default;

bool TradingLogic::detect(const ProShape& shape, std::span<const Candlestick> candles,
                          int maxExceptions) {
    const int windowLength = shape.windowLength();
    if (candles.size() < static_cast<std::size_t>(windowLength)) return false;
    const Candlestick* window = candles.data() + (candles.size() - windowLength);
    // At least one trend candle must remain, or the average body would divide by zero.
    const int allowed =
        shape.toleratesExceptions() ? std::clamp(maxExceptions, 0, shape.trendLength - 1) : 0;
    const bool holds =
        shape.side == Side::longSide
            ? runsHold<Side::longSide>(window, shape.trendLength, windowLength, allowed)
            : runsHold<Side::shortSide>(window, shape.trendLength, windowLength, allowed);
    if (!holds) return false;

    if (!platform::cardReplayActive.load(std::memory_order_relaxed))
        logDetection(window, shape, allowed);
    latestPattern.assign(shape.latestName);
    return true;
}

}  // namespace quillex::signals
