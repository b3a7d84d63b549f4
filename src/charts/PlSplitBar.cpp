#include "charts/PlSplitBar.h"

#include <QPainter>
#include <QPainterPath>

#include "widgets/Theme.h"

namespace quillex::charts {

PlSplitBar::PlSplitBar(PlSplit split, QWidget* parent) : QWidget(parent), split_(std::move(split)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::vector<PlSplitBarPiece> PlSplitBar::pieces() const {
    return plSplitBarWidths(split_.segments, split_.net, width());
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
