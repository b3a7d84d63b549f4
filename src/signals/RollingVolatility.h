#pragma once
// Realized volatility of a symbol over a rolling 91-day window of candle-to-candle log
// returns, fed with each replay step's candle window. Updates are amortised O(1): samples
// leave the window by advancing `head`, and storage is reclaimed in bulk.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "signals/Candlestick.h"

namespace quillex::signals {

struct RollingVolatility {
    static constexpr double kWindowSeconds = 7'862'400;    // 91 days
    static constexpr double kSecondsPerYear = 31'557'600;  // 365.25 days
    static constexpr std::size_t kMinimumSamples = 20;
    static constexpr double kMinimumSpanDays = 5;
    static constexpr std::size_t kCompactionThreshold = 2048;

    std::vector<double> times;        // time of each sample, oldest first
    std::vector<double> squares;      // squared log return of each sample, parallel to `times`
    std::size_t head = 0;             // first live sample; earlier ones have left the window
    double sum = 0;                   // running total of squares from `head` on
    std::optional<double> lastTime;   // timestamp of the newest candle consumed
    std::optional<double> lastClose;  // close of the newest candle consumed

    // Consumes the candles newer than `lastTime` (all of them the first time), then drops
    // samples older than 91 days before the newest candle. A window ending before `lastTime`
    // means a replay started over: the record resets and consumes it from scratch.
    void update(std::span<const Candlestick> candles);

    // Annualized volatility, √(sum / years spanned); absent with fewer than 20 live samples,
    // a span under 5 days, or a result that is not positive and finite.
    std::optional<double> sigma() const;

    std::size_t liveCount() const { return squares.size() - head; }
};

}  // namespace quillex::signals
