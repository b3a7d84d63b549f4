#include "app/cards/CardStatsPanel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <set>

#include "charts/Sparkline.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::app {

using session::TradeActivityEvent;
using widgets::FontRole;
using widgets::roleFont;
using widgets::Theme;

namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 6;
constexpr int kBodySpacing = 12;
constexpr int kSparklineWidth = 130;
constexpr int kGridColumns = 4;
constexpr int kGridSpacingX = 10;
constexpr int kGridSpacingY = 6;

QColor figureColor(FigureColor color, const QPalette& palette) {
    switch (color) {
        case FigureColor::green:
            return Theme::green();
        case FigureColor::red:
            return Theme::red();
        case FigureColor::secondary:
            return Theme::secondary(palette);
        case FigureColor::primary:
            return Theme::primary(palette);
    }
    return Theme::primary(palette);
}

QFont semibold(FontRole role) {
    return roleFont(role, QFont::DemiBold);
}

// The list a preparation reads. The panel's pending work may hold the last reference to a list
// the store has replaced, and freeing 10^6 events takes tens of milliseconds: a holder let go on
// the main thread hands its reference to a worker, which frees the list when it is the last.
class ListHold {
public:
    explicit ListHold(session::ActivityEventList list) : list_(std::move(list)) {}
    ListHold(const ListHold&) = default;
    ListHold(ListHold&&) noexcept = default;
    ListHold& operator=(const ListHold&) = delete;
    ListHold& operator=(ListHold&&) = delete;
    ~ListHold() {
        if (list_ && platform::isMainThread()) {
            platform::GlobalQueue::utility().async(
                [list = std::move(list_)]() mutable { list.reset(); });
        }
    }

    std::span<const TradeActivityEvent> events() const {
        return list_ ? std::span<const TradeActivityEvent>(*list_)
                     : std::span<const TradeActivityEvent>();
    }

private:
    session::ActivityEventList list_;
};

}  // namespace

std::vector<TradeActivityEvent> cardEventsWithBuffered(std::span<const TradeActivityEvent> list,
                                                       std::span<const TradeActivityEvent> buffered,
                                                       std::string_view symbol,
                                                       std::string_view granularity) {
    std::vector<TradeActivityEvent> events;
    std::set<platform::Uuid> ids;
    for (const TradeActivityEvent& e : list) {
        if (e.symbol != symbol || e.granularity != granularity) continue;
        events.push_back(e);
        ids.insert(e.id);
    }
    for (const TradeActivityEvent& e : buffered) {
        if (ids.count(e.id) == 0) events.push_back(e);
    }
    return events;
}

CardStatsPanel::CardStatsPanel(CardStatsSource& source, settings::TradingSettingsStore& settings,
                               QWidget* parent, platform::Clock& clock)
    : QWidget(parent), source_(source), settings_(settings), clock_(clock) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kDefaultHeight);
    // No loading box: the previous figures stay until the new ones arrive.
    controller_ = new charts::PreparedPanelController<CardStatsContent>(
        this, charts::PreparedLoadingRule::whenEmpty, {},
        [this](CardStatsContent content) { publish(std::move(content)); }, clock_);
    sparkline_ = new charts::Sparkline(this);
    sparkline_->hide();
    connect(&source_, &CardStatsSource::eventsChanged, this, &CardStatsPanel::refresh);
    using S = settings::TradingSettingsStore;
    for (auto signal : {&S::holdUntilProfitChanged, &S::allowShortsChanged,
                        &S::longStopLossBaseChanged, &S::longTakeProfitBaseChanged,
                        &S::shortStopLossBaseChanged, &S::shortTakeProfitBaseChanged}) {
        connect(&settings_, signal, this, &CardStatsPanel::refresh);
    }
}

CardStatsPanel::~CardStatsPanel() {
    tickTimer_.cancel();
}

void CardStatsPanel::bind(std::string symbol, std::string granularity) {
    if (bound_ && symbol == symbol_ && granularity == granularity_) return;
    symbol_ = std::move(symbol);
    granularity_ = std::move(granularity);
    bound_ = true;
    content_.reset();
    sparkline_->hide();
    update();
    refresh();
}

void CardStatsPanel::setReplaying(bool replaying) {
    if (replaying == replaying_) return;
    replaying_ = replaying;
    tickTimer_.cancel();
    if (replaying_) scheduleTick();
    update();
    refresh();
}

void CardStatsPanel::setPanelHeight(int height) {
    setFixedHeight(std::max(0, height));
}

void CardStatsPanel::scheduleTick() {
    QPointer<CardStatsPanel> self(this);
    tickTimer_ = clock_.scheduleOnMain(kReplayTick, [self] {
        if (!self || !self->replaying_) return;
        ++self->tick_;
        self->scheduleTick();
        self->refresh();
    });
}

