/*
 * Turns candles, levels and markers into coordinates, inks and tag texts. layoutCandlestickChart
 * first fixes one price range through priceDomain, and that range then drives the y of candles,
 * last price, levels and markers, so they agree on where a price lies. Y grows downwards, with the
 * price band on top and the volume band beneath it. Levels beyond the band are pulled to its edge
 * and levelLabelPositions stacks their tags, while candleIndex turns times into columns. Values
 * that are not finite are dropped shape by shape.
 */
#include "app/cards/CandlestickChartLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quillex::app {

using engine::CardChartLevel;
using signals::Candlestick;

namespace {

constexpr double kMinimumRange = 0.0001;
constexpr double kAdmission = 0.6;
constexpr double kPad = 0.04;
constexpr double kVolumeShare = 0.16;
constexpr double kLevelMargin = 6;
constexpr double kTagStackStep = 14;
constexpr double kLastTagMargin = 8;
constexpr double kOffBandTolerance = 0.5;
constexpr double kMinimumAllowance = 60;

void append(TagText& text, std::string_view part) {
    // A part that does not fit is cut to the room left, so length never passes the end of the 48
    // bytes.
    const std::size_t n = std::min(part.size(), text.bytes.size() - text.length);
    std::memcpy(text.bytes.data() + text.length, part.data(), n);
    text.length += n;
}

// "%.2f" without the locale.
void appendPrice(TagText& text, double price) {
    char* begin = text.bytes.data() + text.length;
    char* end = text.bytes.data() + text.bytes.size();
    const auto result = std::to_chars(begin, end, price, std::chars_format::fixed, 2);
    // On failure length stays as it was, so a price too long for the remaining room is left out
    // whole rather than cut.
    if (result.ec == std::errc())
        text.length = static_cast<std::size_t>(result.ptr - text.bytes.data());
}

// Stable and allocation-free (std::stable_sort takes a buffer); a chart has a handful of levels.
template <typename Before>
void insertionSort(std::vector<std::size_t>& items, Before before) {
    // The order must be strict: equal items then never pass each other, and levels at the same
    // price keep their input order in the stack.
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t item = items[i];
        std::size_t j = i;
        while (j > 0 && before(item, items[j - 1])) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

ChartInk levelInk(CardChartLevel::Kind kind) {
    switch (kind) {
        case CardChartLevel::Kind::entry:
            return ChartInk::cyan;
        case CardChartLevel::Kind::takeProfit:
            return ChartInk::green;
        case CardChartLevel::Kind::stopLoss:
            return ChartInk::red;
    }
    return ChartInk::cyan;
}

}  // namespace

PriceDomain priceDomain(std::span<const Candlestick> candles,
                        std::span<const CardChartLevel> levels) {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const Candlestick& c : candles) {
        if (std::isfinite(c.low)) lo = std::min(lo, c.low);
        if (std::isfinite(c.high)) hi = std::max(hi, c.high);
    }
    // An infinity left over from the start values means that no candle had a finite low, or none a
    // finite high. One missing side takes the other's value, which gives a range of zero width
    // that the caller has to widen before dividing by it.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        // No drawable extremes: fall back to the empty list's range on the missing side.
        if (!std::isfinite(lo) && !std::isfinite(hi)) return {};
        if (!std::isfinite(lo)) lo = hi;
        if (!std::isfinite(hi)) hi = lo;
    }
    if (levels.empty()) return {lo, hi};
    // The reach is fixed from the candles alone, before a level widens the range. Candles from 100
    // to 110 give 6, so a level at 115 is admitted and one at 117 is not.
    const double admission = kAdmission * std::max(kMinimumRange, hi - lo);
    for (const CardChartLevel& level : levels) {
        if (!std::isfinite(level.price)) continue;
        // lo and hi already include the levels admitted earlier in the list, so the outcome
        // depends on their order: after 115 is admitted the limit is 121.
        if (level.price >= lo - admission && level.price <= hi + admission) {
            lo = std::min(lo, level.price);
            hi = std::max(hi, level.price);
        }
    }
    // The padding keeps a level that became the new extreme off the band's edge. With 100 to 115
    // it is 0.6 a side, giving 99.4 to 115.6. It applies even when no level was admitted.
    const double pad = kPad * (hi - lo);
    return {lo - pad, hi + pad};
}

