#pragma once
// Everything a card's candle chart draws, computed from its input and the offered size into a
// display list the view only paints. The list is reused between passes, so a redraw allocates
// nothing once its vectors have grown.
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cards/CardChartMarker.h"
#include "engine/CardChartLevel.h"
#include "signals/Candlestick.h"

namespace quillex::app {

// The named colours of the chart; the view resolves them through the theme.
enum class ChartInk { green, red, blue, gray, yellow, cyan };
enum class LevelDash { dashed, dotted };

struct PriceDomain {
    double lo = 0;
    double hi = 1;
};

// Short drawn texts ("↑ TP 187.25") kept without a heap allocation; UTF-8.
struct TagText {
    std::array<char, 48> bytes{};
    std::size_t length = 0;
    std::string_view view() const { return {bytes.data(), length}; }
};

struct VolumeBarShape {
    QRectF rect;
    ChartInk ink = ChartInk::red;
};

struct CandleShape {
    std::optional<QLineF> wick;  // none when the high or low is not a number
    QRectF body;
    ChartInk ink = ChartInk::red;
};

struct LastPriceRow {
    double y = 0;
    double tagY = 0;
    TagText text;
};

struct LevelRowShape {
    double lineY = 0;
    LevelDash dash = LevelDash::dashed;
    ChartInk ink = ChartInk::cyan;
    TagText tag;
    double tagY = 0;
    std::optional<QPointF> arrow;  // entry levels whose opening lies in the window
    bool arrowUp = true;           // long position
};

struct MarkerShape {
    QPointF centre;
    CardChartMarker::Kind kind = CardChartMarker::Kind::opened;
};

struct CandlestickChartInput {
    std::span<const signals::Candlestick> candles;
    std::span<const engine::CardChartLevel> levels;
    std::span<const CardChartMarker> markers;
    bool showsVolume = true;
    bool showsLastPrice = true;
};

struct CandlestickChartLayout {
    static constexpr double kTagX = 26;
    static constexpr double kLevelTagInset = 40;

    double width = 0;
    double height = 0;
    double priceBand = 0;  // P
    double slotWidth = 0;  // w
    bool empty = true;     // no candles: nothing is drawn
    std::vector<VolumeBarShape> volumes;
    std::vector<CandleShape> candles;
    std::optional<LastPriceRow> lastPrice;
    std::vector<LevelRowShape> levels;
    std::vector<MarkerShape> markers;
    // Scratch of the tag stacking, kept for reuse.
    std::vector<std::optional<double>> stackedTagY;
    std::vector<std::size_t> stackOrder;
};

// The price range the band shows: the candles' extremes, widened by the levels near enough
// to them and padded 4 % when there are levels.
PriceDomain priceDomain(std::span<const signals::Candlestick> candles,
                        std::span<const engine::CardChartLevel> levels);

// The candle a moment falls on: the newest at or before it, up to one bar after the last.
std::optional<std::size_t> candleIndex(double time, std::span<const signals::Candlestick> candles);

// A level's identity: its position key, "-", then the kind's raw value.
std::string levelId(const engine::CardChartLevel& level);
std::string_view rawValue(engine::CardChartLevel::Kind kind);
std::string_view levelAbbreviation(engine::CardChartLevel::Kind kind);

// Tag y of each level beyond the band's 6-pt margins (stacked 14 apart from the margin
// outwards in), by the level's position in `levels`; levels inside the band get none. The
// identities are distinct, so the position stands for the identity.
void levelLabelPositions(std::span<const engine::CardChartLevel> levels, double priceBand,
                         double lo, double range, std::vector<std::optional<double>>& out,
                         std::vector<std::size_t>& scratch);

void layoutCandlestickChart(const CandlestickChartInput& input, double width, double height,
                            CandlestickChartLayout& out);

}  // namespace quillex::app
