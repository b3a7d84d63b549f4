/*
 * Supplies pens, colours, labels and fills for charts, and keeps finished drawings as images.
 * Fills and image copies are split into short bands, and a rounded fill draws its ends itself and
 * leaves the body to the plain banded fill. PaintCache::prepare() decides whether the kept image
 * still fits; if not, the caller paints into the cleared one. Helpers that change pen, brush or
 * clip restore the painter, except clipToRoundedRect(), whose clip has to outlast the call.
 */
#include "app/cards/ChartPainting.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "widgets/Theme.h"

namespace quillex::app {

using widgets::Theme;

QColor inkColor(ChartInk ink) {
    switch (ink) {
        case ChartInk::green:
            return Theme::green();
        case ChartInk::red:
            return Theme::red();
        case ChartInk::blue:
            return Theme::blue();
        case ChartInk::gray:
            return Theme::gray();
        case ChartInk::yellow:
            return Theme::yellow();
        case ChartInk::cyan:
            return Theme::cyan();
    }
    // Reached only by a value outside the enumerators.
    return Theme::gray();
}

// A dashed pen needs a width above 0, since both lengths are divided by it: 4 on and 2 off at
// width 0.5 become 8 and 4.
QPen chartPen(const QColor& color, qreal width, qreal dashOn, qreal dashOff) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (dashOn > 0) {
        // Qt measures dash patterns in pen widths.
        pen.setDashPattern({dashOn / width, dashOff / width});
    }
    return pen;
}

void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color) {
    // An antialiased rectangle with fractional sides makes three spans a row; the engine goes
    // to its thread pool from 96 spans a call.
    constexpr double kBandRows = 30;
    const QTransform& device = painter.deviceTransform();
    const double scale = device.m22();
    // The band arithmetic assumes that device y is y * scale + dy with a positive scale. Rotation,
    // shear, mirroring or an empty rectangle takes the plain fill instead.
    if (device.type() > QTransform::TxScale || !(scale > 0) || !rect.isValid()) {
        painter.fillRect(rect, color);
        return;
    }
    // Band edges fall on whole device rows, so antialiasing leaves no seam between bands.
    const double top = rect.top();
    // With scale 2, no offset and a rectangle from 10.2 to 60, the first edge rounds to device row
    // 20, so the bands end at 25, 40, 55 and 60. Only the outer edges can be fractional.
    double edge = top;
    while (edge < rect.bottom()) {
        const double deviceEdge = std::floor((edge * scale + device.dy()) + 0.5);
        double next = (deviceEdge + kBandRows - device.dy()) / scale;
        // If rounding yields no progress, the rest is filled in one go, so the loop ends.
        if (next <= edge) next = rect.bottom();
        next = std::min(next, rect.bottom());
        painter.fillRect(QRectF(rect.left(), edge, rect.width(), next - edge), color);
        edge = next;
    }
}

void fillRoundedInBands(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    // A rectangle no taller than two radii has no straight body to split off, so it is filled as
    // one path.
    if (!(radius > 0) || rect.height() <= 2 * radius) {
        if (radius > 0) {
            QPainterPath shape;
            shape.addRoundedRect(rect, radius, radius);
            painter.fillPath(shape, color);
        } else {
            fillInBands(painter, rect, color);
        }
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // One row more than the rounded-up radius, so the body starts clear of the curve: a radius of
    // 4.5 gives ends of 6.
    const double end = std::ceil(radius) + 1;
    for (const QRectF& part : {QRectF(rect.left(), rect.top(), rect.width(), end),
                               QRectF(rect.left(), rect.bottom() - end, rect.width(), end)}) {
        painter.save();
        // Each end fills the full shape under its own clip, so the curves come from one path;
        // restoring drops the clip before the next part.
        painter.setClipRect(part, Qt::IntersectClip);
        painter.fillPath(shape, color);
        painter.restore();
    }
    fillInBands(painter, rect.adjusted(0, end, 0, -end), color);
}

void clipToRoundedRect(QPainter& painter, const QRectF& rect, double radius) {
    if (!(radius > 0)) return;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // Intersecting keeps a clip that is already set. The caller has to save and restore the
    // painter to get rid of this one.
    painter.setClipPath(shape, Qt::IntersectClip);
}

void drawImageInBands(QPainter& painter, const QImage& image) {
    constexpr int kBandRows = 30;
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    for (int row = 0; row < image.height(); row += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - row);
        // The target is in logical units and the source in image pixels: at ratio 2 the band from
        // row 30 lands at y 15 and is 15 high. An image of 70 rows gives bands of 30, 30 and 10.
        painter.drawImage(QRectF(0, row / ratio, image.width() / ratio, rows / ratio), image,
                          QRectF(0, row, image.width(), rows));
    }
}

