/*
 * Turns a candle list into oscillator series and draws them as a strip image that later paints can
 * reuse. setCandles fills series_ through indicatorSeries, render draws surface, thresholds, lines
 * and legend in that order, and paintEvent runs render through cache_. Each setter that alters the
 * picture invalidates the cache before asking for an update, so a new setter has to do the same.
 * The free functions hold the geometry and colours and touch no widget state.
 */
#include "app/cards/IndicatorStripView.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/cards/ChartPainting.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::Theme;

namespace {
// The store's offsets are added to these before stripY maps them: an upper offset of 5 gives 80,
// which in a 54 pixel strip lies at 54 * (1 - 0.8) = 10.8.
constexpr double kRsiUpperBase = 75;
constexpr double kRsiLowerBase = 25;
constexpr double kStripOpacity = 0.85;
constexpr double kLegendInset = 3;    // the backing's corner from the strip's
constexpr double kLegendPadX = 4;     // text from the backing's sides
constexpr double kLegendPadY = 1;     // text from the backing's top and bottom
constexpr double kLegendSpacing = 6;  // between words
}  // namespace

// Black at 0.85 leaves 15 % of each channel of the colour below, so a channel of 255 becomes 38.
// render paints the translucent black itself; this opaque equivalent gives the legend a backing
// that matches it over the window colour.
QColor indicatorStripSurface(const QPalette& palette) {
    const QColor under = Theme::windowBackground(palette);
    auto mix = [](int channel) {
        return static_cast<int>(std::lround(channel * (1 - kStripOpacity)));
    };
    return QColor(mix(under.red()), mix(under.green()), mix(under.blue()));
}

IndicatorLegend indicatorLegend(const QPalette& palette) {
    IndicatorLegend legend;
    legend.font = widgets::roleFont(widgets::FontRole::caption2, QFont::Bold);
    legend.backing = indicatorStripSurface(palette);
    // Opaque too: nothing under the frame shows through its edge.
    const QColor& b = legend.backing;
    // Moves a channel 22 % of the way to white, so the frame stays lighter than its backing: 38
    // becomes 38 + 217 * 0.22, rounded to 86.
    auto lift = [](int channel) {
        return static_cast<int>(std::lround(channel + (255 - channel) * 0.22));
    };
    legend.border = QColor(lift(b.red()), lift(b.green()), lift(b.blue()));
    legend.words = {QStringLiteral("RSI"), QStringLiteral("%K"), QStringLiteral("%D")};
    const QColor accents[] = {Theme::orange(), Theme::cyan(), Theme::purple()};
    const QFontMetricsF metrics(legend.font);
    // x walks along the words as they are measured and ends at the right edge of the last one, so
    // the box below fits the text in whatever font the role gives.
    double x = kLegendInset + kLegendPadX;
    const double baseline = kLegendInset + kLegendPadY + metrics.ascent();
    for (std::size_t i = 0; i < legend.words.size(); ++i) {
        legend.colors[i] = Theme::readableTint(accents[i], legend.backing);
        legend.baselines[i] = QPointF(x, baseline);
        // The gap is added only between words; after the last one the box adds kLegendPadX
        // instead.
        x += metrics.horizontalAdvance(legend.words[i]) +
             (i + 1 < legend.words.size() ? kLegendSpacing : 0);
    }
    // On whole pixels, so its edge covers what lies under it entirely.
    legend.box = QRectF(QRectF(kLegendInset, kLegendInset, x + kLegendPadX - kLegendInset,
                               metrics.height() + 2 * kLegendPadY)
                            .toAlignedRect());
    return legend;
}

// The test is written so that NaN fails it and lands on the bottom edge. Without the clamp a value
// of 120 would give a negative y, above the strip.
double stripY(double value, double height) {
    return value > 0 ? height * (1 - std::min(100.0, value) / 100) : height;
}

// Points sit in the middle of their slots: with slots 10 wide, index 2 is at x = 25. A present
// value with gaps on both sides adds only a moveTo, which leaves no segment to stroke.
QPainterPath seriesPath(std::span<const std::optional<double>> values, double slotWidth,
                        double height) {
    QPainterPath path;
    bool previous = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool present = values[i] && std::isfinite(*values[i]);
        if (present) {
            const QPointF point(static_cast<double>(i) * slotWidth + slotWidth / 2,
                                stripY(*values[i], height));
            if (previous) {
                path.lineTo(point);
            } else {
                path.moveTo(point);
            }
        }
        // Updated for gaps as well, so the next present value begins with moveTo and no line
        // bridges the hole.
        previous = present;
    }
    return path;
}