// Expects timestamps in ascending order, since only the first and last candles are tested against
// the window.
std::optional<std::size_t> candleIndex(double time, std::span<const Candlestick> candles) {
    if (candles.empty()) return std::nullopt;
    if (time < candles.front().timestamp) return std::nullopt;
    const std::size_t n = candles.size();
    // The last bar is taken to last as long as the gap before it, but at least 60. With bars at 0,
    // 300 and 600, a time of 900 still falls on index 2 and 901 on none.
    const double allowance =
        n == 1 ? kMinimumAllowance
               : std::max(kMinimumAllowance, candles[n - 1].timestamp - candles[n - 2].timestamp);
    if (time > candles.back().timestamp + allowance) return std::nullopt;
    // Searching from the end finds the newest match first, and the last of several candles with
    // the same timestamp.
    for (std::size_t i = n; i-- > 0;) {
        if (candles[i].timestamp <= time) return i;
    }
    return std::nullopt;
}

std::string_view rawValue(CardChartLevel::Kind kind) {
    switch (kind) {
        case CardChartLevel::Kind::entry:
            return "entry";
        case CardChartLevel::Kind::takeProfit:
            return "takeProfit";
        case CardChartLevel::Kind::stopLoss:
            return "stopLoss";
    }
    return "entry";
}

std::string_view levelAbbreviation(CardChartLevel::Kind kind) {
    switch (kind) {
        case CardChartLevel::Kind::entry:
            return "IN";
        case CardChartLevel::Kind::takeProfit:
            return "TP";
        case CardChartLevel::Kind::stopLoss:
            return "SL";
    }
    return "IN";
}

std::string levelId(const CardChartLevel& level) {
    std::string id = level.positionKey;
    id += '-';
    id += rawValue(level.kind);
    return id;
}

void levelLabelPositions(std::span<const CardChartLevel> levels, double priceBand, double lo,
                         double range, std::vector<std::optional<double>>& out,
                         std::vector<std::size_t>& scratch) {
    // Clears the previous pass's values from the reused vector; an entry left without a value
    // tells the caller to put the tag on the level's line.
    out.assign(levels.size(), std::nullopt);
    // Has to match the y mapping in layoutCandlestickChart, so lo and range must be the ones used
    // there, and range must not be zero.
    auto rawY = [&](const CardChartLevel& level) {
        return (1 - (level.price - lo) / range) * priceBand;
    };
    // Top stack: above the band, highest price nearest the margin.
    scratch.clear();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (rawY(levels[i]) < kLevelMargin) scratch.push_back(i);
    }
    insertionSort(scratch,
                  [&](std::size_t a, std::size_t b) { return levels[a].price > levels[b].price; });
    for (std::size_t i = 0; i < scratch.size(); ++i) {
        // Two levels above the band get 6 and 20, the higher price first, so the tags read in
        // price order from the top.
        out[scratch[i]] = kLevelMargin + kTagStackStep * static_cast<double>(i);
    }
    // Bottom stack: below the band, lowest price nearest the margin.
    scratch.clear();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (rawY(levels[i]) > priceBand - kLevelMargin) scratch.push_back(i);
    }
    insertionSort(scratch,
                  [&](std::size_t a, std::size_t b) { return levels[a].price < levels[b].price; });
    for (std::size_t i = 0; i < scratch.size(); ++i) {
        // Mirrors the top stack: in a band 200 high, two levels below it get 194 and 180, the
        // lower price at the bottom.
        out[scratch[i]] = priceBand - kLevelMargin - kTagStackStep * static_cast<double>(i);
    }
}

