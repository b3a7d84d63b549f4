/*
 * Turns a watchlist card's values into the lines of its two status strips and paints them. The
 * model functions choose each line's text, tint, weight and reserved height without touching a
 * widget; setModel stores the result, drops the cached picture and schedules a repaint. Painting
 * and hover both go through layoutLines, with and without a painter, so a hover answer rests on
 * the same measurements as the pixels.
 */
#include "app/cards/CardStatusStrips.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "settings/Formatters.h"
#include "widgets/HoverText.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;

namespace {

constexpr int kProgressBarHeight = 4;

// compare limits the count to the text's own length, so a text shorter than the prefix, the empty
// one included, gives false instead of reading past its end.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

QString plain(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The height is the same in every state, so the card keeps its size while its backtest is queued,
// runs and ends. backtestState settles which state applies when several inputs are set at once.
// The cases below dereference lastError and summary on the strength of its answer: failed needs an
// error present, finished a summary.
StripModel backtestStripModel(const BacktestStripInput& input, std::int64_t backtestMonths) {
    StripModel m;
    m.height = kBacktestStripHeight;
    switch (
        backtestState(input.isRunning, input.lastError, input.summary != nullptr, input.isQueued)) {
        case BacktestState::running: {
            m.spacing = 6;
            m.showsProgress = true;
            // clamp hands a NaN straight back, so a fraction that isn't finite becomes 0 first. A
            // NaN kept in the model would also make it unequal to itself, and setModel would then
            // repaint on every call.
            m.progress = std::isfinite(input.progressFraction)
                             ? std::clamp(input.progressFraction, 0.0, 1.0)
                             : 0.0;
            StripLine text;
            text.text = input.progressText.empty() ? QStringLiteral("Starting\u2026")
                                                   : plain(input.progressText);
            text.tint = CardTint::purple;
            text.maxLines = 3;
            // A short text still takes 32, so the box grows only when the wrapped lines need more.
            // The bar and the gap put its top at 4 + 6 = 10.
            text.minHeight = 32;
            m.lines.push_back(text);
            break;
        }
        case BacktestState::failed: {
            StripLine title{.text = QStringLiteral("Backtest failed"),
                            .weight = QFont::Bold,
                            .tint = CardTint::red};
            // A longer error is cut at the fourth line; the model keeps the full text for the
            // hover.
            StripLine error{.text = plain(*input.lastError), .tint = CardTint::red, .maxLines = 4};
            m.lines = {title, error};
            break;
        }
        case BacktestState::finished: {
            const capital::BacktestSummary& s = *input.summary;
            // The months come from the summary, the run that produced these numbers;
            // backtestMonths serves only the idle line.
            StripLine heading{
                .text = backtestHeading(s.months), .weight = QFont::Bold, .tint = CardTint::purple};
            StripLine trades{.text = tradesAndWinRate(s, 1), .tint = CardTint::primary};
            StripLine net{.text = QStringLiteral("Net P/L: ") + profitText(s.netPnL),
                          .weight = QFont::DemiBold,
                          .monospacedDigits = true,
                          .tint = signedTint(s.netPnL)};
            // With nothing open the fourth line is an invisible space, so the height stays.
            StripLine open{.text = QStringLiteral(" "),
                           .role = FontRole::caption2,
                           .tint = CardTint::cyan,
                           .opacity = 0,
                           .fixedHeight = 14};
            if (s.openPositionsAtEnd >= 1) {
                // A deployed sum that isn't finite reads as ~$0. Three positions with 12499.6
                // deployed read "3 still open · deployed ~$12500".
                const double deployed = std::isfinite(s.deployedAtEnd) ? s.deployedAtEnd : 0.0;
                open.text = QString::number(s.openPositionsAtEnd) +
                            QStringLiteral(" still open \u00b7 deployed ~$") +
                            QString::number(deployed, 'f', 0);
                // layoutLines draws nothing for a line at opacity 0, so the real text has to raise
                // it.
                open.opacity = 1;
            }
            m.lines = {heading, trades, net, open};
            break;
        }
        case BacktestState::idle:
            // Secondary text is already as faint as stays readable: no further fading.
            m.lines.push_back(
                {.text = idleBacktestLine(backtestMonths), .tint = CardTint::secondary});
            break;
        case BacktestState::queued:
            m.lines.push_back({.text = queuedBacktestLine(), .tint = CardTint::secondary});
            break;
    }
    return m;
}

int positionStripHeight(const PositionStripInput& input) {
    return (input.exitDistanceSummary.empty() ? 46 : 60) + (input.brokerSummary.empty() ? 0 : 16);
}

// The first three lines are present for any input, with a dash standing in for an empty summary,
// so the rows below never move up. Only the exit-distance and broker lines come and go.
StripModel positionStripModel(const PositionStripInput& input) {
    StripModel m;
    m.height = positionStripHeight(input);
    m.spacing = 3;
    const std::string& hold = input.holdSummary;
    const std::string& deployed = input.deployedSummary;
    // The prefixes are matched by case: "FOLDED" is faint, "HOLD" orange on a backing, other texts
    // blue. An empty summary falls through to blue too, but at opacity 0 its dash only holds the
    // row.
    m.lines.push_back({.text = hold.empty() ? QStringLiteral("\u2014") : plain(hold),
                       .weight = QFont::Bold,
                       .tint = startsWith(hold, "FOLDED") ? CardTint::secondary
                               : startsWith(hold, "HOLD") ? CardTint::orange
                                                          : CardTint::blue,
                       .opacity = hold.empty() ? 0.0 : 1.0,
                       .backed = startsWith(hold, "HOLD")});
    // Unlike its neighbours, this line shows its placeholder, in the secondary tint.
    m.lines.push_back(
        {.text = deployed.empty() ? QStringLiteral("Deployed: \u2014") : plain(deployed),
         .weight = QFont::DemiBold,
         .monospacedDigits = true,
         .tint = deployed.empty() || startsWith(deployed, "FOLDED") ? CardTint::secondary
                                                                    : CardTint::cyan});
    m.lines.push_back({.text = input.tpTargetSummary.empty() ? QStringLiteral("\u2014")
                                                             : plain(input.tpTargetSummary),
                       .weight = QFont::DemiBold,
                       .tint = CardTint::green,
                       .opacity = input.tpTargetSummary.empty() ? 0.0 : 1.0});
    if (!input.exitDistanceSummary.empty()) {
        m.lines.push_back({.text = plain(input.exitDistanceSummary),
                           .role = FontRole::caption2,
                           .weight = QFont::DemiBold,
                           .tint = CardTint::orange,
                           .maxLines = 2});
    }
    if (!input.brokerSummary.empty()) {
        QString text = plain(input.brokerSummary);
        if (input.brokerIsStale) text += QStringLiteral(" \u00b7 stale");
        // Without a P/L there is no sign to colour by, so the line is teal; a P/L of 0 is still a
        // value and goes through signedTint.
        m.lines.push_back(
            {.text = text,
             .role = FontRole::caption2,
             .weight = QFont::DemiBold,
             .monospacedDigits = true,
             .tint = input.brokerPnL ? signedTint(*input.brokerPnL) : CardTint::teal});
    }
    return m;
}

// Clamps for itself rather than counting on the model's clamp, since it can be called with other
// fractions. A bar 200 wide and 4 high at 0.25 gets a fill 50 wide, with ends of radius 2. save
// and restore keep its pen and brush from reaching the text drawn next.
void paintProgressBar(QPainter& painter, const QRectF& rect, double fraction, const QColor& tint,
                      const QPalette& palette) {
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const double r = rect.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(widgets::Theme::fill(palette, 0.12));
    painter.drawRoundedRect(rect, r, r);
    if (f > 0) {
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect.left(), rect.top(), rect.width() * f, rect.height()), r,
                                r);
    }
    painter.restore();
}

