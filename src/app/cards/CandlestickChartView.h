#pragma once
// A card's small candle chart: candles, volume bars, the last-price line, the levels of the
// open positions and the trade markers. It holds no state of its own beyond its input; the
// chart is laid out and painted into a kept image when the input or the size changes, and
// other paints (scrolling, overlapping repaints) only copy that image.
#include <QWidget>
#include <vector>

#include "app/cards/CandlestickChartLayout.h"
#include "app/cards/ChartPainting.h"

namespace quillex::app {

class CandlestickChartView : public QWidget {
    Q_OBJECT

public:
    explicit CandlestickChartView(QWidget* parent = nullptr);

    void setCandlesticks(std::vector<signals::Candlestick> candles);
    void setChartHeight(int height);
    void setLevels(std::vector<engine::CardChartLevel> levels);
    void setMarkers(std::vector<CardChartMarker> markers);
    void setShowsVolume(bool shows);
    void setShowsLastPrice(bool shows);
    // Rounds the chart's corners (the card uses 8); 0: square.
    void setCornerRadius(double radius);

    // Paints the chart at the given size (the view's own paint and the benchmarks).
    void render(QPainter& painter, QSizeF size);
    const CandlestickChartLayout& layout() const { return layout_; }
    const std::vector<signals::Candlestick>& candlesticks() const { return candles_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<signals::Candlestick> candles_;
    std::vector<engine::CardChartLevel> levels_;
    std::vector<CardChartMarker> markers_;
    int height_ = 120;
    bool showsVolume_ = true;
    bool showsLastPrice_ = true;
    double cornerRadius_ = 0;
    CandlestickChartLayout layout_;
    PaintCache cache_;
};

// Paints a laid-out chart, its corners rounded by `cornerRadius`.
void paintCandlestickChart(QPainter& painter, const CandlestickChartLayout& layout,
                           double cornerRadius = 0);

}  // namespace quillex::app
