#include "app/cards/IndicatorSeries.h"

#include <algorithm>

#include "signals/IndicatorSnapshot.h"
#include "signals/RsiSeries.h"
#include "signals/StochasticSeries.h"

namespace quillex::app {

using signals::Candlestick;

void indicatorSeries(std::span<const Candlestick> allCandles, std::size_t displayCount,
                     IndicatorSeries& out) {
    const std::size_t shown = std::min(displayCount, allCandles.size());
    out.rsi.assign(shown, std::nullopt);
    out.percentK.assign(shown, std::nullopt);
    out.percentD.assign(shown, std::nullopt);
    if (shown == 0) return;
    const std::size_t offset = allCandles.size() - shown;

    out.closes.resize(allCandles.size());
    for (std::size_t i = 0; i < allCandles.size(); ++i) out.closes[i] = allCandles[i].close;
    const std::span<const double> closes(out.closes);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::size_t f = offset + i;
        const std::size_t first = f + 1 > kStripRsiWindow ? f + 1 - kStripRsiWindow : 0;
        out.rsi[i] = signals::lastRsiValue(kStripRsiPeriod, closes.subspan(first, f + 1 - first));
    }

    // The series' point at a candle depends only on the candles up to it, so the point of the
    // last candle carrying a timestamp is lastStochasticValue over the list cut there (bit for
    // bit the series' value, without building the whole series). Candles are time-ordered, so
    // equal timestamps are neighbours and one forward walk finds that candle for every shown one.
    std::size_t last = offset;
    for (std::size_t i = 0; i < shown; ++i) {
        const std::size_t f = offset + i;
        if (last < f) last = f;
        while (last + 1 < allCandles.size() &&
               allCandles[last + 1].timestamp == allCandles[f].timestamp) {
            ++last;
        }
        if (allCandles[last].timestamp != allCandles[f].timestamp) continue;  // NaN timestamp
        const auto value =
            signals::lastStochasticValue(allCandles.first(last + 1), signals::kStochasticPeriod,
                                         signals::kStochasticSmoothK, signals::kStochasticSmoothD);
        if (value) {
            out.percentK[i] = value->percentK;
            out.percentD[i] = value->percentD;
        }
    }
}

}  // namespace quillex::app
