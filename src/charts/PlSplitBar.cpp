/*
 * Paints the split as rounded pieces from left to right. pieces() works out the widths from the
 * widget's current width at each paint, so a resize leaves no stale layout behind, and paintEvent
 * only advances x over the result.
 */
#include "charts/PlSplitBar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "widgets/Theme.h"

namespace quillex::charts {

PlSplitBar::PlSplitBar(PlSplit split, QWidget* parent) : QWidget(parent), split_(std::move(split)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::vector<PlSplitBarPiece> PlSplitBar::pieces() const {
    // The gaps come off the width first, so the last piece ends at the bar's edge.
    int shown = 0;
    for (const PlSplitSegment& segment : split_.segments) shown += segment.value > 0 ? 1 : 0;
    // Three positive segments have two gaps, so a 200 px bar shares out 196 px. A bar narrower
    // than its gaps shares out 0, not a negative width.
    const qreal gaps = kPieceSpacing * std::max(0, shown - 1);
    return plSplitBarWidths(split_.segments, split_.net, std::max<qreal>(0, width() - gaps));
}

void PlSplitBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    qreal x = 0;
    for (const PlSplitBarPiece& piece : pieces()) {
        const QColor tint = split_.segments[piece.segment].tint;
        painter.setBrush(widgets::Theme::withOpacity(tint, kFillOpacity));
        painter.drawRoundedRect(QRectF(x, 0, piece.width, kHeight), kCornerRadius, kCornerRadius);
        x += piece.width + kPieceSpacing;
    }
}

}  // namespace quillex::charts
