/*
 * Paints a small rounded tag whose size follows its own derived font and whose text colour is
 * worked out afresh at each paint. sizeHint and paintEvent both take the font from badgeFont, so
 * the box fits the text drawn in it. The underlay is never painted here; it only tells textColor
 * what the owner has drawn beneath the badge.
 */
#include "widgets/BetaBadge.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "widgets/Palette.h"
#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {
QColor badgeColor(qreal alpha = 1.0) {
    QColor c(kBadgeOrange.red, kBadgeOrange.green, kBadgeOrange.blue);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
}  // namespace

BetaBadge::BetaBadge(QWidget* parent) : QWidget(parent) {
    // Keeps layouts from stretching the tag beyond its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Beta"));
    setAttribute(Qt::WA_TranslucentBackground);
}

QString BetaBadge::text() const {
    return tr("Beta");
}

// A caption-sized bold font: a step below the surrounding text, never unreadably small.
QFont BetaBadge::badgeFont() const {
    QFont f = font();
    // A font set in pixels reports a point size of -1, so it is scaled by its pixel size instead.
    // A 10 point font becomes 8, and an 8 point one would be 6.4 but is held at 7; 15 pixels
    // become 12.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(7.0, f.pointSizeF() * 0.8));
    else
        f.setPixelSize(std::max(9, f.pixelSize() * 4 / 5));
    f.setBold(true);
    return f;
}

void BetaBadge::setUnderlay(const QColor& fill) {
    if (underlay_ == fill) return;
    underlay_ = fill;
    update();
}

QColor BetaBadge::textColor() const {
    // The badge lies on a plain surface (the window, a box or row fill over it), under its
    // owner's underlay, under its own fill.
    std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette());
    // The blending follows the order in which the layers are seen, underlay first and badge fill
    // on top; with translucent colours the reverse order would give a different result.
    for (QColor& surface : surfaces)
        surface = Theme::over(badgeColor(kFillOpacity), Theme::over(underlay_, surface));
    // Small bold text: fitted with the caption margin.
    return Theme::withContrast(Theme::readableTextTint(badgeColor(), surfaces), surfaces,
                               Theme::kCaptionTextContrast);
}

QSize BetaBadge::sizeHint() const {
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

QSize BetaBadge::minimumSizeHint() const {
    return sizeHint();
}

void BetaBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, badgeColor(kFillOpacity));
    painter.setFont(badgeFont());
    painter.setPen(textColor());
    painter.drawText(
        area.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding),
        Qt::AlignCenter, text());
}

void BetaBadge::changeEvent(QEvent* event) {
    // The size hint depends on both the font and the translated text, so the parent layout has to
    // be told to ask for it again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace quillex::widgets
