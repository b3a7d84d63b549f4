#pragma once
// Drawing helpers shared by the card's candle chart and indicator strip.
#include <QColor>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include "app/cards/CandlestickChartLayout.h"

namespace quillex::app {

QColor inkColor(ChartInk ink);

// A solid or dashed pen with flat caps and mitred joins (mitre limit 10), as every chart
// stroke uses.
QPen chartPen(const QColor& color, qreal width, qreal dashOn = 0, qreal dashOff = 0);

// Fills `rect` as fillRect does, in bands of at most 30 device rows. The raster engine hands a
// blend of a hundred spans or more to Qt's global thread pool and waits for it; for shapes this
// small the hand-over costs far more than the blend, and much more when the pool is busy.
void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color);

// Fills `rect` with rounded corners of `radius`, antialiased: the rounded ends as a path, the
// body in bands as fillInBands does. A radius of 0 or less is fillInBands.
void fillRoundedInBands(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

// Clips later drawing to `rect` with rounded corners of `radius` (no clip for 0 or less). The
// background goes first through fillRoundedInBands, whose edge is antialiased; the clip only
// keeps the content off the corners.
void clipToRoundedRect(QPainter& painter, const QRectF& rect, double radius);

// Draws an image the size of the widget at its origin in bands of at most 30 device rows, for
// the same reason (a card's container and its folded overlay are painted once into an image).
void drawImageInBands(QPainter& painter, const QImage& image);

// A widget's drawing kept as an image until its input, size, pixel ratio or colours change, so
// that a scroll or an overlapping repaint only copies pixels. The owner invalidates it when its
// input changes.
class PaintCache {
public:
    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }
    // Forgets the image when the event changes the widget's look (palette, font or style); for
    // the widget's changeEvent.
    void invalidateOnLookChange(const QEvent& event);

    // Draws the kept image at the origin, painting it first through `paint(painter, size)` when
    // stale. The image starts transparent.
    template <class Paint>
    void draw(QPainter& painter, const QWidget& widget, Paint&& paint) {
        if (prepare(widget)) {
            QPainter imagePainter(&image_);
            paint(imagePainter, QSizeF(widget.size()));
            valid_ = true;
        }
        drawImageInBands(painter, image_);
    }

private:
    // True when the image must be painted again (then it is cleared and sized).
    bool prepare(const QWidget& widget);

    QImage image_;
    bool valid_ = false;
};

// Texts laid out once for one font and drawn many times; it forgets everything when full.
class StaticTextCache {
public:
    static constexpr qsizetype kCapacity = 256;
    const QStaticText& text(const QString& text, const QFont& font);

private:
    QHash<QString, QStaticText> entries_;
};

// A small price label centred on `centre`: the text in a 9-px bold fixed-pitch font, black,
// on the colour at 0.9 opacity in a rounded rectangle (radius 3), padded 4 by 1. It always
// takes the size of its text.
void priceTag(QPainter& painter, const QString& text, const QColor& color, QPointF centre);

// A filled triangle pointing up or down, about `size` pixels tall, centred on `centre`.
void paintTriangle(QPainter& painter, QPointF centre, qreal size, bool up, const QColor& color);

}  // namespace quillex::app
