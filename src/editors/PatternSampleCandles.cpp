/*
 * Turns a pattern's up/down flags into example candles, and candles into drawable shapes.
 * PatternVisual supplies the flags, sampleCandles walks a price through them and
 * patternSampleCandles caches the result for both sides. candleStripGeometry doesn't depend on
 * that cache: it scales whatever candles it is given to the canvas.
 */
#include "editors/PatternSampleCandles.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>

#include "editors/PatternVisual.h"

namespace quillex::editors {

using signals::Candlestick;
using signals::Pattern;

std::vector<Candlestick> sampleCandles(const std::vector<bool>& flags, int trendCount,
                                       double startTime) {
    std::vector<Candlestick> candles;
    candles.reserve(flags.size());
    const bool reference = flags.empty() ? false : flags.front();
    double price = 40.0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const bool green = flags[i];
        // Within the first trendCount candles, one against the first candle's colour is kept
        // small. Red, green, red, green with a trendCount of 3 close at 38.55, 39.00, 37.55 and
        // 38.70: the first green gains 0.45, the last, past the trend, 1.15.
        const bool exception = static_cast<std::int64_t>(i) < trendCount && green != reference;
        const double open = price;
        double close;
        double wick;
        if (exception) {
            close = green ? open + 0.45 : open - 0.45;
            wick = 0.15;
        } else {
            close = green ? open + 1.15 : open - 1.45;
            wick = 0.35;
        }
        candles.push_back(Candlestick::make(open, std::max(open, close) + wick,
                                            std::min(open, close) - wick, close,
                                            startTime + 60.0 * static_cast<double>(i), 1.0));
        price = close;
    }
    return candles;
}

std::vector<Candlestick> sampleCandles(const std::vector<bool>& flags, int trendCount) {
    return sampleCandles(flags, trendCount,
                         static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

std::span<const Candlestick> patternSampleCandles(Pattern pattern, bool shortSide) {
    struct Samples {
        std::array<std::vector<Candlestick>, 2> sides;  // long, short
    };
    // Indexed by raw value: 5…21 and 101…106.
    static const std::vector<Samples> table = [] {
        // Leaves a slot for the highest raw value, 106; a larger one needs a longer table, since
        // the fill below indexes by raw value directly. Unused slots stay empty.
        std::vector<Samples> t(107);
        const double start = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        for (const auto* list : {&PatternVisual::pro(), &PatternVisual::traditional()}) {
            for (const PatternVisual& v : *list) {
                Samples& s = t[static_cast<std::size_t>(signals::rawValue(v.pattern))];
                s.sides[0] = sampleCandles(v.longFlags(), v.trendCount, start);
                s.sides[1] = sampleCandles(v.shortFlags(), v.trendCount, start);
            }
        }
        return t;
    }();
    // A negative raw value wraps to a huge size_t and so also gets the empty span. The spans stay
    // valid because table is static and unchanged once built.
    const auto raw = static_cast<std::size_t>(signals::rawValue(pattern));
    if (raw >= table.size()) return {};
    return table[raw].sides[shortSide ? 1 : 0];
}

std::vector<CandleGlyph> candleStripGeometry(std::span<const Candlestick> candles, double width,
                                             double height) {
    std::vector<CandleGlyph> glyphs;
    if (candles.empty()) return glyphs;
    glyphs.reserve(candles.size());
    double lo = candles.front().low;
    double hi = candles.front().high;
    for (const Candlestick& c : candles) {
        lo = std::min(lo, c.low);
        hi = std::max(hi, c.high);
    }
    // The floor avoids a division by zero when the candles all sit at one price.
    const double range = std::max(0.001, hi - lo);
    const double step = width / static_cast<double>(candles.size());
    // At a width of 200, 4 candles get a step of 50, bodies 31 wide and centres at 25, 75, 125 and
    // 175.
    const double bodyWidth = std::max(2.0, step * 0.62);
    const double half = bodyWidth / 2;
    // Widget y grows downward, so hi maps to 0 and lo to height.
    auto y = [&](double v) { return (1 - (v - lo) / range) * height; };
    for (std::size_t i = 0; i < candles.size(); ++i) {
        const Candlestick& c = candles[i];
        const double x = (static_cast<double>(i) + 0.5) * step;
        const CandleTone tone = c.close > c.open   ? CandleTone::green
                                : c.close < c.open ? CandleTone::red
                                                   : CandleTone::blue;
        const double top = std::min(y(c.open), y(c.close));
        // Equal open and close would leave a body of no height; 2 keeps it visible.
        const double bodyHeight = std::max(2.0, std::fabs(y(c.close) - y(c.open)));
        glyphs.push_back({QLineF(x, y(c.high), x, y(c.low)),
                          QRectF(x - half, top, bodyWidth, bodyHeight), tone});
    }
    return glyphs;
}

}  // namespace quillex::editors
