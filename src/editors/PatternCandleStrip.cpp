/*
 * Draws a row of sample candles in two separate steps. Layout turns the candles and the current
 * size into cached glyphs and a background path, in the constructor and again on resize; painting
 * then reads those caches with pens and brushes built once. The strip keeps just a span, so the
 * candle storage stays with the caller.
 */
#include "editors/PatternCandleStrip.h"

#include <QPainter>

#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::Theme;

PatternCandleStrip::PatternCandleStrip(std::span<const signals::Candlestick> candles,
                                       QWidget* parent)
    : QWidget(parent), candles_(candles) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kCanvasHeight + 2 * kVerticalPadding);
    // The order here must match the numeric values of CandleTone, because draw uses the tone as
    // the index.
    const std::array<QColor, 3> tones{Theme::green(), Theme::red(), Theme::blue()};
    for (std::size_t i = 0; i < tones.size(); ++i) {
        wickPens_[i] = QPen(Theme::withOpacity(tones[i], kWickOpacity), 1.0);
        // A flat cap ends the wick exactly at the high and the low; Qt's default square cap would
        // overshoot by half the pen width.
        wickPens_[i].setCapStyle(Qt::FlatCap);
        bodyBrushes_[i] = QBrush(tones[i]);
    }
    backgroundBrush_ = QBrush(QColor(0, 0, 0, static_cast<int>(255 * kBackgroundOpacity + 0.5)));
    layoutGlyphs();
}

QSize PatternCandleStrip::sizeHint() const {
    return {200, kCanvasHeight + 2 * kVerticalPadding};
}

QSize PatternCandleStrip::minimumSizeHint() const {
    return {2 * kHorizontalPadding + 20, kCanvasHeight + 2 * kVerticalPadding};
}

void PatternCandleStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGlyphs();
}

void PatternCandleStrip::layoutGlyphs() {
    const QRectF frame(rect());
    background_ = QPainterPath();
    background_.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    glyphs_ = candleStripGeometry(candles_, std::max(0, width() - 2 * kHorizontalPadding),
                                  std::max(0, height() - 2 * kVerticalPadding));
}

void PatternCandleStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p);
}

void PatternCandleStrip::draw(QPainter& p) const {
    // No save/restore: a saved state is an allocation. What is changed is put back by hand.
    const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundBrush_);
    p.drawPath(background_);
    // The glyphs are laid out from the canvas corner, so the painter moves in by the padding after
    // the background, which is in widget coordinates.
    p.translate(kHorizontalPadding, kVerticalPadding);
    for (const CandleGlyph& g : glyphs_) {
        const auto tone = static_cast<std::size_t>(g.tone);
        p.setPen(wickPens_[tone]);
        p.drawLine(g.wick);
        p.fillRect(g.body, bodyBrushes_[tone]);
    }
    p.translate(-kHorizontalPadding, -kVerticalPadding);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
}

}  // namespace quillex::editors
