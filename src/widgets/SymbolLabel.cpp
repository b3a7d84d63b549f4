/*
 * Shows a symbol as a pixmap in the colour that a stored function picks from the label's palette.
 * The constructors draw it once, the accent one by delegating with a function that ignores the
 * palette; later change events come back to redraw, which tints the icon again only when needed.
 */
#include "widgets/SymbolLabel.h"

#include <QEvent>

#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::widgets {

SymbolLabel::SymbolLabel(const QString& symbol, int side, Ink ink, QWidget* parent)
    : QLabel(parent), symbol_(symbol), side_(side), ink_(std::move(ink)) {
    redraw();
}

SymbolLabel::SymbolLabel(const QString& symbol, int side, const QColor& accent, QWidget* parent)
    : SymbolLabel(
          symbol, side, [accent](const QPalette&) { return accent; }, parent) {}

SymbolLabel::Ink SymbolLabel::primaryInk() {
    return [](const QPalette& palette) { return Theme::primary(palette); };
}

SymbolLabel::Ink SymbolLabel::secondaryInk() {
    return [](const QPalette& palette) { return Theme::secondary(palette); };
}

void SymbolLabel::redraw() {
    const QColor ink = ink_(palette());
    const qreal ratio = devicePixelRatioF();
    // The stored ratio starts at 0, so the first call draws; a null pixmap, as from an unknown
    // symbol, is tried again on each call.
    if (ink == drawnInk_ && ratio == drawnRatio_ && !pixmap().isNull()) return;
    drawnInk_ = ink;
    drawnRatio_ = ratio;
    setPixmap(tintedPixmap(symbolIcon(symbol_), QSize(side_, side_), ink, ratio));
}

void SymbolLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new parent or a new appearance can give a new palette; a new screen a new pixel ratio.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::StyleChange)
        redraw();
}

}  // namespace quillex::widgets
