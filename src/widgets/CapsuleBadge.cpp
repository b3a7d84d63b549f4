#include "widgets/CapsuleBadge.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quillex::widgets {

CapsuleBadge::CapsuleBadge(const QString& text, const CapsuleBadgeStyle& style, QWidget* parent)
    : QWidget(parent), style_(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    text_.setTextFormat(Qt::PlainText);
    text_.setText(text);
    setAccessibleName(text);
    relayoutText();
}

void CapsuleBadge::setText(const QString& text) {
    if (text == text_.text()) return;
    text_.setText(text);
    setAccessibleName(text);
    relayoutText();
}

void CapsuleBadge::setStyle(const CapsuleBadgeStyle& style) {
    style_ = style;
    relayoutText();
}

void CapsuleBadge::relayoutText() {
    font_ = roleFont(style_.role, style_.weight);
    const QFontMetrics metrics(font_);
    textSize_ = QSize(metrics.horizontalAdvance(text_.text()), metrics.height());
    text_.prepare(QTransform(), font_);
    updateGeometry();
    update();
}

QRect CapsuleBadge::textRect() const {
    return {style_.horizontalPadding, style_.verticalPadding, textSize_.width(),
            textSize_.height()};
}

QSize CapsuleBadge::sizeHint() const {
    return textSize_ + QSize(2 * style_.horizontalPadding, 2 * style_.verticalPadding);
}

QSize CapsuleBadge::minimumSizeHint() const {
    return sizeHint();
}

void CapsuleBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    const qreal radius = area.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    painter.fillPath(shape, style_.fill);
    painter.setFont(font_);
    painter.setPen(style_.textColor);
    painter.drawStaticText(textRect().topLeft(), text_);
}

void CapsuleBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange) relayoutText();
    QWidget::changeEvent(event);
}

}  // namespace quillex::widgets
