/*
 * Holds the chart's inputs and paints them through a cache. The setters replace a value,
 * invalidate the cache and request a repaint; paintEvent then hands the cache a callback that runs
 * render, which lays out the current inputs and passes the result to paintCandlestickChart. A new
 * input that affects the picture has to follow the same pattern, or a stale picture may stay on
 * screen. The painting function works from the layout alone and draws back to front.
 */
#include "app/cards/CandlestickChartView.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/cards/ChartPainting.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::Theme;

CandlestickChartView::CandlestickChartView(QWidget* parent) : QWidget(parent) {
    // The rounded corners and the translucent backdrop let what lies behind show through, so the
    // widget must not promise Qt that it covers every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
}

// The setters do not compare with the old value, so even an identical list costs a fresh layout
// and paint.
void CandlestickChartView::setCandlesticks(std::vector<signals::Candlestick> candles) {
    candles_ = std::move(candles);
    cache_.invalidate();
    update();
}

void CandlestickChartView::setChartHeight(int height) {
    // Qt does not accept negative widget sizes, so a height below zero becomes 0.
    height_ = std::max(0, height);
    setFixedHeight(height_);
    cache_.invalidate();
    update();
}

void CandlestickChartView::setLevels(std::vector<engine::CardChartLevel> levels) {
    levels_ = std::move(levels);
    cache_.invalidate();
    update();
}

void CandlestickChartView::setMarkers(std::vector<CardChartMarker> markers) {
    markers_ = std::move(markers);
    cache_.invalidate();
    update();
}

void CandlestickChartView::setShowsVolume(bool shows) {
    showsVolume_ = shows;
    cache_.invalidate();
    update();
}

void CandlestickChartView::setShowsLastPrice(bool shows) {
    showsLastPrice_ = shows;
    cache_.invalidate();
    update();
}

void CandlestickChartView::setCornerRadius(double radius) {
    // The layout does not depend on the radius, but the backdrop and the clip do, so the cached
    // picture is still out of date.
    cornerRadius_ = radius;
    cache_.invalidate();
    update();
}

QSize CandlestickChartView::sizeHint() const {
    return {380, height_};
}

void CandlestickChartView::render(QPainter& painter, QSizeF size) {
    // The input only views the member vectors, which outlive the call; layout_ keeps copies of
    // what it needs and is overwritten on each render.
    layoutCandlestickChart({candles_, levels_, markers_, showsVolume_, showsLastPrice_},
                           size.width(), size.height(), layout_);
    paintCandlestickChart(painter, layout_, cornerRadius_);
}

void CandlestickChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cache_.draw(painter, *this, [this](QPainter& p, QSizeF size) {
        // Set on the painter the callback receives, because render hints belong to a painter and
        // render sets none itself.
        p.setRenderHint(QPainter::Antialiasing);
        render(p, size);
    });
}

void CandlestickChartView::changeEvent(QEvent* event) {
    // The layout stores inks and the colours are resolved while painting, so a change of look
    // needs a repaint even when no input changed.
    cache_.invalidateOnLookChange(*event);
    QWidget::changeEvent(event);
}

void paintCandlestickChart(QPainter& painter, const CandlestickChartLayout& layout,
                           double cornerRadius) {
    // Without candles not even the backdrop is painted.
    if (layout.empty) return;
    const double width = layout.width;
    const QRectF frame(0, 0, width, layout.height);
    fillRoundedInBands(painter, frame, cornerRadius, Theme::withOpacity(Qt::black, 0.85));
    // Paired with the restore at the end, so the caller gets its painter back without the clip,
    // pens and brushes set here.
    painter.save();
    clipToRoundedRect(painter, frame, cornerRadius);

    painter.setPen(Qt::NoPen);
    for (const VolumeBarShape& bar : layout.volumes) {
        fillInBands(painter, bar.rect, Theme::withOpacity(inkColor(bar.ink), 0.3));
    }

    // A wick is a 1-pt vertical stroke with flat caps, filled as the rectangle it covers.
    const QColor wickColor = Theme::withOpacity(Theme::gray(), 0.8);
    // Wicks are finished before the first body, so a body lies over its own wick and no later wick
    // crosses a neighbour's body when slots are narrower than bodies.
    for (const CandleShape& candle : layout.candles) {
        if (!candle.wick) continue;
        const QLineF& wick = *candle.wick;
        // Taking the smaller y and the absolute height works whichever end comes first: x 5 from y
        // 20 to 50 fills 4.5 to 5.5, 30 tall.
        const double top = std::min(wick.y1(), wick.y2());
        fillInBands(painter, QRectF(wick.x1() - 0.5, top, 1, std::abs(wick.y2() - wick.y1())),
                    wickColor);
    }
    for (const CandleShape& candle : layout.candles) {
        // The layout makes real bodies at least 2 by 2, so a null rectangle means that the open or
        // close was not a number.
        if (!candle.body.isNull()) fillInBands(painter, candle.body, inkColor(candle.ink));
    }

    if (layout.lastPrice) {
        const LastPriceRow& row = *layout.lastPrice;
        painter.setPen(chartPen(Theme::withOpacity(Theme::yellow(), 0.75), 1, 2, 3));
        painter.drawLine(QLineF(0, row.y, width, row.y));
        // Drawn after its line so that it lies on top; it sits near the left edge, while level
        // tags are placed from the right.
        priceTag(painter, QString::fromUtf8(row.text.view()), Theme::yellow(),
                 QPointF(CandlestickChartLayout::kTagX, row.tagY));
    }

    for (const LevelRowShape& row : layout.levels) {
        const QColor color = inkColor(row.ink);
        painter.setPen(row.dash == LevelDash::dotted
                           ? chartPen(Theme::withOpacity(color, 0.75), 1, 1, 4)
                           : chartPen(Theme::withOpacity(color, 0.75), 1, 5, 3));
        painter.drawLine(QLineF(0, row.lineY, width, row.lineY));
        // Uses tagY rather than lineY, because several levels held at the same edge share a line
        // position but have stacked tags.
        priceTag(painter, QString::fromUtf8(row.tag.view()), color,
                 QPointF(width - CandlestickChartLayout::kLevelTagInset, row.tagY));
        if (row.arrow) paintTriangle(painter, *row.arrow, 9, row.arrowUp, Theme::cyan());
    }

    for (const MarkerShape& marker : layout.markers) {
        if (marker.kind == CardChartMarker::Kind::opened) {
            // Points up for long and short positions alike, unlike the entry arrow above, which
            // follows the position's direction.
            paintTriangle(painter, marker.centre, 8, true, Theme::cyan());
            continue;
        }
        // A marker that is neither opened nor closedWin is painted red.
        const QColor fill =
            marker.kind == CardChartMarker::Kind::closedWin ? Theme::green() : Theme::red();
        painter.setBrush(fill);
        painter.setPen(chartPen(Theme::withOpacity(Qt::white, 0.8), 1));
        painter.drawEllipse(marker.centre, 4, 4);
        // Keeps this fill from carrying over into whatever is painted next.
        painter.setBrush(Qt::NoBrush);
    }
    painter.restore();
}

}  // namespace quillex::app
