#include "widgets/CapsuleBadge.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "widgets/Theme.h"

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
    painter.fillPath(shape, paintedFill());
    painter.setFont(font_);
    painter.setPen(paintedTextColor());
    painter.drawStaticText(textRect().topLeft(), text_);
}

QColor CapsuleBadge::paintedFill() const {
    // An opaque fill is the text's whole background: it deepens until the text reads on it,
    // caption-sized text with the caption margin.
    if (style_.fill.alpha() == 255 && style_.textColor.alpha() == 255)
        return Theme::readableTint(style_.fill, style_.textColor,
                                   Theme::isCaptionSize(font_) ? Theme::kCaptionTextContrast
                                                               : Theme::kReadableTextContrast);
    return style_.fill;
}

QColor CapsuleBadge::paintedTextColor() const {
    // A strong fill (a dark glass over a chart) carries its own light text.
    if (style_.fill.alphaF() > kFaintFill) return style_.textColor;
    // A faint fill lets the card or window through: the text reads on those and on the fill
    // laid over them (a tinted badge on a tinted card).
    QColor text = Theme::readableTextTint(
        style_.textColor, Theme::over(style_.fill, Theme::windowBackground(palette())));
    for (const QColor& surface : Theme::textSurfaces(palette())) {
        const double a = style_.fill.alphaF();
        auto mix = [a](double t, double b) { return static_cast<float>(b + (t - b) * a); };
        const QColor under = QColor::fromRgbF(mix(style_.fill.redF(), surface.redF()),
                                              mix(style_.fill.greenF(), surface.greenF()),
                                              mix(style_.fill.blueF(), surface.blueF()));
        text = Theme::readableTint(text, under);
    }
    return text;
}

void CapsuleBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange) relayoutText();
    QWidget::changeEvent(event);
}

}  // namespace quillex::widgets
