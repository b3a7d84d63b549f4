#pragma once
// A small drawn chart of a pattern's sample candles: wicks and bodies on a dark rounded strip,
// 56 high inside 4 / 6 of padding, as wide as its container. The candles are given (the
// guide's come from patternSampleCandles, built once); the glyphs are laid out when the
// size or the candles change, so painting only draws and allocates nothing.
#include <QPainterPath>
#include <QPen>
#include <QWidget>
#include <array>
#include <span>
#include <vector>

#include "editors/PatternSampleCandles.h"

class QPainter;

namespace quillex::editors {

class PatternCandleStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCanvasHeight = 56;
    static constexpr int kHorizontalPadding = 4;
    static constexpr int kVerticalPadding = 6;
    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kBackgroundOpacity = 0.82;
    static constexpr qreal kWickOpacity = 0.85;

    // The candles must outlive the strip.
    explicit PatternCandleStrip(std::span<const signals::Candlestick> candles,
                                QWidget* parent = nullptr);

    std::span<const signals::Candlestick> candles() const { return candles_; }
    // The glyphs of the current size, in the canvas's coordinates.
    const std::vector<CandleGlyph>& glyphs() const { return glyphs_; }

    // What a paint event draws, onto any painter set up for the strip's own coordinates.
    void draw(QPainter& painter) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutGlyphs();

    std::span<const signals::Candlestick> candles_;
    std::vector<CandleGlyph> glyphs_;
    QPainterPath background_;
    QBrush backgroundBrush_;
    std::array<QPen, 3> wickPens_;
    std::array<QBrush, 3> bodyBrushes_;
};

}  // namespace quillex::editors
