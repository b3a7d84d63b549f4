/*
 * Collects a card's trade events, has a worker turn them into figures and draws those as a header,
 * a grid and a sparkline. Binding, run, replay and settings changes and source signals end in
 * refresh(), which takes the list on the main thread and hands the controller a key and a job. The
 * result comes back through publish(), which stores content_ and sets up the sparkline child.
 * paintEvent() and layoutSparkline() both take their widths from gridLayout(), so the painted
 * column and the child widget have to follow the same arithmetic. Each paint also rebuilds cuts_,
 * which the hover text reads afterwards.
 */
#include "app/cards/CardStatsPanel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <set>

#include "app/cards/CardAppearance.h"
#include "charts/Sparkline.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/HoverText.h"
#include "widgets/Theme.h"

namespace quillex::app {

using session::TradeActivityEvent;
using widgets::FontRole;
using widgets::roleFont;
using widgets::Theme;

namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 6;
// Figures are indexed as row * kGridColumns + col, so this has to agree with the four entries of
// StatGridLayout::columns and with the eight cells that cardStatFigures() returns.
constexpr int kGridColumns = 4;
constexpr int kGridSpacingY = 6;

// Besides limiting the drawn lines, this divides the text width in captionNeed(), and
// kCaptionLines + 1 is the "cannot fit" answer of captionLines().
constexpr int kCaptionLines = 2;

QStringList words(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The caption's lines at the width, greedily filled (more than kCaptionLines: it cannot fit).
int captionLines(const QFontMetricsF& fm, const QString& text, double width) {
    // The half pixel absorbs fractional text advances, so a text measured as exactly fitting is
    // not wrapped. The same tolerance is used wherever a width is compared, which keeps counting
    // and drawing in agreement.
    if (fm.horizontalAdvance(text) <= width + 0.5) return 1;
    int lines = 1;
    QString line;
    for (const QString& word : words(text)) {
        const QString next = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A line's first word is taken whatever its width; without the isEmpty() test an overwide
        // word would leave an empty line before it and be counted twice.
        if (!line.isEmpty() && fm.horizontalAdvance(next) > width + 0.5) {
            ++lines;
            line = word;
        } else {
            line = next;
        }
        // One word wider than the column cannot be helped by wrapping, so the answer is "too many
        // lines" at once, even for a short text.
        if (fm.horizontalAdvance(line) > width + 0.5) return kCaptionLines + 1;
    }
    return lines;
}

// At most kCaptionLines lines; the last one elided when the text needs more.
QString wrappedCaption(const QFontMetricsF& fm, const QString& text, double width) {
    // The list starts with one empty line so that lines.back() is valid from the first word on and
    // for an empty text.
    QStringList lines{QString()};
    for (const QString& word : words(text)) {
        QString& line = lines.back();
        const QString next = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && fm.horizontalAdvance(next) > width + 0.5)
            lines.push_back(word);
        else
            line = next;
    }
    // Surplus lines are folded back from the end: a, b, c, d becomes a, b, "c d" and then a, "b c
    // d". The last line then holds all the remaining text, and the elision below cuts it in one
    // place.
    while (lines.size() > kCaptionLines) {
        const QString last = lines.takeLast();
        lines.back() += QLatin1Char(' ') + last;
    }
    lines.back() = fm.elidedText(lines.back(), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

const QString kSparklineTitle = QStringLiteral("Cumulative P/L");
const QString kSparklinePlaceholder = QStringLiteral("Needs 2+ closes");

// The sparkline's title on one line where the column has room, else on two.
int sparklineTitleLines(const QFontMetricsF& fm, double width) {
    // Both the painted title and the chart's top edge depend on this count; if they used different
    // rules, the chart would cover the second title line.
    return fm.horizontalAdvance(kSparklineTitle) <= width + 0.5 ? 1 : kCaptionLines;
}

// The narrowest width at which the caption takes at most kCaptionLines lines.
double captionNeed(const QFontMetricsF& fm, const QString& text) {
    double widest = 0;
    for (const QString& word : words(text)) widest = std::max(widest, fm.horizontalAdvance(word));
    // The search starts at a lower bound: no line can be narrower than the widest word, nor two
    // lines narrower than half the text. With a widest word of 40 and a text of 101 it starts at
    // 51. Words seldom split evenly, so the width then grows in steps of 2 until the greedy count
    // fits, at the latest when the whole text fits on one line.
    double width = std::ceil(std::max(widest, fm.horizontalAdvance(text) / kCaptionLines));
    while (captionLines(fm, text, width) > kCaptionLines) width += 2;
    return width;
}

// The trailing return covers a value outside the enumerators, for which the switch has no default.
QColor figureColor(FigureColor color, const QPalette& palette) {
    switch (color) {
        case FigureColor::green:
            return cardTextColor(Theme::green(), palette);
        case FigureColor::red:
            return cardTextColor(Theme::red(), palette);
        case FigureColor::secondary:
            return cardTextColor(CardTint::secondary, palette);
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
    // Declaring a destructor suppresses the implicit move constructor, so it is requested here;
    // otherwise each move would quietly become a copy of the reference.
    ListHold(ListHold&&) noexcept = default;
    // Assignment is deleted because it would drop the old reference on the calling thread, past
    // the destructor that hands it to a worker.
    ListHold& operator=(const ListHold&) = delete;
    ListHold& operator=(ListHold&&) = delete;
    ~ListHold() {
        // Off the main thread nothing is posted: the member's own destructor drops the reference
        // right there, which is where a long release may happen.
        if (list_ && platform::isMainThread()) {
            platform::GlobalQueue::utility().async(
                [list = std::move(list_)]() mutable { list.reset(); });
        }
    }

    std::span<const TradeActivityEvent> events() const {
        // A null list reads as no events, so the preparation needs no case of its own for it.
        return list_ ? std::span<const TradeActivityEvent>(*list_)
                     : std::span<const TradeActivityEvent>();
    }

private:
    session::ActivityEventList list_;
};

}  // namespace

// Only the listed events are filtered by card here; the buffered ones are expected to have been
// fetched for that card. The result is the list's order followed by the buffer's, not sorted by
// time, which is left to cardQuickStats().
std::vector<TradeActivityEvent> cardEventsWithBuffered(std::span<const TradeActivityEvent> list,
                                                       std::span<const TradeActivityEvent> buffered,
                                                       std::string_view symbol,
                                                       std::string_view granularity) {
    std::vector<TradeActivityEvent> events;
    // Holds the ids of this card's listed events only, so the set stays small even when the list
    // covers many cards.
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
    // The braced list deduces one element type, so each signal added here must have the same
    // signature as the others. These settings can move the break-even rate, which refresh() reads
    // again and puts into the key.
    for (auto signal : {&S::holdUntilProfitChanged, &S::allowShortsChanged,
                        &S::longStopLossBaseChanged, &S::longTakeProfitBaseChanged,
                        &S::shortStopLossBaseChanged, &S::shortTakeProfitBaseChanged}) {
        connect(&settings_, signal, this, &CardStatsPanel::refresh);
    }
}

CardStatsPanel::~CardStatsPanel() {
    tickTimer_.cancel();
}

void CardStatsPanel::bind(std::string symbol, std::string granularity,
                          session::BacktestRunRef run) {
    // bound_ is tested because symbol_ and granularity_ start empty: a first bind with empty
    // strings would otherwise look like the same card and leave the panel unbound. For the same
    // card the old figures stay up until the new run's arrive.
    if (bound_ && symbol == symbol_ && granularity == granularity_) {
        setRun(std::move(run));
        return;
    }
    symbol_ = std::move(symbol);
    granularity_ = std::move(granularity);
    // Assigned directly rather than through setRun(), so that a new card causes one refresh, after
    // all three parts of its identity are in place.
    run_ = std::move(run);
    bound_ = true;
    // The old card's figures must go before the next paint. The sparkline is a child that paints
    // itself, so it has to be hidden separately.
    content_.reset();
    sparkline_->hide();
    update();
    refresh();
}

void CardStatsPanel::setRun(session::BacktestRunRef run) {
    if (run == run_) return;
    run_ = std::move(run);
    refresh();
}

void CardStatsPanel::setReplaying(bool replaying) {
    if (replaying == replaying_) return;
    replaying_ = replaying;
    // Cancelling before scheduling keeps a single chain of ticks running. tick_ is not reset, so
    // it goes on counting over later replays. When the replay ends, the refresh below builds a key
    // without a tick and the figures come from the list alone.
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
    // Each shot schedules the next one. The QPointer and the replaying_ test stop the chain if a
    // shot still arrives after the panel is gone or the replay has ended.
    tickTimer_ = clock_.scheduleOnMain(kReplayTick, [self] {
        if (!self || !self->replaying_) return;
        // Must come before refresh(): the list's address may be unchanged, and only the new count
        // makes the key differ, for example "replay 7" becoming "replay 8".
        ++self->tick_;
        self->scheduleTick();
        self->refresh();
    });
}

void CardStatsPanel::refresh() {
    if (!bound_) return;
    // Main thread: O(1) reads only. The need figure travels in the key, so settings are never
    // read on the worker.
    // A card whose last backtest belongs to an earlier run shows that run's list: the current
    // one holds only the later run (a card backtest after Run All).
    const bool earlierRun = run_ && run_ != source_.currentRun();
    const session::ActivityEventList list = earlierRun ? run_->events : source_.currentEvents();
    const double need = settings_.breakEvenWinRate().value_or(kDefaultNeedPercent);
    // The buffer is not merged into an earlier run's list. The key then carries no tick either, so
    // the 1 s ticks leave it unchanged.
    const bool replaying = replaying_ && !earlierRun;
    // The key names everything the result depends on: card, list and break-even rate. The list is
    // identified by its address, not its contents, so a changed list has to arrive as a new object
    // to be noticed. Seventeen digits tell any two doubles apart; with six, 33.33331 and 33.33333
    // would both read 33.3333.
    QString key = QString::fromStdString(symbol_) + QLatin1Char('\n') +
                  QString::fromStdString(granularity_) + QLatin1Char('\n') +
                  QString::number(reinterpret_cast<quintptr>(list.get()), 16) + QLatin1Char('\n') +
                  QString::number(need, 'g', 17);
    if (replaying) key += QStringLiteral("\nreplay ") + QString::number(tick_);
    CardStatsSource* source = &source_;
    // The job works on copies of the card's name and on its own hold of the list, since bind() may
    // change the members while it runs. It does not capture the panel; the source is a bare
    // pointer and relies on the lifetime rule of the constructor.
    controller_->setKey(
        key, [hold = ListHold(list), source, symbol = symbol_, granularity = granularity_, need,
              replaying](const charts::PreparationCancel&) {
            CardStatsContent content{symbol, granularity, {}, need};
            const std::span<const TradeActivityEvent> events = hold.events();
            // Only a replay pays for copying the card's events into a merged vector; otherwise the
            // figures are computed straight from the shared list.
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
    // paintEvent() draws the placeholder on the opposite condition, so the two thresholds must
    // change together or the chart and the placeholder would overlap or both be absent.
    const bool enough = content_->stats.wins + content_->stats.losses >= 2;
    if (enough) {
        std::vector<QPointF> points;
        points.reserve(curve.size());
        // Both bounds start at zero so the value range includes the zero rule: profits of 5, 12, 8
        // give 0 to 12, and −3, −7 give −7 to 0.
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
        // The zero line in the secondary text colour of whatever palette the card is drawn in.
        sparkline_->setRule(charts::SparklineRule{0, QColor(), 0.35, 1, {3, 3}});
        // The axis starts at 0 closes, before the first point. The fallback of 1 for an empty
        // curve keeps the range from having no width.
        sparkline_->setKeyDomain(
            charts::SparklineRange{0, static_cast<double>(curve.empty() ? 1 : curve.back().index)});
        sparkline_->setValueDomain(charts::SparklineRange{low, high});
        // Placed after content_ is set, because the new figures can change the column widths, and
        // before show(), so the chart does not appear at its old position.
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
    const int sparkWidth = static_cast<int>(gridLayout().sparklineWidth);
    const int titleLines = sparklineTitleLines(caption2, sparkWidth);
    // Follows the vertical steps of paintEvent(), with text heights rounded up so the chart stays
    // clear of the title. With a header height of 15 and a caption height of 13.5, one title line
    // gives 10 + 15 + 6 + 14 + 2 = 47, two give 60.
    const int top = kPadding + static_cast<int>(std::ceil(header.height())) + kSpacing +
                    static_cast<int>(std::ceil(titleLines * caption2.height())) + 2;
    const int left = width() - kPadding - sparkWidth;
    sparkline_->setGeometry(left, top, sparkWidth,
                            std::min(charts::Sparkline::kHeight, height() - kPadding - top));
}

// Measured from the left edge of the body, not of the widget: widths 40 and 50 with a gap of 10
// put column 2 at 110.
double StatGridLayout::columnLeft(int column) const {
    double left = 0;
    for (int c = 0; c < column; ++c) left += columns[static_cast<std::size_t>(c)] + columnSpacing;
    return left;
}

StatGridLayout statGridLayout(double bodyWidth, const std::array<double, 4>& needs,
                              double minimumSparklineWidth) {
    StatGridLayout g;
    double total = 0;
    for (double need : needs) total += need;
    const double gaps = static_cast<double>(needs.size() - 1);
    const double minimumSparkline = std::max(minimumSparklineWidth, 0.0);
    // The sparkline gives up what the columns lack, first with the usual gaps, then with tight
    // ones between the columns, last with a tight one before the sparkline too. When even that
    // is not enough, the second way stands and the columns share what is left.
    using G = StatGridLayout;
    // For a body of 330 and four needs of 60, the first way lacks 82 and the second 70, but the
    // sparkline can give up only 66. The third lacks 64, so the sparkline becomes 66 and the
    // columns get exactly 240.
    const std::pair<double, double> ways[] = {{G::kColumnSpacing, G::kBodySpacing},
                                              {G::kTightColumnSpacing, G::kBodySpacing},
                                              {G::kTightColumnSpacing, G::kTightColumnSpacing}};
    auto tryWay = [&](const std::pair<double, double>& way) {
        g.columnSpacing = way.first;
        g.bodySpacing = way.second;
        const double lacking =
            total - (bodyWidth - g.bodySpacing - G::kSparklineWidth - gaps * g.columnSpacing);
        g.sparklineWidth = std::max(minimumSparkline, G::kSparklineWidth - std::max(0.0, lacking));
        // Fits when the sparkline's loss covers what the columns lack. A minimum above 130 makes
        // the right side negative: with 140, the columns must have at least 10 to spare.
        return lacking <= G::kSparklineWidth - g.sparklineWidth;
    };
    bool fits = false;
    for (const auto& way : ways)
        if ((fits = tryWay(way))) break;
    // Each attempt writes into g, which after a failed loop holds the third way; running the
    // second again restores its gaps and sparkline width.
    if (!fits) tryWay(ways[1]);
    const double available =
        std::max(0.0, bodyWidth - g.bodySpacing - g.sparklineWidth - gaps * g.columnSpacing);
    for (std::size_t c = 0; c < needs.size(); ++c) {
        // Spare room is split evenly on top of the needs: needs of 240 in 280 add 10 to each
        // column. When the needs do not fit, they are ignored and the columns become equal.
        g.columns[c] = total <= available
                           ? needs[c] + (available - total) / static_cast<double>(needs.size())
                           : available / static_cast<double>(needs.size());
    }
    return g;
}

StatGridLayout CardStatsPanel::gridLayout() const {
    const double body = width() - 2 * kPadding;
    const QFontMetricsF labels(roleFont(FontRole::caption2));
    // The sparkline's title and placeholder may take two lines: their widest word sets the
    // narrowest column.
    double sparklineTexts = 0;
    for (const QString& text : {kSparklineTitle, kSparklinePlaceholder})
        for (const QString& word : words(text))
            sparklineTexts = std::max(sparklineTexts, labels.horizontalAdvance(word));
    const double minimumSparkline =
        std::max(StatGridLayout::kMinimumSparklineWidth, std::ceil(sparklineTexts) + 2);
    std::array<double, 4> needs{};
    // Without figures the columns need nothing, but the layout is still wanted for the sparkline's
    // width.
    if (!content_ || !bodyText().isEmpty()) return statGridLayout(body, needs, minimumSparkline);
    // Has to be the same fonts that paintEvent() draws with; otherwise a column sized here would
    // still cut its text. Widths are rounded up for the same reason.
    const QFontMetricsF values(widgets::monospacedDigitFont(semibold(FontRole::callout)));
    const auto figures = cardStatFigures(content_->stats, content_->needPercent);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        double& need = needs[i % kGridColumns];
        need = std::max({need, std::ceil(labels.horizontalAdvance(figures[i].label)),
                         std::ceil(values.horizontalAdvance(figures[i].value))});
    }
    // A caption runs on under the cells after it up to the next caption, on two lines at
    // most: the first cell widens by what the run lacks.
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (figures[i].caption.isEmpty()) continue;
        const std::size_t col = i % kGridColumns;
        std::size_t next = col + 1;
        double run = needs[col];
        // i - col is the index of the row's first cell, so figure 5 in column 1 looks at 4 + next
        // and the run stays within its row.
        while (next < kGridColumns && figures[i - col + next].caption.isEmpty()) {
            run += StatGridLayout::kColumnSpacing + needs[next];
            ++next;
        }
        const double caption = captionNeed(labels, figures[i].caption);
        // Needs of 40 and 50 with the usual gap give a run of 100; a caption needing 112 raises
        // the first to 52. Since needs changes in place, later captions are measured against
        // columns already widened.
        if (caption > run) needs[col] += caption - run;
    }
    return statGridLayout(body, needs, minimumSparkline);
}

// paintEvent() composes the same header on its own, so a change to a text or its condition belongs
// in both.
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
    // An empty answer means either that figures show or that there is no content yet; paintEvent()
    // deals with the second before asking.
    if (s.wins + s.losses > 0) return {};
    return s.openCount == 0 ? QStringLiteral("No trades yet on this card.")
                            : QStringLiteral("No closed trades yet \u2014 position still riding.");
}

QString CardStatsPanel::hoverTextAt(QPointF position) const {
    // The boxes are in widget coordinates and come from the last paint; the first one containing
    // the position wins.
    for (const Cut& cut : cuts_)
        if (cut.box.contains(position)) return cut.text;
    return {};
}

bool CardStatsPanel::event(QEvent* event) {
    if (widgets::answerHoverText(this, event, [this](QPointF at) { return hoverTextAt(at); }))
        return true;
    return QWidget::event(event);
}

bool CardStatsPanel::showsSparkline() const {
    // isVisible() also requires the ancestors to be visible, so this is false while the panel
    // itself is hidden, even after publish() has shown the chart.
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
    // Caption-sized texts, each fitted with the caption margin to every look of the card.
    const QColor headerSecondary = cardTextColor(CardTint::secondary, pal, headerFont);
    const QColor captionSecondary = cardTextColor(CardTint::secondary, pal, caption2);
    drawHeader(QStringLiteral("Backtest stats"), headerSecondary);
    if (replaying_)
        drawHeader(QStringLiteral("\u00b7 updating"),
                   cardTextColor(Theme::purple(), pal, headerFont));
    if (content_ && content_->stats.openCount >= 1) {
        drawHeader(openCountText(content_->stats.openCount),
                   cardTextColor(Theme::cyan(), pal, headerFont));
    }
    if (content_ && content_->stats.lastTradeAt) {
        const QString last = lastTradeText(*content_->stats.lastTradeAt);
        painter.setFont(caption2);
        painter.setPen(captionSecondary);
        const double w = QFontMetricsF(caption2).horizontalAdvance(last);
        painter.drawText(QPointF(width() - kPadding - w, baseline), last);
    }
    // Cleared before the early returns below, so a paint without figures leaves no tooltips from
    // the previous one.
    elided_.clear();
    cuts_.clear();
    if (!content_) return;

    const double bodyTop = kPadding + headerMetrics.height() + kSpacing;
    const QRectF body(kPadding, bodyTop, width() - 2 * kPadding, height() - kPadding - bodyTop);
    const QString empty = bodyText();
    if (!empty.isEmpty()) {
        painter.setFont(roleFont(FontRole::caption));
        painter.setPen(cardTextColor(CardTint::secondary, pal, roleFont(FontRole::caption)));
        painter.drawText(body, Qt::AlignCenter | Qt::TextSingleLine, empty);
        return;
    }

    // Figures grid: two rows of four cells.
    const QFont valueBase = widgets::monospacedDigitFont(semibold(FontRole::callout));
    const QFontMetricsF labelMetrics(caption2);
    const QFontMetricsF valueMetrics(valueBase);
    const StatGridLayout grid = gridLayout();
    const auto figures = cardStatFigures(content_->stats, content_->needPercent);
    // A text cut to fit its cell keeps its whole self for the tooltip.
    auto shown = [&](const QString& text, const QFontMetricsF& metrics, const QRectF& box) {
        // Called while drawing, it also records the cut, so each text should pass through it once
        // per paint.
        if (metrics.horizontalAdvance(text) <= box.width() + 0.5) return text;
        elided_ << text;
        cuts_.push_back({box, text});
        return metrics.elidedText(text, Qt::ElideRight, box.width());
    };
    double rowTop = body.top();
    for (int row = 0; row < 2; ++row) {
        double rowHeight = 0;
        for (int col = 0; col < kGridColumns; ++col) {
            const StatFigure& f = figures[static_cast<std::size_t>(row * kGridColumns + col)];
            const double cellWidth = grid.columns[static_cast<std::size_t>(col)];
            const double left = body.left() + grid.columnLeft(col);
            double y = rowTop;
            painter.setFont(caption2);
            painter.setPen(captionSecondary);
            const QRectF labelBox(left, y, cellWidth, labelMetrics.height());
            painter.drawText(labelBox, Qt::AlignLeft | Qt::TextSingleLine,
                             shown(f.label, labelMetrics, labelBox));
            y += labelMetrics.height() + 1;
            // The value keeps its role's size: where its cell is too narrow it is cut.
            const QRectF valueBox(left, y, cellWidth, valueMetrics.height());
            painter.setFont(valueBase);
            painter.setPen(figureColor(f.color, pal));
            painter.drawText(valueBox, Qt::AlignLeft | Qt::TextSingleLine,
                             shown(f.value, valueMetrics, valueBox));
            y += valueMetrics.height();
            if (!f.caption.isEmpty()) {
                // A caption may run on under the cells after it, up to the next caption.
                int next = col + 1;
                // The same walk as in gridLayout(), which sized the columns for this run; the two
                // must treat empty captions alike.
                while (
                    next < kGridColumns &&
                    figures[static_cast<std::size_t>(row * kGridColumns + next)].caption.isEmpty())
                    ++next;
                const double room =
                    (next < kGridColumns
                         ? grid.columnLeft(next) - grid.columnSpacing
                         : grid.columnLeft(kGridColumns - 1) + grid.columns[kGridColumns - 1]) -
                    grid.columnLeft(col);
                y += 1;
                painter.setFont(caption2);
                painter.setPen(captionSecondary);
                // Too long for one line, a caption wraps onto a second.
                const int lines = captionLines(labelMetrics, f.caption, room);
                const QRectF box(left, y, room, lines * labelMetrics.height());
                if (lines > kCaptionLines) {
                    elided_ << f.caption;
                    cuts_.push_back({box, f.caption});
                }
                // The line breaks are put in beforehand, by the same greedy rule that counted
                // them, so the drawn lines match the height reserved for them.
                painter.drawText(
                    box, Qt::AlignLeft | Qt::TextWordWrap,
                    lines == 1 ? f.caption : wrappedCaption(labelMetrics, f.caption, room));
                y += std::min(lines, kCaptionLines) * labelMetrics.height();
            }
            // The tallest cell sets the row's height, so one caption on two lines moves the whole
            // next row down.
            rowHeight = std::max(rowHeight, y - rowTop);
        }
        rowTop += rowHeight + kGridSpacingY;
    }

    // Sparkline column: its title, then the chart (a child widget) or the placeholder.
    const double sparkLeft = body.right() - grid.sparklineWidth;
    painter.setFont(caption2);
    painter.setPen(captionSecondary);
    const int titleLines = sparklineTitleLines(labelMetrics, grid.sparklineWidth);
    // Broken at its space only ("P/L" stays whole).
    painter.drawText(
        QRectF(sparkLeft, body.top(), grid.sparklineWidth, titleLines * labelMetrics.height()),
        Qt::AlignLeft,
        titleLines == 1 ? kSparklineTitle
                        : wrappedCaption(labelMetrics, kSparklineTitle, grid.sparklineWidth));
    // The body text has already handled the case of no closes, so this is the panel with a single
    // one. The offset of 2 below the title is the one layoutSparkline() uses for the chart.
    if (content_->stats.wins + content_->stats.losses < 2) {
        const double top = body.top() + titleLines * labelMetrics.height() + 2;
        painter.setPen(captionSecondary);
        painter.drawText(QRectF(sparkLeft, top, grid.sparklineWidth, body.bottom() - top),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         wrappedCaption(labelMetrics, kSparklinePlaceholder, grid.sparklineWidth));
    }
}

}  // namespace quillex::app
