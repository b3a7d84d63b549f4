/*
 * Paints bars one by one when a per-bar colour, rounding or gradient is set, and otherwise leaves
 * the work to QCPBars. The setters only store their values, so a change shows at the next replot.
 */
#include "charts/StyledBars.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace quillex::charts {

StyledBars::StyledBars(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPBars(keyAxis, valueAxis) {}

void StyledBars::setBarColors(std::vector<QColor> colors) {
    colors_ = std::move(colors);
}

void StyledBars::setCornerRadius(qreal radius) {
    // A negative radius becomes 0, which draw takes as square corners.
    radius_ = std::max<qreal>(0, radius);
}

void StyledBars::setFill(BarFill fill) {
    fill_ = fill;
}

QColor StyledBars::colorAt(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < colors_.size()) {
        return colors_[static_cast<std::size_t>(index)];
    }
    return brush().color();
}

QColor StyledBars::gradientTop(const QColor& color) {
    // A gentle lift towards white, as a standard colour gradient reads.
    QColor top = color.lighter(135);
    // The tint takes the bar's own alpha, so a translucent bar is equally see-through from top to
    // bottom.
    top.setAlphaF(color.alphaF());
    return top;
}

void StyledBars::draw(QCPPainter* painter) {
    if (colors_.empty() && radius_ <= 0 && fill_ == BarFill::flat) {
        QCPBars::draw(painter);
        return;
    }
    if (!mKeyAxis || !mValueAxis || mDataContainer->isEmpty()) return;
    QCPBarsDataContainer::const_iterator visibleBegin;
    QCPBarsDataContainer::const_iterator visibleEnd;
    getVisibleDataBounds(visibleBegin, visibleEnd);
    if (visibleBegin == visibleEnd) return;

    applyDefaultAntialiasingHint(painter);
    painter->setPen(Qt::NoPen);
    const auto first = mDataContainer->constBegin();
    for (auto it = visibleBegin; it != visibleEnd; ++it) {
        if (!std::isfinite(it->value) || it->value == 0) continue;  // nothing to see
        // Bars below zero can come back with a negative height; normalizing lets the size test and
        // the top-to-bottom gradient work for them too.
        const QRectF rect = getBarRect(it->key, it->value).normalized();
        if (rect.width() <= 0 || rect.height() <= 0) continue;
        // The index counts from the first bar of all data, not the first visible one, so bars keep
        // their colours when the range is scrolled.
        const QColor color = colorAt(static_cast<int>(it - first));
        if (fill_ == BarFill::gradient) {
            QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
            gradient.setColorAt(0, gradientTop(color));
            gradient.setColorAt(1, color);
            painter->setBrush(gradient);
        } else {
            painter->setBrush(color);
        }
        // Half the shorter side is the limit: a bar 6 wide and 40 high with radius 5 is drawn with
        // 3.
        const qreal radius = std::min({radius_, rect.width() / 2, rect.height() / 2});
        if (radius > 0) {
            painter->drawRoundedRect(rect, radius, radius);
        } else {
            painter->drawRect(rect);
        }
    }
}

}  // namespace quillex::charts