void CardStatsPanel::refresh() {
    if (!bound_) return;
    // Main thread: O(1) reads only. The need figure travels in the key, so settings are never
    // read on the worker.
    const session::ActivityEventList list = source_.currentEvents();
    const double need = settings_.breakEvenWinRate().value_or(kDefaultNeedPercent);
    const bool replaying = replaying_;
    QString key = QString::fromStdString(symbol_) + QLatin1Char('\n') +
                  QString::fromStdString(granularity_) + QLatin1Char('\n') +
                  QString::number(reinterpret_cast<quintptr>(list.get()), 16) + QLatin1Char('\n') +
                  QString::number(need, 'g', 17);
    if (replaying) key += QStringLiteral("\nreplay ") + QString::number(tick_);
    CardStatsSource* source = &source_;
    controller_->setKey(
        key, [hold = ListHold(list), source, symbol = symbol_, granularity = granularity_, need,
              replaying](const charts::PreparationCancel&) {
            CardStatsContent content{symbol, granularity, {}, need};
            const std::span<const TradeActivityEvent> events = hold.events();
            if (replaying) {
                const std::vector<TradeActivityEvent> buffered =
                    source->bufferedEvents(symbol, granularity);
                const auto merged = cardEventsWithBuffered(events, buffered, symbol, granularity);
                content.stats = cardQuickStats(merged, symbol, granularity);
            } else {
                content.stats = cardQuickStats(events, symbol, granularity);
            }
            return content;
        });
}

void CardStatsPanel::publish(CardStatsContent content) {
    // A result for a card the panel no longer shows is dropped.
    if (!bound_ || content.symbol != symbol_ || content.granularity != granularity_) return;
    content_ = std::move(content);
    const auto& curve = content_->stats.curve;
    const bool enough = content_->stats.wins + content_->stats.losses >= 2;
    if (enough) {
        std::vector<QPointF> points;
        points.reserve(curve.size());
        double low = 0;
        double high = 0;
        for (const auto& p : curve) {
            points.emplace_back(p.index, p.pnl);
            low = std::min(low, p.pnl);
            high = std::max(high, p.pnl);
        }
        const QColor color = curve.empty() || curve.back().pnl >= 0 ? Theme::green() : Theme::red();
        sparkline_->setPoints(std::move(points));
        sparkline_->setLine(color, 1.5, charts::Interpolation::straight);
        sparkline_->setArea(Theme::withOpacity(color, 0.15));
        sparkline_->setRule(charts::SparklineRule{0, Theme::secondary(palette()), 0.35, 1, {3, 3}});
        sparkline_->setKeyDomain(
            charts::SparklineRange{0, static_cast<double>(curve.empty() ? 1 : curve.back().index)});
        sparkline_->setValueDomain(charts::SparklineRange{low, high});
        layoutSparkline();
        sparkline_->show();
    } else {
        sparkline_->hide();
    }
    update();
}

void CardStatsPanel::resizeEvent(QResizeEvent*) {
    layoutSparkline();
}

void CardStatsPanel::layoutSparkline() {
    const QFontMetricsF header(semibold(FontRole::caption));
    const QFontMetricsF caption2(roleFont(FontRole::caption2));
    const int top = kPadding + static_cast<int>(std::ceil(header.height())) + kSpacing +
                    static_cast<int>(std::ceil(caption2.height())) + 2;
    const int left = width() - kPadding - kSparklineWidth;
    sparkline_->setGeometry(left, top, kSparklineWidth,
                            std::min(charts::Sparkline::kHeight, height() - kPadding - top));
}

QStringList CardStatsPanel::headerTexts() const {
    QStringList texts{QStringLiteral("Backtest stats")};
    if (replaying_) texts << QStringLiteral("\u00b7 updating");
    if (content_ && content_->stats.openCount >= 1) {
        texts << openCountText(content_->stats.openCount);
    }
    if (content_ && content_->stats.lastTradeAt) {
        texts << lastTradeText(*content_->stats.lastTradeAt);
    }
    return texts;
}

QString CardStatsPanel::bodyText() const {
    if (!content_) return {};
    const CardQuickStats& s = content_->stats;
    if (s.wins + s.losses > 0) return {};
    return s.openCount == 0 ? QStringLiteral("No trades yet on this card.")
                            : QStringLiteral("No closed trades yet \u2014 position still riding.");
}

bool CardStatsPanel::showsSparkline() const {
    return sparkline_->isVisible();
}

void CardStatsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::fill(pal, 0.04));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);

    // Header: texts on one baseline, the last-trade text pushed to the right.
    const QFont headerFont = semibold(FontRole::caption);
    const QFont caption2 = roleFont(FontRole::caption2);
    const QFontMetricsF headerMetrics(headerFont);
    const double baseline = kPadding + headerMetrics.ascent();
    double x = kPadding;
    auto drawHeader = [&](const QString& text, const QColor& color) {
        painter.setFont(headerFont);
        painter.setPen(color);
        painter.drawText(QPointF(x, baseline), text);
        x += headerMetrics.horizontalAdvance(text) + kSpacing;
    };
    drawHeader(QStringLiteral("Backtest stats"), Theme::secondary(pal));
    if (replaying_) drawHeader(QStringLiteral("\u00b7 updating"), Theme::purple());
    if (content_ && content_->stats.openCount >= 1) {
        drawHeader(openCountText(content_->stats.openCount), Theme::cyan());
    }
    if (content_ && content_->stats.lastTradeAt) {
        const QString last = lastTradeText(*content_->stats.lastTradeAt);
        painter.setFont(caption2);
        painter.setPen(Theme::secondary(pal));
        const double w = QFontMetricsF(caption2).horizontalAdvance(last);
        painter.drawText(QPointF(width() - kPadding - w, baseline), last);
    }
    if (!content_) return;

    const double bodyTop = kPadding + headerMetrics.height() + kSpacing;
    const QRectF body(kPadding, bodyTop, width() - 2 * kPadding, height() - kPadding - bodyTop);
    const QString empty = bodyText();
    if (!empty.isEmpty()) {
        painter.setFont(roleFont(FontRole::caption));
        painter.setPen(Theme::secondary(pal));
        painter.drawText(body, Qt::AlignCenter | Qt::TextSingleLine, empty);
        return;
    }

    // Figures grid: two rows of four cells.
    const QFont valueBase = widgets::monospacedDigitFont(semibold(FontRole::callout));
    const QFontMetricsF labelMetrics(caption2);
    const double gridWidth = body.width() - kBodySpacing - kSparklineWidth;
    const double cellWidth = (gridWidth - (kGridColumns - 1) * kGridSpacingX) / kGridColumns;
    const auto figures = cardStatFigures(content_->stats, content_->needPercent);
    double rowTop = body.top();
    for (int row = 0; row < 2; ++row) {
        double rowHeight = 0;
        for (int col = 0; col < kGridColumns; ++col) {
            const StatFigure& f = figures[static_cast<std::size_t>(row * kGridColumns + col)];
            const double left = body.left() + col * (cellWidth + kGridSpacingX);
            double y = rowTop;
            painter.setFont(caption2);
            painter.setPen(Theme::secondary(pal));
            painter.drawText(QRectF(left, y, cellWidth, labelMetrics.height()),
                             Qt::AlignLeft | Qt::TextSingleLine,
                             labelMetrics.elidedText(f.label, Qt::ElideRight, cellWidth));
            y += labelMetrics.height() + 1;
            // The value shrinks to 0.7 of its size before it would overflow its cell.
            QFont valueFont = valueBase;
            const double natural = QFontMetricsF(valueBase).horizontalAdvance(f.value);
            if (natural > cellWidth && natural > 0) {
                const double scale = std::max(0.7, cellWidth / natural);
                valueFont.setPixelSize(
                    std::max(1, static_cast<int>(valueBase.pixelSize() * scale)));
            }
            const QFontMetricsF valueMetrics(valueFont);
            painter.setFont(valueFont);
            painter.setPen(figureColor(f.color, pal));
            painter.drawText(QRectF(left, y, cellWidth, valueMetrics.height()),
                             Qt::AlignLeft | Qt::TextSingleLine, f.value);
            y += valueMetrics.height();
            if (!f.caption.isEmpty()) {
                // A caption may run on under the cells after it, up to the next caption.
                int next = col + 1;
                while (
                    next < kGridColumns &&
                    figures[static_cast<std::size_t>(row * kGridColumns + next)].caption.isEmpty())
                    ++next;
                const double room = (next - col) * (cellWidth + kGridSpacingX) - kGridSpacingX;
                y += 1;
                painter.setFont(caption2);
                painter.setPen(Theme::tertiary(pal));
                painter.drawText(QRectF(left, y, room, labelMetrics.height()),
                                 Qt::AlignLeft | Qt::TextSingleLine,
                                 labelMetrics.elidedText(f.caption, Qt::ElideRight, room));
                y += labelMetrics.height();
            }
            rowHeight = std::max(rowHeight, y - rowTop);
        }
        rowTop += rowHeight + kGridSpacingY;
    }

    // Sparkline column: its title, then the chart (a child widget) or the placeholder.
    const double sparkLeft = body.right() - kSparklineWidth;
    painter.setFont(caption2);
    painter.setPen(Theme::secondary(pal));
    painter.drawText(QRectF(sparkLeft, body.top(), kSparklineWidth, labelMetrics.height()),
                     Qt::AlignLeft | Qt::TextSingleLine, QStringLiteral("Cumulative P/L"));
    if (content_->stats.wins + content_->stats.losses < 2) {
        const double top = body.top() + labelMetrics.height() + 2;
        painter.setPen(Theme::tertiary(pal));
        painter.drawText(QRectF(sparkLeft, top, kSparklineWidth, body.bottom() - top),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Needs 2+ closes"));
    }
}

}  // namespace quillex::app
