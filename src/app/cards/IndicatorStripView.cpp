#include "app/cards/IndicatorStripView.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/cards/ChartPainting.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::Theme;

namespace {
constexpr double kRsiUpperBase = 75;
constexpr double kRsiLowerBase = 25;
}  // namespace

double stripY(double value, double height) {
    return value > 0 ? height * (1 - std::min(100.0, value) / 100) : height;
}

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
        previous = present;
    }
    return path;
}

IndicatorStripView::IndicatorStripView(QWidget* parent, settings::TradingSettingsStore* settings)
    : QWidget(parent), settings_(settings) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
}

void IndicatorStripView::setCandles(CandleList allCandles, std::size_t displayCount) {
    if (allCandles == candles_ && displayCount == displayCount_) return;
    candles_ = std::move(allCandles);
    displayCount_ = displayCount;
    const std::span<const signals::Candlestick> all =
        candles_ ? std::span<const signals::Candlestick>(*candles_)
                 : std::span<const signals::Candlestick>();
    indicatorSeries(all, displayCount_, series_);
    cache_.invalidate();
    update();
}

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
    cache_.draw(painter, *this, [this](QPainter& p, QSizeF size) {
        p.setRenderHint(QPainter::Antialiasing);
        render(p, size);
    });
}

void IndicatorStripView::changeEvent(QEvent* event) {
    cache_.invalidateOnLookChange(*event);
    QWidget::changeEvent(event);
}

void IndicatorStripView::render(QPainter& painter, QSizeF size) {
    const double width = size.width();
    const double height = size.height();
    settings::TradingSettingsStore& settings = this->settings();
    const QRectF frame(0, 0, width, height);
    fillRoundedInBands(painter, frame, cornerRadius_, Theme::withOpacity(Qt::black, 0.85));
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
    painter.setBrush(Qt::NoBrush);
    painter.setPen(chartPen(Theme::withOpacity(Theme::purple(), 0.9), 1));
    painter.drawPath(seriesPath(series_.percentD, slot, height));
    painter.setPen(chartPen(Theme::withOpacity(Theme::cyan(), 0.9), 1));
    painter.drawPath(seriesPath(series_.percentK, slot, height));
    painter.setPen(chartPen(Theme::orange(), 1.5));
    painter.drawPath(seriesPath(series_.rsi, slot, height));

    // The legend never changes: its words are laid out once per painting thread.
    struct LegendWord {
        QStaticText text;
        double advance;
    };
    static const QFont legendFont = [] {
        QFont f;
        f.setPixelSize(8);
        f.setBold(true);
        return f;
    }();
    thread_local const std::array<LegendWord, 3> words = [] {
        const QFontMetricsF metrics(legendFont);
        std::array<LegendWord, 3> out;
        const char* texts[] = {"RSI", "%K", "%D"};
        for (std::size_t i = 0; i < out.size(); ++i) {
            const QString label = QString::fromLatin1(texts[i]);
            out[i].text = QStaticText(label);
            out[i].text.setTextFormat(Qt::PlainText);
            out[i].text.prepare(QTransform(), legendFont);
            out[i].advance = metrics.horizontalAdvance(label);
        }
        return out;
    }();
    const QColor colors[] = {Theme::orange(), Theme::cyan(), Theme::purple()};
    painter.setFont(legendFont);
    double x = 6;
    const double top = 2;  // a drawn static text hangs from its top: the baseline is 2 + ascent
    for (std::size_t i = 0; i < words.size(); ++i) {
        painter.setPen(colors[i]);
        painter.drawStaticText(QPointF(x, top), words[i].text);
        x += words[i].advance + 6;
    }
    painter.restore();
}

void IndicatorStripView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    cache_.invalidate();
    update();
}

}  // namespace quillex::app