// The vertical policy is fixed because the model decides the height; until the first setModel that
// changes it, the hint is 0 high.
StripLinesView::StripLinesView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Callers may push input as often as they like: an equal model costs one comparison. The cache's
// draw is not handed the model, so without the invalidation it could paint the old lines again.
void StripLinesView::setModel(StripModel model) {
    if (model == model_) return;
    cache_.invalidate();
    // Has to be taken before the move, which overwrites the old height.
    const bool heightChanged = model.height != model_.height;
    model_ = std::move(model);
    if (heightChanged) {
        setFixedHeight(model_.height);
        updateGeometry();
    }
    update();
}

QSize StripLinesView::sizeHint() const {
    return {200, model_.height};
}
// No minimum width, so a narrow card can squeeze the strip; its lines are then cut instead of
// widening the card.
QSize StripLinesView::minimumSizeHint() const {
    return {0, model_.height};
}

namespace {

// Room either side of a backed line's text.
constexpr double kBackingPadding = 4;

// The weight replaces the one of the role's font, and the digit variant is derived last, from the
// finished font.
QFont lineFont(const StripLine& line, const QFont& base) {
    QFont font = widgets::roleFont(line.role, base);
    font.setWeight(line.weight);
    return line.monospacedDigits ? widgets::monospacedDigitFont(font) : font;
}

// Lays the text out in at most maxLines lines of the width; the last one shown is cut with
// "…" when text remains (`cut` tells). Draws when given a painter. Returns the height used.
double drawWrapped(QPainter* painter, const QString& text, const QFont& font, QPointF origin,
                   double width, int maxLines, bool& cut) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    double y = 0;
    int shown = 0;
    cut = false;
    QFontMetricsF fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line's text length is settled only once it has a width, so the test for remaining
        // text has to follow this. With maxLines 3, a third line starting at 60 with 25 characters
        // of a 100-character text ends at 85, so the text is cut.
        line.setLineWidth(width);
        if (shown + 1 == maxLines && line.textStart() + line.textLength() < text.size()) {
            // The last allowed line with more text behind it: elide instead.
            cut = true;
            // Takes everything from this line's start, not just the part that fitted: elidedText
            // adds "…" only to a text that is too wide.
            const QString rest = text.mid(line.textStart());
            layout.endLayout();
            if (painter) {
                // Stops before the last line, which was created but never positioned; the elided
                // text takes its place.
                for (int i = 0; i < layout.lineCount() - 1; ++i) {
                    layout.lineAt(i).draw(painter, origin);
                }
                painter->setFont(font);
                // drawText places the baseline, so the ascent is added to the line's top.
                painter->drawText(QPointF(origin.x(), origin.y() + y + fm.ascent()),
                                  fm.elidedText(rest.simplified(), Qt::ElideRight, width));
            }
            return y + fm.height();
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++shown;
        if (shown == maxLines) break;
    }
    layout.endLayout();
    if (painter) layout.draw(painter, origin);
    return y;
}

}  // namespace

