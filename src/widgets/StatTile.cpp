#include "widgets/StatTile.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::widgets {

StatTile::StatTile(const QString& label, const QString& value, const QColor& color, QWidget* parent)
    : StatTile(label, value, color, StatTileStyle::tile, parent) {}

StatTile::StatTile(const QString& label, const QString& value, const QColor& color,
                   StatTileStyle style, QWidget* parent)
    : QWidget(parent), style_(style), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    label_.setTextFormat(Qt::PlainText);
    value_.setTextFormat(Qt::PlainText);
    label_.setText(label);
    value_.setText(value);
    updateFonts();
}

void StatTile::setLabel(const QString& label) {
    if (label == label_.text()) return;
    label_.setText(label);
    relayoutText();
}

void StatTile::setValue(const QString& value) {
    if (value == value_.text()) return;
    value_.setText(value);
    relayoutText();
}

void StatTile::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

int StatTile::horizontalPadding() const {
    switch (style_) {
        case StatTileStyle::tile:
            return kHorizontalPadding;
        case StatTileStyle::chip:
            return kChipHorizontalPadding;
        case StatTileStyle::cell:
            return 0;
    }
    return kHorizontalPadding;
}

int StatTile::verticalPadding() const {
    switch (style_) {
        case StatTileStyle::tile:
            return kVerticalPadding;
        case StatTileStyle::chip:
            return kChipVerticalPadding;
        case StatTileStyle::cell:
            return 0;
    }
    return kVerticalPadding;
}

QColor StatTile::fillColor() const {
    switch (style_) {
        case StatTileStyle::tile:
            return Theme::withOpacity(color_, kFillOpacity);
        case StatTileStyle::chip:
            return Theme::fill(palette(), kChipFillOpacity);
        case StatTileStyle::cell:
            return Qt::transparent;
    }
    return Qt::transparent;
}

void StatTile::updateFonts() {
    labelFont_ = roleFont(FontRole::caption2);
    const FontRole valueRole =
        style_ == StatTileStyle::tile ? FontRole::subheadline : FontRole::caption;
    valueFont_ = monospacedDigitFont(roleFont(valueRole, QFont::DemiBold));
    relayoutText();
}

void StatTile::relayoutText() {
    const QFontMetrics labelMetrics(labelFont_);
    const QFontMetrics valueMetrics(valueFont_);
    labelSize_ = QSize(labelMetrics.horizontalAdvance(label_.text()), labelMetrics.height());
    valueSize_ = QSize(valueMetrics.horizontalAdvance(value_.text()), valueMetrics.height());
    label_.prepare(QTransform(), labelFont_);
    value_.prepare(QTransform(), valueFont_);
    updateGeometry();
    update();
}

QRect StatTile::labelRect() const {
    return {horizontalPadding(), verticalPadding(), labelSize_.width(), labelSize_.height()};
}

QRect StatTile::valueRect() const {
    return {horizontalPadding(), verticalPadding() + labelSize_.height() + kSpacing,
            valueSize_.width(), valueSize_.height()};
}

QSize StatTile::sizeHint() const {
    return {std::max(labelSize_.width(), valueSize_.width()) + 2 * horizontalPadding(),
            labelSize_.height() + kSpacing + valueSize_.height() + 2 * verticalPadding()};
}

QSize StatTile::minimumSizeHint() const {
    return sizeHint();
}

void StatTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (style_ != StatTileStyle::cell) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, fillColor());
    }
    painter.setFont(labelFont_);
    painter.setPen(Theme::secondary(palette()));
    painter.drawStaticText(labelRect().topLeft(), label_);
    painter.setFont(valueFont_);
    painter.setPen(color_);
    painter.drawStaticText(valueRect().topLeft(), value_);
}

void StatTile::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange) updateFonts();
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quillex::widgets
