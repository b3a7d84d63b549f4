#include "app/cards/ChartPainting.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>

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
    return Theme::gray();
}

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

void priceTag(QPainter& painter, const QString& text, const QColor& color, QPointF centre) {
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(9);
        f.setBold(true);
        return f;
    }();
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const QSizeF size(textSize.width() + 8, textSize.height() + 2);
    const QRectF box(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                     size.height());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(color, 0.9));
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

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