void PaintCache::invalidateOnLookChange(const QEvent& event) {
    if (event.type() == QEvent::PaletteChange || event.type() == QEvent::FontChange ||
        event.type() == QEvent::StyleChange)
        invalidate();
}

// Does not set valid_ itself; draw() does so after painting.
bool PaintCache::prepare(const QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    // Rounded to whole pixels, so a width of 101 at ratio 1.5 gives an image 152 pixels wide.
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (valid_ && image_.size() == pixels && image_.devicePixelRatio() == ratio) return false;
    // An image of the right size is reused, so mere invalidation costs no allocation.
    if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    // Cleared by hand: QImage::fill hands large images to the global thread pool.
    if (!image_.isNull()) std::memset(image_.bits(), 0, std::size_t(image_.sizeInBytes()));
    return true;
}

namespace {

const QFont& tagFont() {
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(9);
        f.setBold(true);
        return f;
    }();
    return font;
}

}  // namespace

// The text alone is the key, so one cache must serve a single font. The reference holds only until
// the next call, which may clear or rehash the table.
const QStaticText& StaticTextCache::text(const QString& text, const QFont& font) {
    auto it = entries_.constFind(text);
    if (it != entries_.constEnd()) return *it;
    // Tag texts follow the prices, so old ones are dropped rather than kept forever.
    if (entries_.size() >= kCapacity) entries_.clear();
    QStaticText prepared(text);
    // Without this, text that looks like markup would be laid out as rich text.
    prepared.setTextFormat(Qt::PlainText);
    prepared.prepare(QTransform(), font);
    return *entries_.insert(text, std::move(prepared));
}

void priceTag(QPainter& painter, const QString& text, const QColor& color, QPointF centre) {
    // Laid-out texts are kept per thread: shaping a tag costs more than drawing it.
    thread_local StaticTextCache cache;
    // The height comes from the font and not from the text, so all tags are equally tall.
    static const double textHeight = QFontMetricsF(tagFont()).height();
    const QStaticText& prepared = cache.text(text, tagFont());
    const QSizeF textSize(prepared.size().width(), textHeight);
    const QSizeF size(textSize.width() + 8, textSize.height() + 2);
    const QRectF box(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                     size.height());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(color, 0.9));
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(tagFont());
    painter.setPen(Qt::black);
    // Static text is placed by its top left corner, not its baseline, so half of the added 8 and 2
    // is the offset.
    painter.drawStaticText(QPointF(box.left() + 4, box.top() + 1), prepared);
    painter.restore();
}

// The centre is that of the bounding box, and y grows downwards: size 8 at (10, 10) pointing up
// has its tip at (10, 6) and its base at y 14.
void paintTriangle(QPainter& painter, QPointF centre, qreal size, bool up, const QColor& color) {
    const qreal half = size / 2;
    QPainterPath path;
    if (up) {
        path.moveTo(centre.x(), centre.y() - half);
        path.lineTo(centre.x() + half, centre.y() + half);
        path.lineTo(centre.x() - half, centre.y() + half);
    } else {
        path.moveTo(centre.x(), centre.y() + half);
        path.lineTo(centre.x() + half, centre.y() - half);
        path.lineTo(centre.x() - half, centre.y() - half);
    }
    path.closeSubpath();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, color);
    painter.restore();
}

}  // namespace quillex::app