IndicatorStripView::IndicatorStripView(QWidget* parent, settings::TradingSettingsStore* settings)
    : QWidget(parent), settings_(settings) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
}

// The list is compared by pointer, not by content: a new list object with equal candles is
// computed again, while the same object with the same count returns early.
void IndicatorStripView::setCandles(CandleList allCandles, std::size_t displayCount) {
    if (allCandles == candles_ && displayCount == displayCount_) return;
    candles_ = std::move(allCandles);
    displayCount_ = displayCount;
    // A null list becomes an empty span, which leaves every series empty.
    const std::span<const signals::Candlestick> all =
        candles_ ? std::span<const signals::Candlestick>(*candles_)
                 : std::span<const signals::Candlestick>();
    indicatorSeries(all, displayCount_, series_);
    cache_.invalidate();
    update();
}

// A negative height counts as 0. height_ also feeds sizeHint, so the fixed height and the hint
// stay equal.
void IndicatorStripView::setStripHeight(int height) {
    height_ = std::max(0, height);
    setFixedHeight(height_);
    cache_.invalidate();
    update();
}

QSize IndicatorStripView::sizeHint() const {
    return {380, height_};
}

settings::TradingSettingsStore& IndicatorStripView::settings() const {
    return settings_ ? *settings_ : settings::TradingSettingsStore::shared();
}

void IndicatorStripView::paintEvent(QPaintEvent*) {
    const std::pair<double, double> offsets{settings().rsiUpOffset(), settings().rsiDownOffset()};
    if (offsets != cachedOffsets_) {
        cachedOffsets_ = offsets;
        cache_.invalidate();
    }
    QPainter painter(this);
    // The drawing goes to the painter handed to the lambda, so render must use that one and not
    // the widget's painter.
    cache_.draw(painter, *this, [this](QPainter& p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        render(p, size);
    });
}

void IndicatorStripView::changeEvent(QEvent* event) {
    cache_.invalidateOnLookChange(*event);
    QWidget::changeEvent(event);
}

// Later drawing covers earlier drawing, so the legend comes last to stay readable over the lines.
// save and restore keep the clip, pens and font from leaking into a painter the caller goes on
// using.
void IndicatorStripView::render(QPainter& painter, QSizeF size) {
    const double width = size.width();
    const double height = size.height();
    settings::TradingSettingsStore& settings = this->settings();
    const QRectF frame(0, 0, width, height);
    fillRoundedInBands(painter, frame, cornerRadius_, Theme::withOpacity(Qt::black, kStripOpacity));
    painter.save();
    clipToRoundedRect(painter, frame, cornerRadius_);

    const double upper = stripY(kRsiUpperBase + settings.rsiUpOffset(), height);
    const double lower = stripY(kRsiLowerBase + settings.rsiDownOffset(), height);
    painter.setPen(chartPen(Theme::withOpacity(Theme::red(), 0.45), 1, 3, 3));
    if (std::isfinite(upper)) painter.drawLine(QLineF(0, upper, width, upper));
    painter.setPen(chartPen(Theme::withOpacity(Theme::green(), 0.45), 1, 3, 3));
    if (std::isfinite(lower)) painter.drawLine(QLineF(0, lower, width, lower));

    // The strip keeps displayCount + 2 slots even when fewer candles are shown.
    const double slot = width / static_cast<double>(displayCount_ + 2);
    // drawPath fills with the current brush as well as stroking, so a brush left set would fill
    // the area under the open polylines.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(chartPen(Theme::withOpacity(Theme::purple(), 0.9), 1));
    painter.drawPath(seriesPath(series_.percentD, slot, height));
    painter.setPen(chartPen(Theme::withOpacity(Theme::cyan(), 0.9), 1));
    painter.drawPath(seriesPath(series_.percentK, slot, height));
    painter.setPen(chartPen(Theme::orange(), 1.5));
    painter.drawPath(seriesPath(series_.rsi, slot, height));

    const IndicatorLegend legend = indicatorLegend(palette());
    painter.fillRect(legend.box, legend.backing);
    painter.setPen(QPen(legend.border, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 pixel pen is centred on its line; the half pixel inset puts the frame exactly on the
    // outermost pixels of the box.
    painter.drawRect(legend.box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(legend.font);
    for (std::size_t i = 0; i < legend.words.size(); ++i) {
        painter.setPen(legend.colors[i]);
        painter.drawText(legend.baselines[i], legend.words[i]);
    }
    painter.restore();
}

void IndicatorStripView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    cache_.invalidate();
    update();
}

}  // namespace quillex::app
