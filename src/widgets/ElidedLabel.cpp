/*
 * Draws a single line of text shortened to fit. The shortened form is computed from the current
 * width and font whenever it is needed and is not stored, so resizing leaves nothing to refresh.
 * Painting, the elision test and the tooltip all go through displayedText and so agree.
 */
#include "widgets/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace quillex::widgets {

ElidedLabel::ElidedLabel(const QString& text, FontRole role, TextStyle style, QWidget* parent)
    : StyledLabel(text, role, style, parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::displayedText() const {
    const QRect area = contentsRect();
    return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

QString ElidedLabel::hoverText() const {
    if (!toolTip().isEmpty()) return toolTip();
    return isElided() ? text() : QString();
}

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        } else {
            // Nothing is cut, so a tooltip still showing is removed, and ignoring the event lets
            // the parent widget offer its own.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return StyledLabel::event(event);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    // Advance plus one pixel: a text exactly as wide as its hint is never cut.
    return {metrics.horizontalAdvance(text()) + 1 + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Only the width may shrink; the height stays that of a full line.
    return {0, sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), displayedText());
}

}  // namespace quillex::widgets