void StripLinesView::render(QPainter& painter, int width) {
    layoutLines(&painter, width);
}

// Moves y down by each line's height plus the spacing. Each line gets a box, drawn or not, so
// boxes[i] belongs to model_.lines[i], which hoverTextAt relies on.
std::vector<StripLinesView::LineBox> StripLinesView::layoutLines(QPainter* painter,
                                                                 int width) const {
    const QPalette& pal = palette();
    std::vector<LineBox> boxes;
    boxes.reserve(model_.lines.size());
    double y = 0;
    if (model_.showsProgress) {
        if (painter) {
            paintProgressBar(*painter, QRectF(0, 0, width, kProgressBarHeight), model_.progress,
                             cardTintColor(CardTint::purple, pal), pal);
        }
        y += kProgressBarHeight + model_.spacing;
    }
    for (const StripLine& line : model_.lines) {
        QFont font = lineFont(line, this->font());
        QFontMetricsF fm(font);
        double used = fm.height();
        bool cut = false;
        // An invisible or blank line skips the drawing but still advances y by its font's height;
        // that is how placeholder rows keep their place.
        if (line.opacity > 0 && !line.text.trimmed().isEmpty()) {
            // The backing is sized to one measured text, so a wrapping line goes without it and
            // takes the ordinary text colour.
            const bool backed = line.backed && line.maxLines <= 1;
            const QColor base = pal.color(QPalette::Base);
            QColor color =
                backed ? widgets::Theme::readableTextTint(cardTintColor(line.tint, pal), base)
                       : cardTextColor(line.tint, pal);
            // Multiplied, so a tint that is already translucent keeps its own share.
            color.setAlphaF(color.alphaF() * line.opacity);
            if (painter) {
                painter->setPen(color);
                painter->setFont(font);
            }
            if (line.maxLines <= 1) {
                // Never smaller than its role: a line too long is cut, whole on hover.
                const double inset = backed ? kBackingPadding : 0.0;
                const QString shown = fm.elidedText(line.text, Qt::ElideRight, width - 2 * inset);
                cut = shown != line.text;
                if (painter && backed) {
                    painter->save();
                    painter->setRenderHint(QPainter::Antialiasing);
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(base);
                    // As wide as the shown text, not the strip: a text of 60 gets a backing of 60
                    // + 2 * 4 = 68.
                    painter->drawRoundedRect(
                        QRectF(0, y, fm.horizontalAdvance(shown) + 2 * inset, fm.height()), 3, 3);
                    painter->restore();
                }
                if (painter) painter->drawText(QPointF(inset, y + fm.ascent()), shown);
            } else {
                used =
                    drawWrapped(painter, line.text, font, QPointF(0, y), width, line.maxLines, cut);
            }
        }
        if (line.fixedHeight > 0) used = line.fixedHeight;
        // Applied after fixedHeight, so the larger minHeight would win; no line built above sets
        // both.
        used = std::max<double>(used, line.minHeight);
        boxes.push_back({QRectF(0, y, width, used), cut});
        y += used + model_.spacing;
    }
    return boxes;
}

// Lays the lines out afresh at the current width, so no boxes have to be kept in step with the
// model between a paint and a hover.
QString StripLinesView::hoverTextAt(QPoint position) const {
    const std::vector<LineBox> boxes = layoutLines(nullptr, width());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // A line's box reaches down to the next one, so the gap between them counts too.
        QRectF box = boxes[i].box;
        box.setBottom(box.bottom() + model_.spacing);
        if (box.contains(position) && boxes[i].cut) return model_.lines[i].text;
    }
    return {};
}

// Once the hover text has answered the event, the base class must not handle it again.
bool StripLinesView::event(QEvent* event) {
    if (widgets::answerHoverText(this, event,
                                 [this](QPointF at) { return hoverTextAt(at.toPoint()); }))
        return true;
    return QWidget::event(event);
}

void StripLinesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The lines go to the painter the cache passes in, so the text hint is set on that one. They
    // are laid out at width(), the same width hoverTextAt measures with.
    cache_.draw(painter, *this, [this](QPainter& p, QSizeF) {
        p.setRenderHint(QPainter::TextAntialiasing);
        render(p, width());
    });
}

// A new font or palette alters the pixels while the model stays equal, so setModel would never
// notice it.
void StripLinesView::changeEvent(QEvent* event) {
    cache_.invalidateOnLookChange(*event);
    QWidget::changeEvent(event);
}

}  // namespace quillex::app
