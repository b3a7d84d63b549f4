#pragma once
// The strip under a card's candle chart: RSI, stochastic %K and %D on a fixed 0…100 scale, the
// RSI entry thresholds as dashed lines and a small legend. The series are recomputed only when
// the candles or the shown count change; the threshold offsets are read at every paint (the
// strip does not observe the settings, so a changed offset shows at the next redraw). The
// drawing is kept as an image until the series, the offsets or the size change.
#include <QPainterPath>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/cards/ChartPainting.h"
#include "app/cards/IndicatorSeries.h"

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::app {

// The polyline of one series over slots of the given width: a present value continues the line
// when the one before it was present and starts a new segment otherwise; a missing or
// non-finite value draws nothing.
QPainterPath seriesPath(std::span<const std::optional<double>> values, double slotWidth,
                        double height);
// y of a reading: 100 and above on the top edge, 0 and below on the bottom edge.
double stripY(double value, double height);

// The "RSI %K %D" legend in the strip's top-left corner. It stands on its own opaque backing of
// the strip's surface colour, framed, so the lines running under it never cross its letters;
// each word in its series' colour, made readable (4.5:1) on that backing.
struct IndicatorLegend {
    QFont font;
    QRectF box;
    QColor backing;
    QColor border;
    std::array<QString, 3> words;
    std::array<QColor, 3> colors;
    std::array<QPointF, 3> baselines;  // where each word starts
};
IndicatorLegend indicatorLegend(const QPalette& palette);
// The strip's surface: black at 0.85 over the window colour, opaque.
QColor indicatorStripSurface(const QPalette& palette);

class IndicatorStripView : public QWidget {
    Q_OBJECT

public:
    using CandleList = std::shared_ptr<const std::vector<signals::Candlestick>>;

    // settings: the store whose RSI offsets the thresholds follow (the shared one when null).
    explicit IndicatorStripView(QWidget* parent = nullptr,
                                settings::TradingSettingsStore* settings = nullptr);

    void setCandles(CandleList allCandles, std::size_t displayCount);
    void setStripHeight(int height);
    // Rounds the strip's corners (the card uses 6); 0: square.
    void setCornerRadius(double radius);

    const IndicatorSeries& series() const { return series_; }
    void render(QPainter& painter, QSizeF size);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    settings::TradingSettingsStore& settings() const;

    settings::TradingSettingsStore* settings_;
    CandleList candles_;
    std::size_t displayCount_ = 0;
    int height_ = 54;
    double cornerRadius_ = 0;
    IndicatorSeries series_;
    PaintCache cache_;
    std::pair<double, double> cachedOffsets_{};
};

}  // namespace quillex::app
