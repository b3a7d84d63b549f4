/*
 * Paints an antialiased disc in the stored colour across a square widget whose size the
 * constructor fixes, so a layout cannot stretch it into an ellipse.
 */
#include "charts/LegendDot.h"

#include <QPainter>

namespace quillex::charts {

LegendDot::LegendDot(const QColor& color, int diameter, QWidget* parent)
    : QWidget(parent), color_(color) {
    setFixedSize(diameter, diameter);
}

void LegendDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace quillex::charts
