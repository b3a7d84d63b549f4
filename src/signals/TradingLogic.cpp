#include "signals/TradingLogic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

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

// Logs the detection while the console is live and records the row's name. Kept out of the
// detector's body, so a window that does not match returns before any register setup; one per
// row, so the name is copied with a constant length.
template <std::size_t row>
[[gnu::noinline]] bool recordDetection(TradingLogic& logic, const Candlestick* window,
                                       int allowed) {
    constexpr const ProShape& shape = detail::proShapeRows[row];
    if (!platform::cardReplayActive.load(std::memory_order_relaxed))
        logDetection(window, shape, allowed);
    logic.latestPattern.assign(shape.latestName.data(), shape.latestName.size());
    return true;
}

// The detector of one table row. The row's lengths and side are constants, so the runs unroll
// into straight-line code. Candle directions on real data are close to random: the reversal
// run, read first, and a tolerant trend run are read whole without a branch per candle, while
// a fixed trend run stops at its first wrong candle once the reversal run has held.
template <std::size_t row>
bool detectRow(TradingLogic& logic, std::span<const Candlestick> candles, int maxExceptions) {
    constexpr const ProShape& shape = detail::proShapeRows[row];
    constexpr Side side = shape.side;
    constexpr int trendLength = shape.trendLength;
    constexpr int windowLength = shape.windowLength();

    if (candles.size() < static_cast<std::size_t>(windowLength)) return false;
    const Candlestick* window = candles.data() + (candles.size() - windowLength);
    bool reversal = true;
    for (int i = trendLength; i < windowLength; ++i) reversal &= pointsReversalWay<side>(window[i]);
    if (!reversal) return false;

    int allowed = 0;
    if constexpr (shape.toleratesExceptions()) {
        // At least one trend candle must remain, or the average body would divide by zero.
        allowed = std::clamp(maxExceptions, 0, trendLength - 1);
        int misses = 0;
        for (int i = 0; i < trendLength; ++i) misses += !pointsTrendWay<side>(window[i]);
        if (misses > allowed) return false;
    } else {
        for (int i = trendLength - 1; i >= 0; --i)
            if (!pointsTrendWay<side>(window[i])) return false;
    }
    return recordDetection<row>(logic, window, allowed);
}

using RowDetector = bool (*)(TradingLogic&, std::span<const Candlestick>, int);
constexpr auto kRowDetectors = []<std::size_t... row>(std::index_sequence<row...>) {
    return std::array<RowDetector, sizeof...(row)>{&detectRow<row>...};
}
(std::make_index_sequence<detail::proShapeRows.size()>{});

}  // namespace

TradingLogic::TradingLogic() {
    // Recording a name never allocates during a replay.
    latestPattern.reserve(kLongestProLatestName);
}
TradingLogic::~TradingLogic() = default;

bool TradingLogic::detect(const ProShape& shape, std::span<const Candlestick> candles,
                          int maxExceptions) {
    const std::size_t row = detail::proShapeIndex(shape.pattern, shape.side);
    if (row >= kRowDetectors.size()) return false;
    return kRowDetectors[row](*this, candles, maxExceptions);
}

}  // namespace quillex::signals
