/*
 * Draws a checkable button as elided text on the left and a switch track at the right edge.
 * QAbstractButton keeps the checked state and handles clicks and keys; the code here sets the
 * button up, reports its size and paints the current state.
 */
#include "widgets/SwitchToggle.h"

#include <QPainter>

#include "widgets/Theme.h"

namespace quillex::widgets {

SwitchToggle::SwitchToggle(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A text 50 wide asks for 50 + 8 + 32 + 2 = 92; without text the gap goes too, leaving 34. The
// height is at least 22.
QSize SwitchToggle::sizeHint() const {
    const QFontMetrics fm(font());
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + kSpacing;
    return {textWidth + kTrackWidth + 2, std::max(kTrackHeight + 4, fm.height() + 4)};
}

QSize SwitchToggle::minimumSizeHint() const {
    return sizeHint();
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool on = isChecked();
    const qreal dim = isEnabled() ? 1.0 : 0.45;

    const QFontMetrics fm(font());
    QRect textRect = rect().adjusted(0, 0, -(kTrackWidth + kSpacing + 2), 0);
    p.setPen(Theme::withOpacity(Theme::primary(pal), dim));
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fm.elidedText(text(), Qt::ElideRight, textRect.width()));

    const QRectF track(width() - kTrackWidth - 1, (height() - kTrackHeight) / 2.0, kTrackWidth,
                       kTrackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::withOpacity(Theme::green(), dim) : Theme::fill(pal, 0.18 * dim));
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The knob is 18 - 4 = 14 across, which leaves 2 above and below it within the track.
    const qreal knob = kTrackHeight - 4;
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(255, 255, 255));
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        // This outline lies one pixel further out than the track, so its radius grows from 9 to 10
        // to keep the curves concentric.
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kTrackHeight / 2.0 + 1,
                          kTrackHeight / 2.0 + 1);
    }
}

}  // namespace quillex::widgets