void layoutCandlestickChart(const CandlestickChartInput& input, double width, double height,
                            CandlestickChartLayout& out) {
    out.width = width;
    out.height = height;
    out.volumes.clear();
    out.candles.clear();
    out.lastPrice.reset();
    out.levels.clear();
    out.markers.clear();
    const auto candles = input.candles;
    out.empty = candles.empty();
    // The band and slot sizes keep their old values here, so a reader must check empty before
    // using them.
    if (out.empty) return;

    const double volumeBand = input.showsVolume ? kVolumeShare * height : 0;
    const double band = height - volumeBand;
    // Two spare slots stay free at the right. With 40 candles in a width of 420 a slot is 10, the
    // first centre is at 5 and the last at 395.
    const double slot = width / static_cast<double>(candles.size() + 2);
    out.priceBand = band;
    out.slotWidth = slot;
    const PriceDomain domain = priceDomain(candles, input.levels);
    // Flat candles give a domain of zero width; the floor keeps the y mapping from dividing by
    // zero.
    const double range = std::max(kMinimumRange, domain.hi - domain.lo);
    auto x = [slot](std::size_t i) { return static_cast<double>(i) * slot + slot / 2; };
    auto y = [&](double price) { return (1 - (price - domain.lo) / range) * band; };
    const double barWidth = std::max(1.0, 0.75 * slot);

    if (input.showsVolume) {
        // Starting at 1 avoids a division by zero when no candle has volume.
        double maxVolume = 1;
        for (const Candlestick& c : candles) {
            if (std::isfinite(c.volume)) maxVolume = std::max(maxVolume, c.volume);
        }
        for (std::size_t i = 0; i < candles.size(); ++i) {
            const Candlestick& c = candles[i];
            if (!std::isfinite(c.volume)) continue;
            // The tallest bar fills 95 % of the volume band, and even a zero volume keeps a bar 1
            // high.
            const double barHeight = std::max(1.0, volumeBand * (c.volume / maxVolume) * 0.95);
            out.volumes.push_back(
                {QRectF(x(i) - barWidth / 2, height - barHeight, barWidth, barHeight),
                 c.close > c.open ? ChartInk::green : ChartInk::red});
        }
    }

    for (std::size_t i = 0; i < candles.size(); ++i) {
        const Candlestick& c = candles[i];
        CandleShape shape;
        // An open or close that is not a number fails both comparisons and ends up red, which then
        // matters only to the body, as the wick has its own colour.
        shape.ink = c.close == c.open  ? ChartInk::blue
                    : c.close > c.open ? ChartInk::green
                                       : ChartInk::red;
        if (std::isfinite(c.high) && std::isfinite(c.low)) {
            shape.wick = QLineF(x(i), y(c.high), x(i), y(c.low));
        }
        if (std::isfinite(c.open) && std::isfinite(c.close)) {
            const double yOpen = y(c.open);
            const double yClose = y(c.close);
            // The minimum of 2 is spread around the centre, so a candle with equal open and close
            // still shows a body at its price.
            const double bodyHeight = std::max(2.0, std::abs(yClose - yOpen));
            const double centre = (yOpen + yClose) / 2;
            const double bodyWidth = std::max(2.0, 0.75 * slot);
            shape.body =
                QRectF(x(i) - bodyWidth / 2, centre - bodyHeight / 2, bodyWidth, bodyHeight);
        } else if (!shape.wick) {
            // A candle with neither wick nor body adds no shape, so positions in out.candles need
            // not match those in the input.
            continue;
        }
        out.candles.push_back(shape);
    }

    if (input.showsLastPrice && std::isfinite(candles.back().close)) {
        LastPriceRow row;
        row.y = y(candles.back().close);
        // Only the tag is held 8 inside the band; the line stays at the true price.
        row.tagY = std::min(band - kLastTagMargin, std::max(kLastTagMargin, row.y));
        appendPrice(row.text, candles.back().close);
        out.lastPrice = row;
    }

    levelLabelPositions(input.levels, band, domain.lo, range, out.stackedTagY, out.stackOrder);
    for (std::size_t i = 0; i < input.levels.size(); ++i) {
        const CardChartLevel& level = input.levels[i];
        if (!std::isfinite(level.price)) continue;
        LevelRowShape row;
        const double raw = y(level.price);
        row.lineY = std::min(band - kLevelMargin, std::max(kLevelMargin, raw));
        // A raw y of 5.8 moves to 6, within the tolerance, and stays dashed. A raw y of -20 also
        // moves to 6 but counts as off the band, so it is dotted and its tag gets an arrow towards
        // the real price.
        const bool offBand = std::abs(raw - row.lineY) > kOffBandTolerance;
        row.dash = offBand ? LevelDash::dotted : LevelDash::dashed;
        row.ink = levelInk(level.kind);
        if (offBand) append(row.tag, row.lineY > raw ? "\u2191 " : "\u2193 ");
        append(row.tag, levelAbbreviation(level.kind));
        append(row.tag, " ");
        appendPrice(row.tag, level.price);
        // stackedTagY is indexed by input position, which the skipped levels above do not shift.
        row.tagY = out.stackedTagY[i].value_or(row.lineY);
        if (level.kind == CardChartLevel::Kind::entry && level.entryTime) {
            if (const auto k = candleIndex(*level.entryTime, candles)) {
                row.arrow = QPointF(x(*k), row.lineY);
                row.arrowUp = level.isLong;
            }
        }
        out.levels.push_back(row);
    }

    for (const CardChartMarker& marker : input.markers) {
        const auto k = candleIndex(marker.time, candles);
        if (!k) continue;
        const Candlestick& c = candles[*k];
        double centreY = 0;
        if (marker.kind == CardChartMarker::Kind::opened) {
            if (!std::isfinite(c.low)) continue;
            // Sits 8 below the low, but no lower than 4 above the band's bottom, which keeps the
            // centre out of the volume bars.
            centreY = std::min(band - 4, y(c.low) + 8);
        } else {
            if (!std::isfinite(c.high)) continue;
            // A high at y 10 would put the centre at 2; the floor of 4 leaves room for the
            // circle's radius of 4.
            centreY = std::max(4.0, y(c.high) - 8);
        }
        out.markers.push_back({QPointF(x(*k), centreY), marker.kind});
    }
}

}  // namespace quillex::app
