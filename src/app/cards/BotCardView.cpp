/*
 * Shows one card whose model can be exchanged while the widgets stay: bind attaches a model,
 * unbind forgets what was shown of the old one, and refresh copies the model's state into the
 * children. Change signals go to markDirty, which sets a flag and schedules a single refresh; that
 * waits while the card is off the viewport and joins the environment's tick while Run All runs.
 * Cache coverage and the preview are looked up on a worker queue and come back to the main thread
 * under a generation number, so an answer to an earlier request is dropped. The standard and the
 * fit layout live side by side in one column, and refresh fills the widgets of the layout in use.
 * Looks pass through applyLook and showLook, which may blend them, while the container and the
 * fold overlay are painted into images that later paints copy.
 */
#include "app/cards/BotCardView.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/cards/CandlestickChartView.h"
#include "app/cards/CardStatsPanel.h"
#include "app/cards/ChartPainting.h"
#include "app/cards/IndicatorRowView.h"
#include "app/cards/IndicatorStripView.h"
#include "marketdata/ShippedSampleTickers.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "widgets/BusySpinner.h"
#include "widgets/Buttons.h"
#include "widgets/CapsuleBadge.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PaletteFollower.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::CapsuleBadge;
using widgets::CapsuleBadgeStyle;
using widgets::FontRole;
using widgets::Theme;

namespace {

// Used by the container and by the fold overlay, so the dimming has the same rounded corners as
// the card beneath it.
constexpr double kCornerRadius = 12;
// The room below the chart, its gap and the indicator strip. The whole chart area is therefore the
// chart height plus this, and the placeholder covers all of it.
constexpr int kPlaceholderExtra = BotCardView::kIndicatorStripHeight + BotCardView::kChartGap;

CapsuleBadgeStyle badgeStyle(FontRole role, QFont::Weight weight, QColor text, QColor fill,
                             int h = 6, int v = 2) {
    CapsuleBadgeStyle style;
    style.role = role;
    style.weight = weight;
    style.textColor = text;
    style.fill = fill;
    style.horizontalPadding = h;
    style.verticalPadding = v;
    return style;
}

// Containers painted once per look, size and base colour and shared by every card: most cards
// look alike, so a card bound or shown anew copies a finished image instead of filling a
// large antialiased shape. Looks in the middle of a transition are not kept.
class ContainerCache {
public:
    // When full, the entry inserted first goes out, whether or not it was used lately.
    static constexpr std::size_t kCapacity = 6;

    // All four parts must match exactly. The base colour is one of them so that images painted in
    // a former palette no longer match, and the ratio because two screens can give equal pixel
    // sizes for different logical sizes.
    struct Key {
        CardPaintedLook look;
        QSize pixels;
        qreal ratio = 1;
        QRgb base = 0;
        bool operator==(const Key&) const = default;
    };

    // The pointer leads into the vector and holds until the next insert, which may move the
    // entries; the caller copies the image at once.
    const QImage* find(const Key& key) const {
        for (const auto& [k, image] : entries_)
            if (k == key) return &image;
        return nullptr;
    }
    void insert(const Key& key, const QImage& image) {
        // Making room before the append keeps the list at six. There is no test for a duplicate:
        // callers insert after find has failed for the same key.
        if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
        entries_.emplace_back(key, image);
    }

private:
    std::vector<std::pair<Key, QImage>> entries_;  // oldest first
};

// One cache for all cards, made on first use. It has no lock and belongs to painting on the GUI
// thread.
ContainerCache& containerCache() {
    static ContainerCache cache;
    return cache;
}

// Compares against visibility relative to the parent, so the test also works while the whole card
// is hidden, when isVisible would be false for everything. Skipping an unchanged state spares the
// layout pass that setVisible can cause.
template <class Widget, class Value>
void showIf(Widget* w, Value shown) {
    if (w->isVisibleTo(w->parentWidget()) != bool(shown)) w->setVisible(bool(shown));
}

}  // namespace

// ---- Chart area ----------------------------------------------------------------------------

CardChartArea::CardChartArea(settings::TradingSettingsStore& settings, QWidget* parent)
    : QWidget(parent),
      chart_(new CandlestickChartView(this)),
      strip_(new IndicatorStripView(this, &settings)),
      replayingBadge_(new CapsuleBadge(
          QStringLiteral("Replaying"),
          badgeStyle(FontRole::caption2, QFont::Bold, Qt::white, QColor(0, 0, 0, 140), 8, 4),
          this)),
      spinner_(new widgets::BusySpinner(widgets::BusySpinner::kSmallDiameter, this)) {
    // The children have no layout: placeChildren sets their geometry from the chart height.
    spinner_->setColor(Theme::purple());
    spinner_->hide();
    chart_->setShowsVolume(true);
    chart_->setShowsLastPrice(true);
    strip_->setStripHeight(BotCardView::kIndicatorStripHeight);
    chart_->setCornerRadius(8);
    strip_->setCornerRadius(6);
    replayingBadge_->hide();
    // Chart and strip start hidden and are shown by setPlaceholder when candles arrive.
    chart_->hide();
    strip_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// With a height the area is fixed at that height plus the strip's room; with none it takes
// whatever height the layout gives it, down to the minimum.
void CardChartArea::setFixedChartHeight(std::optional<int> height) {
    fixedChartHeight_ = height;
    if (height) {
        setFixedHeight(*height + kPlaceholderExtra);
    } else {
        setMinimumHeight(BotCardView::kMinimumChartHeight + kPlaceholderExtra);
        // setFixedHeight had set the maximum as well, so without this an area that was once fixed
        // could not grow again.
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    // Called directly, because the widget's own size may stay the same and then no resize event
    // would place the children.
    placeChildren();
}

// A flexible area gives the chart what is left after the strip, but no less than the minimum, even
// in the moments before the layout has given it a real height.
int CardChartArea::chartHeight() const {
    if (fixedChartHeight_) return *fixedChartHeight_;
    return std::max(BotCardView::kMinimumChartHeight, height() - kPlaceholderExtra);
}

void CardChartArea::setPlaceholder(bool noCandles, bool running, const QString& text,
                                   const QString& help) {
    // Handled before the early return, since the help can change while the text and both flags
    // stay as they were.
    if (toolTip() != help) setToolTip(help);
    if (noCandles == noCandles_ && running == running_ && text == text_) return;
    // The children change visibility only when candles appear or go; a new text or run state alone
    // leaves them as they are.
    const bool swap = noCandles != noCandles_;
    noCandles_ = noCandles;
    running_ = running;
    text_ = text;
    if (swap) {
        chart_->setVisible(!noCandles_);
        strip_->setVisible(!noCandles_);
        placeChildren();
    }
    showSpinnerIfWaiting();
    // With candles paintEvent draws nothing, so a repaint is needed only while the placeholder
    // shows.
    if (noCandles_) update();
}

// Off the viewport the spinner is hidden, so a waiting card that nobody sees does not keep
// animating.
void CardChartArea::setOnViewport(bool onViewport) {
    if (onViewport == onViewport_) return;
    onViewport_ = onViewport;
    showSpinnerIfWaiting();
}

void CardChartArea::showSpinnerIfWaiting() {
    // Hiding the spinner stops its timer; a hidden card hides it with itself.
    const bool shown = noCandles_ && running_ && onViewport_;
    if (spinner_->isVisibleTo(this) != shown) spinner_->setVisible(shown);
}

// The top of a centred block made of the spinner, a gap of 8 and two text lines. In a box 240
// high, with a spinner of 16 and lines of 14, the block is 16 + 8 + 28 = 52, so it starts at 120 -
// 26 = 94. placeChildren and paintEvent both use it, which keeps the spinner above the text.
double CardChartArea::placeholderTop() const {
    const QFontMetricsF fm(widgets::roleFont(FontRole::caption, font()));
    const double box = chartHeight() + kPlaceholderExtra;
    return box / 2 - (widgets::BusySpinner::kSmallDiameter + 8 + fm.height() * 2) / 2;
}

void CardChartArea::setReplaying(bool replaying) {
    if (replayingBadge_->isVisibleTo(this) == replaying) return;
    replayingBadge_->setVisible(replaying);
    // The chart is a sibling over the same corner, so the badge has to be lifted above it.
    if (replaying) replayingBadge_->raise();
}

// Until setPlaceholder has given a text, the general one for the run state is used, with the
// history given as unknown.
QString CardChartArea::placeholderText() const {
    return text_.isEmpty() ? chartPlaceholderText(running_, {}, CardHistory::unknown, false)
                           : text_;
}

// A flexible area asks for a chart of 220; a fixed one asks for exactly its height.
QSize CardChartArea::sizeHint() const {
    return {300, (fixedChartHeight_ ? *fixedChartHeight_ : 220) + kPlaceholderExtra};
}
// The zero width lets the surrounding layout narrow the card as far as it needs.
QSize CardChartArea::minimumSizeHint() const {
    return {0, (fixedChartHeight_ ? *fixedChartHeight_ : BotCardView::kMinimumChartHeight) +
                   kPlaceholderExtra};
}

// Puts the chart at the top, the strip under it after the gap, the badge in the chart's corner and
// the spinner at the placeholder's centre. Hidden children are placed too, so each appears in the
// right spot when it is shown.
void CardChartArea::placeChildren() {
    const int h = chartHeight();
    chart_->setChartHeight(h);
    chart_->setGeometry(0, 0, width(), h);
    strip_->setGeometry(0, h + BotCardView::kChartGap, width(), BotCardView::kIndicatorStripHeight);
    replayingBadge_->adjustSize();
    replayingBadge_->move(8, 8);
    spinner_->move((width() - spinner_->width()) / 2, static_cast<int>(placeholderTop()));
}

void CardChartArea::resizeEvent(QResizeEvent*) {
    placeChildren();
}

void CardChartArea::paintEvent(QPaintEvent*) {
    // With candles the chart and the strip lie over this area, so there is nothing to paint.
    if (!noCandles_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), chartHeight() + kPlaceholderExtra);
    fillRoundedInBands(p, box, 8, Theme::fill(palette(), 0.05));
    QFont font = widgets::roleFont(FontRole::caption, this->font());
    p.setFont(font);
    const QFontMetricsF fm(font);
    if (running_) {
        // The turning spinner (a child) over the progress text, both purple.
        const double textHeight = fm.height() * 2;
        // The text begins 8 below the spinner, the same gap that placeholderTop counted when it
        // centred the block, and has room for two lines.
        const double top = placeholderTop() + widgets::BusySpinner::kSmallDiameter + 8;
        p.setPen(cardTextColor(Theme::purple(), palette(), font));
        p.drawText(QRectF(10, top, box.width() - 20, textHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, placeholderText());
    } else {
        p.setPen(cardTextColor(CardTint::secondary, palette(), font));
        // This form has no wrap flag, so lines break only where the text itself has a line break.
        p.drawText(box, Qt::AlignCenter, placeholderText());
    }
}

// ---- Status row ----------------------------------------------------------------------------

void CardStatusRowView::setRow(const CardStatusRow& row) {
    if (row == row_) return;
    row_ = row;
    // The state and the text decide whether the row wraps, so the height must be settled anew for
    // each new row.
    updateHeight();
    update();
}

// The row as pieces with their own font and tint, used for painting and for the hover text alike
// so that both measure the same thing. A finished run gives four pieces, any of which may be empty
// and is then skipped; the other states give one.
std::vector<CardStatusRowView::Part> CardStatusRowView::parts() const {
    const QFont font = widgets::roleFont(FontRole::caption, this->font());
    if (row_.state != BacktestState::finished) {
        return {
            {row_.text, font, row_.state == BacktestState::running ? CardTint::purple : row_.tint}};
    }
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    QFont semibold = widgets::monospacedDigitFont(font);
    semibold.setWeight(QFont::DemiBold);
    return {{row_.text, bold, CardTint::purple},
            {row_.tradesText, font, CardTint::primary},
            {row_.netText, semibold, row_.netTint},
            {row_.openText, font, CardTint::cyan}};
}

// A running row that wraps has its bar above the text, so the text starts below that band; a
// failure has no bar and starts at the top.
int CardStatusRowView::wrapTop() const {
    return row_.state == BacktestState::running ? kWrappedBarSpace : 0;
}

// On one line the bar stands at the left and the text follows after a gap of 8; without a run the
// text starts at the edge.
double CardStatusRowView::textLeft() const {
    return row_.state == BacktestState::running ? kProgressWidth + 8 : 0;
}

// A failure wraps whatever its length, a running row only when its text does not fit beside the
// bar, and the other states stay on one line and are cut. With a bar 60 wide, a text of 150 needs
// 60 + 8 + 150 = 218 and so wraps in a row 200 wide.
bool CardStatusRowView::wraps() const {
    if (row_.state == BacktestState::failed) return true;
    // A download's status too long for the line beside the bar goes under it, whole.
    if (row_.state != BacktestState::running) return false;
    const QFontMetricsF fm(widgets::roleFont(FontRole::caption, font()));
    return textLeft() + fm.horizontalAdvance(row_.text) > width();
}

int CardStatusRowView::wrappedLineCount(int width) const {
    const QFontMetrics fm(widgets::roleFont(FontRole::caption, font()));
    // The height of 10000 is simply more than the text can need, so it does not limit the count.
    // The width is kept at 1 or more because a row can be measured before the layout has given it
    // a width.
    const QRect box = fm.boundingRect(QRect(0, 0, std::max(1, width), 10000),
                                      Qt::TextWordWrap | Qt::AlignLeft, row_.text);
    // Rounds up to whole lines: at a line spacing of 15 a height of 29 gives (29 + 14) / 15 = 2,
    // and 31 gives 45 / 15 = 3. An empty text still counts as one line.
    return std::max(1, (box.height() + fm.lineSpacing() - 1) / fm.lineSpacing());
}

// Grows the row for wrapped text up to kMaxWrappedLines and returns it to kRowHeight otherwise.
// Two lines at a spacing of 15 ask for 2 * 15 + 6 = 36, plus the bar's band while running.
void CardStatusRowView::updateHeight() {
    int needed = kRowHeight;
    if (wraps()) {
        const QFontMetrics fm(widgets::roleFont(FontRole::caption, font()));
        const int lines = std::min(wrappedLineCount(width()), kMaxWrappedLines);
        needed = std::max(kRowHeight, lines * fm.lineSpacing() + 6 + wrapTop());
    }
    // resizeEvent calls this too, so the minimum is set only when it differs; setting it on each
    // call would ask for a new layout every time.
    if (minimumHeight() != needed) {
        setMinimumHeight(needed);
        updateGeometry();
    }
}

// Gives a text only when something on the row is cut, so a row that can be read in full shows no
// tooltip.
QString CardStatusRowView::hoverText() const {
    const double w = width();
    if (wraps()) {
        // Wrapped text is cut only past the largest line count; up to that paintEvent draws it
        // whole.
        return wrappedLineCount(width()) > kMaxWrappedLines ? row_.text : QString();
    }
    // One line: the whole row when any part of it is cut.
    double x = textLeft();
    QStringList texts;
    bool cut = false;
    for (const Part& part : parts()) {
        if (part.text.isEmpty()) continue;
        texts << part.text;
        const double advance = QFontMetricsF(part.font).horizontalAdvance(part.text);
        // Follows the same x positions as paintEvent. One piece over the edge is enough, and the
        // tip then holds all the pieces joined, not just the cut one.
        if (x + advance > w) cut = true;
        x += advance + kPartGap;
    }
    return cut ? texts.join(QLatin1Char(' ')) : QString();
}

// A new width changes where the text breaks, and so the number of lines and the height.
void CardStatusRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateHeight();
}

// The tip is worked out when Qt asks for it, so it fits the present width and no tooltip has to be
// stored with each row.
bool CardStatusRowView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QString text = hoverText();
        if (text.isEmpty()) {
            QToolTip::hideText();
            // Nothing is cut, so a tip left from before is hidden and the event is marked as not
            // used.
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

// Paints in one of three ways: wrapped text that fits, wrapped text cut at its last line, or a
// single line of pieces. The choice comes from wraps and wrappedLineCount, the same tests that set
// the height and the hover text.
void CardStatusRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPalette& pal = palette();
    if (wraps()) {
        const QFont font = widgets::roleFont(FontRole::caption, this->font());
        const QFontMetricsF fm(font);
        const double top = wrapTop();
        // A top above zero means a running row, which has its bar across the full width in the
        // band over the text.
        if (top > 0)
            paintProgressBar(p, QRectF(0, 3, width(), 4), row_.progress, Theme::purple(), pal);
        p.setFont(font);
        p.setPen(cardTextColor(row_.tint, pal, font));
        const QRectF box(0, top, width(), height() - top);
        const int lines = wrappedLineCount(width());
        if (lines <= kMaxWrappedLines) {
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, row_.text);
        } else {
            // Longer than the room: the lines that fit, the last cut (the whole text on hover).
            QTextLayout layout(row_.text, font);
            // The layout serves only to find where the lines break; each line is then drawn by
            // hand, so that the last can be shortened.
            layout.beginLayout();
            // Centres the block of lines in the room: three lines of 15 in a box of 51 start 3
            // below its top.
            double y = top + (box.height() - kMaxWrappedLines * fm.lineSpacing()) / 2;
            for (int i = 0; i < kMaxWrappedLines; ++i) {
                QTextLine line = layout.createLine();
                if (!line.isValid()) break;
                line.setLineWidth(box.width());
                // The last line takes all the remaining text and elides it, so the ellipsis
                // appears where more would follow. The lines before it are drawn as the layout
                // broke them.
                const QString part = i + 1 == kMaxWrappedLines
                                         ? fm.elidedText(row_.text.mid(line.textStart()),
                                                         Qt::ElideRight, box.width())
                                         : row_.text.mid(line.textStart(), line.textLength());
                p.drawText(QPointF(0, y + fm.ascent()), part);
                y += fm.lineSpacing();
            }
            layout.endLayout();
        }
        return;
    }
    double x = textLeft();
    const double w = width();
    if (row_.state == BacktestState::running) {
        // The bar is 4 high and centred: in a row of 20 it runs from 8 to 12.
        paintProgressBar(p, QRectF(0, height() / 2.0 - 2, kProgressWidth, 4), row_.progress,
                         Theme::purple(), pal);
    }
    for (const Part& part : parts()) {
        // A piece that would begin past the right edge is left out, since no width remains to
        // elide it into.
        if (part.text.isEmpty() || x >= w) continue;
        const QFontMetricsF fm(part.font);
        const QString shown = fm.elidedText(part.text, Qt::ElideRight, w - x);
        p.setFont(part.font);
        p.setPen(cardTextColor(part.tint, pal, part.font));
        // The y of drawText is the baseline. In a row of 20 with an ascent of 11 and a descent of
        // 3 it is (20 + 11 - 3) / 2 = 14, so the glyphs span 3 to 17.
        p.drawText(QPointF(x, (height() + fm.ascent() - fm.descent()) / 2), shown);
        // Moves on by the width of what was drawn, which for a cut piece is the shortened text.
        x += fm.horizontalAdvance(shown) + kPartGap;
    }
}

// ---- Fold overlay --------------------------------------------------------------------------

CardFoldOverlay::CardFoldOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay lies over the whole card, so without this it would take the clicks meant for the
    // buttons and for the card itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

// The value is clamped before it is compared, so two values beyond the same limit count as equal.
// At 0 the overlay is hidden and costs no painting; above 0 it is raised over the card's children.
void CardFoldOverlay::setDimming(double dimming) {
    dimming = std::clamp(dimming, 0.0, 1.0);
    if (dimming == dimming_) return;
    dimming_ = dimming;
    setVisible(dimming_ > 0);
    if (isVisible()) raise();
    update();
}

void CardFoldOverlay::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The image is painted at full strength and depends only on the size in device pixels. A
    // transition changes just the painter's opacity, so its steps reuse this image.
    if (image_.size() != pixels) {
        image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(ratio);
        image_.fill(Qt::transparent);
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Opacity 0.72 of the whole card, as the window colour at 0.28 over it.
        p.setBrush(Theme::withOpacity(Theme::windowBackground(palette()), 0.28));
        p.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    }
    QPainter p(this);
    p.setOpacity(dimming_);
    drawImageInBands(p, image_);
}

void CardFoldOverlay::changeEvent(QEvent* event) {
    // The image holds the window colour of the old palette, and the size test in paintEvent would
    // not notice that, so it is dropped here.
    if (event->type() == QEvent::PaletteChange) image_ = QImage();
    QWidget::changeEvent(event);
}

// ---- Card ----------------------------------------------------------------------------------

BotCardView::BotCardView(CardEnvironment& environment, QWidget* parent)
    : QWidget(parent), env_(environment) {
    // The corners outside the rounded shape stay unpainted, so Qt must still draw the background
    // behind the card.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The height comes from setFixedHeight in applyLayout; only the width is left to the
    // surrounding grid.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(kSpacing);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* symbolRow = new QHBoxLayout;
    symbolRow->setSpacing(8);
    symbolLabel_ = new widgets::StyledLabel(QString(), FontRole::title2);
    QFont symbolFont = symbolLabel_->font();
    symbolFont.setBold(true);
    symbolLabel_->setFont(symbolFont);
    cacheBadge_ =
        new CapsuleBadge(QString(), badgeStyle(FontRole::caption2, QFont::DemiBold, Theme::green(),
                                               Theme::withOpacity(Theme::green(), 0.15)));
    foldedBadge_ =
        new CapsuleBadge(QStringLiteral("FOLDED"),
                         badgeStyle(FontRole::caption2, QFont::Bold, Qt::white, Theme::gray()));
    foldedBadge_->setToolTip(QStringLiteral(
        "Starting bankroll below $/trade \u2014 no new entries until cash recovers"));
    runAllBadge_ =
        new CapsuleBadge(QStringLiteral("NEXT"),
                         badgeStyle(FontRole::caption2, QFont::Bold, Qt::white, Theme::purple()));
    for (QWidget* w : {static_cast<QWidget*>(symbolLabel_), static_cast<QWidget*>(cacheBadge_),
                       static_cast<QWidget*>(foldedBadge_), static_cast<QWidget*>(runAllBadge_)}) {
        symbolRow->addWidget(w, 0, Qt::AlignVCenter);
    }
    cacheBadge_->hide();
    foldedBadge_->hide();
    runAllBadge_->hide();
    symbolRow->addStretch(1);
    left->addLayout(symbolRow);
    nameLabel_ =
        new widgets::StyledLabel(QString(), FontRole::caption2, widgets::TextStyle::secondary);
    // The name is data, so characters such as < or & are shown as they are and not read as markup.
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setWordWrap(true);
    // Wrapping with this limit gives a long name at most two lines, so it cannot push the price
    // row far down a card of fixed height.
    nameLabel_->setMaximumHeight(QFontMetrics(nameLabel_->font()).lineSpacing() * 2);
    nameLabel_->hide();
    left->addWidget(nameLabel_);
    // The stretch lets the left side take the spare width and holds the timeframe badge at the
    // right edge.
    header->addLayout(left, 1);
    timeframeBadge_ = new CapsuleBadge(
        QString(), badgeStyle(FontRole::caption, QFont::Bold, Qt::white, Theme::purple(), 10, 5));
    header->addWidget(timeframeBadge_, 0, Qt::AlignTop);
    column_->addLayout(header);

    // Price row.
    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(12);
    priceLabel_ = new widgets::StyledLabel(Theme::missingFigure(), FontRole::title);
    // Digits of equal width keep the price from shifting sideways as its figures change; the
    // profit label gets the same font treatment.
    priceLabel_->setFont(widgets::monospacedDigitFont(priceLabel_->font()));
    profitLabel_ =
        new widgets::StyledLabel(QString(), FontRole::subheadline, widgets::TextStyle::secondary);
    profitLabel_->setFont(widgets::monospacedDigitFont(profitLabel_->font()));
    priceRow->addWidget(priceLabel_, 0, Qt::AlignBaseline);
    priceRow->addStretch(1);
    priceRow->addWidget(profitLabel_, 0, Qt::AlignBaseline);
    column_->addLayout(priceRow);

    indicatorRow_ = new IndicatorRowView(nullptr, &env_.settings());
    column_->addWidget(indicatorRow_);

    // Standard layout's strips and status block.
    positionStrip_ = new PositionStatusStrip;
    column_->addWidget(positionStrip_);
    statusBlock_ = new QWidget;
    // The block keeps its height when the run button is hidden or the strip changes, so the chart
    // below does not jump.
    statusBlock_->setFixedHeight(kStatusBlockHeight);
    auto* block = new QVBoxLayout(statusBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    backtestStrip_ = new BacktestStatusStrip;
    runButton_ = new widgets::TintedButton(QString(), Theme::purple());
    runButton_->setSymbol(QStringLiteral("play.fill"));
    block->addWidget(backtestStrip_);
    block->addWidget(runButton_);
    block->addStretch(1);
    column_->addWidget(statusBlock_);

    // Fit layout's compact block.
    compactBlock_ = new QWidget;
    auto* compact = new QVBoxLayout(compactBlock_);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->setSpacing(6);
    statusLineLabel_ = new widgets::ElidedLabel(QString(), FontRole::caption);
    QFont lineFont = widgets::monospacedDigitFont(statusLineLabel_->font());
    // The position line keeps its accent's hue: bold, its strokes show the colour itself (no
    // margin for thin strokes), and on a backing of the card's own base, not on the tint a
    // holding card takes, so the HOLD line's orange need not be deepened to brown to read.
    lineFont.setWeight(QFont::Bold);
    statusLineLabel_->setFont(lineFont);
    statusLineLabel_->setFixedHeight(16);
    statusLineLabel_->setContentsMargins(4, 0, 4, 0);
    // Paints the label's Window colour behind the text; applyStatusLineColours sets that colour to
    // the card's base.
    statusLineLabel_->setAutoFillBackground(true);
    applyStatusLineColours();
    // As wide as its text (cut at the card's width), so the backing ends with it.
    compact->addWidget(statusLineLabel_, 0, Qt::AlignLeft);
    auto* rowWidget = new QWidget;
    // At least one line high; a failure message wraps and makes it taller.
    rowWidget->setMinimumHeight(CardStatusRowView::kRowHeight);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    statusRowView_ = new CardStatusRowView;
    compactRunButton_ = new widgets::TintedButton(QString(), Theme::purple());
    compactRunButton_->setSymbol(QStringLiteral("play.fill"));
    // The button stays as wide as its title, and the status row beside it takes the rest.
    compactRunButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(statusRowView_, 1);
    row->addWidget(compactRunButton_);
    compact->addWidget(rowWidget);
    column_->addWidget(compactBlock_);
    // These labels hold colours fitted to the card's looks in the palette of the time: a new
    // palette fits them afresh (the labels alone would only re-fit the old fitted colour).
    widgets::followApplicationPalette(this, [this] {
        profitLabel_->setTextColor(cardTextColor(profitTint_, palette()));
        applyStatusLineColours();
    });

    chartArea_ = new CardChartArea(env_.settings());
    column_->addWidget(chartArea_, 1);
    // The standard layout's spare height stays below the chart (top-leading column).
    column_->addStretch(0);

    // The overlay is a child outside the column, and resizeEvent gives it the card's size.
    foldOverlay_ = new CardFoldOverlay(this);
    lookAnimation_ = new QVariantAnimation(this);
    lookAnimation_->setStartValue(0.0);
    lookAnimation_->setEndValue(1.0);
    lookAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation runs from 0 to 1 and carries only the progress; the two ends are fromLook_ and
    // toLook_, so both must be set before it starts.
    connect(lookAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        showLook(blendLooks(fromLook_, toLook_, value.toDouble()));
    });

    // Both layouts' buttons share one handler, which decides by the model's state and not by which
    // button was pressed.
    for (auto* button : {runButton_, compactRunButton_}) {
        connect(button, &QPushButton::clicked, this, &BotCardView::runClicked);
    }
    connect(&env_, &CardEnvironment::runAllChanged, this, &BotCardView::markDirty);
    connect(&env_, &CardEnvironment::backtestMonthsChanged, this, &BotCardView::markDirty);
    connect(&env_, &CardEnvironment::backtestsHeldChanged, this, &BotCardView::markDirty);
    connect(&env_, &CardEnvironment::marketDataKeyChanged, this, &BotCardView::markDirty);
    // A change of the cache goes to a new lookup instead of straight to a refresh; the card is
    // marked dirty only if the answer differs.
    connect(&env_, &CardEnvironment::cacheStatsChanged, this, &BotCardView::requestCoverage);
    connect(&env_.activityIndex(), &CardActivityIndexer::indexChanged, this,
            &BotCardView::markDirty);

    // The strips start empty at their usual heights.
    positionStrip_->setInput({});
    backtestStrip_->setInput({}, env_.backtestMonths());
    // Comes last because it shows, hides and stretches widgets that all have to exist.
    applyLayout();
}

BotCardView::~BotCardView() = default;

// Binding the same model again does nothing, and binding null just clears the card. Texts that
// depend on the card alone, such as symbol, timeframe and name, are set here once; everything that
// changes over time is left to refresh.
void BotCardView::bind(CardModel* model) {
    if (model == model_) return;
    // Clears the old card's candles, levels and answers first, so that none of them is taken for
    // the new card's.
    unbind();
    model_ = model;
    if (!model_) return;
    lookSettled_ = false;  // a recycled card takes its new card's look at once
    lookAnimation_->stop();
    modelConnection_ = connect(model_, &CardModel::changed, this, &BotCardView::markDirty);
    symbolLabel_->setText(QString::fromStdString(model_->symbol()));
    timeframeBadge_->setText(QString::fromStdString(model_->granularity()));
    cacheBadge_->setToolTip(QStringLiteral("Historical bars already on this computer for ") +
                            QString::fromStdString(model_->granularity()) +
                            QStringLiteral(". Connect Alpaca to gap-fill newer data."));
    std::optional<std::string> name = env_.displayName(model_->symbol());
    nameLabel_->setText(name ? QString::fromStdString(*name) : QString());
    nameLabel_->setVisible(name.has_value());
    // The panel exists only once the fit layout has been used. It is bound even while hidden, so
    // it already follows the right card when that layout returns.
    if (statsPanel_)
        statsPanel_->bind(model_->symbol(), model_->granularity(), model_->activityRun());
    // A preview found earlier for this card can be shown in the refresh below; the lookup on the
    // worker confirms or replaces it later.
    preview_ = env_.rememberedPreview(model_->cardKey());
    requestCoverage();
    // Refreshed now, not on the next turn or Run All's tick: until then the children would
    // still hold the previous card's price, strips and chart under the new card's name.
    refreshNow();
}

// Besides cutting the connection it resets the records of what was last shown, so that the
// comparisons in refresh start afresh for the next card. It also works without a model bound.
void BotCardView::unbind() {
    if (modelConnection_) disconnect(modelConnection_);
    modelConnection_ = {};
    model_ = nullptr;
    ++coverageGeneration_;  // a coverage answer for the old card is dropped
    coverage_.reset();
    coverageKnown_ = false;
    preview_.reset();
    showsPreview_ = false;
    cacheBadge_->hide();
    shownCandles_.reset();
    shownLevels_.reset();
    shownRunning_.reset();
    // The next card may have no levels or markers: it would send none, so none stay.
    chartArea_->chart()->setLevels({});
    markers_.clear();
    chartArea_->chart()->setMarkers({});
    // scheduled_ is left as it is: a callback already on its way still runs, clears that flag and
    // does nothing unless the view was marked dirty again.
    dirty_ = false;
}

void BotCardView::setFitHeight(std::optional<int> fitHeight) {
    if (fitHeight == fitHeight_) return;
    fitHeight_ = fitHeight;
    applyLayout();
    // The layout just shown was last filled for whatever card the view held then.
    refreshNow();
}

// A fit height below the minimum is raised to it; with no fit height the card has its standard
// height.
int BotCardView::cardHeight() const {
    return fitHeight_ ? std::max(*fitHeight_, kMinimumFitHeight) : kStandardHeight;
}

// Switches between the two layouts by visibility and stretch, with no widget destroyed. The stats
// panel is made on the first switch to fit, so cards that stay in the standard layout never pay
// for it.
void BotCardView::applyLayout() {
    const bool fit = fitHeight_.has_value();
    setFixedHeight(cardHeight());
    if (fit && !statsPanel_) {
        statsPanel_ =
            new CardStatsPanel(env_.activitySource(), env_.settings(), nullptr, env_.clock());
        statsPanel_->setPanelHeight(CardStatsPanel::kDefaultHeight);
        // Placed right under the indicator row. Inserting in the middle keeps the spare stretch at
        // the end of the column.
        column_->insertWidget(column_->indexOf(indicatorRow_) + 1, statsPanel_);
        if (model_)
            statsPanel_->bind(model_->symbol(), model_->granularity(), model_->activityRun());
    }
    if (statsPanel_) statsPanel_->setVisible(fit);
    positionStrip_->setVisible(!fit);
    statusBlock_->setVisible(!fit);
    compactBlock_->setVisible(fit);
    // In the fit layout the chart gets no fixed height and fills whatever the other parts leave.
    chartArea_->setFixedChartHeight(fit ? std::nullopt : std::optional<int>(kStandardChartHeight));
    // Spare height goes to exactly one place: to the chart in the fit layout, to the empty item at
    // the end in the standard one.
    column_->setStretchFactor(chartArea_, fit ? 1 : 0);
    column_->setStretch(column_->count() - 1, fit ? 0 : 1);
}

void BotCardView::setOnViewport(bool onViewport) {
    if (onViewport == onViewport_) return;
    onViewport_ = onViewport;
    chartArea_->setOnViewport(onViewport);
    // Changes that came while the card was out of sight left only the flag, so the refresh they
    // asked for is scheduled on its return.
    if (onViewport_ && dirty_) scheduleRefresh();
}

// The flag is set for a card out of sight too; scheduleRefresh turns such a card away, and
// setOnViewport picks it up later.
void BotCardView::markDirty() {
    if (!model_) return;
    dirty_ = true;
    scheduleRefresh();
}

// One refresh is pending at a time, so a burst of ten signals in one turn leads to a single
// refresh.
void BotCardView::scheduleRefresh() {
    if (scheduled_ || !onViewport_) return;
    scheduled_ = true;
    // Run All changes many cards at once, so their refreshes are gathered in the environment's
    // tick instead of each taking its own turn.
    if (env_.isRunAllRunning()) {
        env_.enlistForTick(this, [this] { runScheduledRefresh(); });
    } else {
        // Queued, so it runs after the present signal handlers have finished and sees the result
        // of all of them.
        QMetaObject::invokeMethod(
            this, [this] { runScheduledRefresh(); }, Qt::QueuedConnection);
    }
}

void BotCardView::runScheduledRefresh() {
    // Cleared before the tests, so that a change from here on can schedule again, even when this
    // call ends early.
    scheduled_ = false;
    // Time has passed since scheduling, so everything is tested again. A card that left the
    // viewport meanwhile keeps dirty_ and is refreshed on its return.
    if (!dirty_ || !onViewport_ || !model_) return;
    dirty_ = false;
    refresh();
}

// Does the costly first drawing ahead of time: it settles the sizes and then paints the card and
// its heavy parts into throwaway images. The gain is what these paints leave behind, such as the
// container image.
void BotCardView::warmUp() {
    warm_ = true;
    ensurePolished();
    // Kept images depend on size, so the layout has to be settled before anything is painted.
    column_->activate();
    if (!model_) {
        // The plain look, the one most cards show, so its container is ready.
        showLook(paintedLook(cardAppearance(false, false, CardSide::none), palette()));
    }
    // Parts that keep their drawings in images, painted on their own (some are hidden while
    // unbound or in this layout), so those images exist before the card first shows.
    for (QWidget* part : std::initializer_list<QWidget*>{
             this, chartArea_->chart(), chartArea_->strip(), positionStrip_, backtestStrip_}) {
        const qreal ratio = part->devicePixelRatioF();
        QImage scratch((QSizeF(part->size()) * ratio).toSize(),
                       QImage::Format_ARGB32_Premultiplied);
        // A part of zero width or height gives a null image and has nothing to prepare.
        if (scratch.isNull()) continue;
        // The scratch has the screen's ratio, so what is painted now has the same pixel size as in
        // the later real paint.
        scratch.setDevicePixelRatio(ratio);
        part->render(&scratch);
    }
}

// Runs a pending refresh at once, even off the viewport. A callback already scheduled then finds
// dirty_ cleared and does nothing.
void BotCardView::flushRefresh() {
    if (!dirty_ || !model_) return;
    dirty_ = false;
    refresh();
}

// Reads the palette afresh and sets the backing before the text colour. It has to run after a
// palette change and after each new status line, since both the base and the tint enter into the
// result.
void BotCardView::applyStatusLineColours() {
    const QColor base = palette().color(QPalette::Base);
    QPalette own = statusLineLabel_->palette();
    own.setColor(QPalette::Window, base);
    statusLineLabel_->setPalette(own);
    // The accent is fitted to the backing alone.
    statusLineLabel_->setUnderlay(base);
    // Only a line the card has shown holds a fitted colour; an unused one keeps its style.
    if (!(statusLine_ == CardStatusLine{}))
        statusLineLabel_->setTextColor(cardTintColor(statusLine_.tint, palette()));
}

// Unlike flushRefresh this needs no dirty flag: it is for moments when the view itself changed,
// such as a new model or layout.
void BotCardView::refreshNow() {
    if (!model_) return;
    dirty_ = false;
    refresh();
}

void BotCardView::requestCoverage() {
    // The number goes up even when no lookup follows, so an answer still on its way is dropped in
    // that case too.
    const std::uint64_t generation = ++coverageGeneration_;
    if (!model_ || (!env_.coverageLabel() && !env_.cachedPreviewLookup())) return;
    QPointer<BotCardView> self(this);
    // Only a card without candles of its own reads a preview.
    const engine::CandleList& own = model_->latestCandleSticks();
    CardEnvironment::PreviewLookup previewLookup;
    // Left empty for a card with candles of its own; the worker takes that as no preview wanted.
    if (!own || own->empty()) previewLookup = env_.cachedPreviewLookup();
    // The badge and the preview come from the same window's ends: one pool trip for both.
    platform::GlobalQueue::utility().async(
        [self, generation, lookup = env_.coverageLabel(), previewLookup = std::move(previewLookup),
         symbol = model_->symbol(), granularity = model_->granularity()] {
            std::optional<std::string> label =
                lookup ? lookup(symbol, granularity) : std::optional<std::string>();
            // Keeps apart a lookup that found nothing, which must clear the card's preview, and
            // one that was not made, which must leave it alone.
            const bool looked = static_cast<bool>(previewLookup);
            CardCachedPreviewRef preview = looked ? previewLookup(symbol, granularity) : nullptr;
            platform::postToMain(
                [self, generation, label = std::move(label), looked, preview = std::move(preview)] {
                    // The view may have been destroyed, bound anew or asked again while the worker
                    // ran; in each case the answer belongs to an older request.
                    if (!self || self->coverageGeneration_ != generation || !self->model_) return;
                    // A window that is gone, or no longer history (a sample once a key is
                    // stored), takes the card's preview with it.
                    if (looked) self->env_.rememberPreview(self->model_->cardKey(), preview);
                    // The first answer counts as a change even when it is empty, because the
                    // placeholder then goes from unknown history to none.
                    const bool known = std::exchange(self->coverageKnown_, true);
                    if (known && self->coverage_ == label && (!looked || self->preview_ == preview))
                        return;
                    self->coverage_ = label;
                    if (looked) self->preview_ = preview;
                    self->markDirty();
                });
        });
}

// The button starts a run, or cancels one that is downloading for this card alone. In any other
// running state the click is ignored, since the button stays enabled then to keep its focus.
void BotCardView::runClicked() {
    if (!model_) return;
    // While the card's own run waits for its history, the button cancels the download.
    if (model_->isBacktestRunning()) {
        if (!env_.isRunAllRunning() && model_->isCardDownloading()) model_->cancelCardDownload();
        return;
    }
    // The button is disabled while runs are held, but the state can change between refreshes, so
    // it is asked again here.
    if (env_.backtestsHeld()) return;
    model_->runCardBacktest(env_.backtestMonths());
}

// Copies the model's state into the children, and in most places compares first so that an
// unchanged value causes no layout or repaint. model_ must be set: its callers test that. The
// order matters in places, as currentJob_ is worked out first and then used for the look, the
// badges and the queued state.
void BotCardView::refresh() {
    ++refreshCount_;
    const CardModel& m = *model_;
    const bool runAll = env_.isRunAllRunning();
    const bool running = m.isBacktestRunning();
    const bool folded = m.isCardFolded();
    const std::int64_t months = env_.backtestMonths();
    currentJob_ =
        app::isCurrentRunAllCard(runAll, env_.runAllCurrentLabel(), m.symbol(), m.granularity());

    // Container.
    const CardLookState lookState{folded, currentJob_, m.openPositionSide()};
    applyLook(lookState, cardAppearance(folded, currentJob_, m.openPositionSide()));

    // Header badges.
    showIf(cacheBadge_, coverage_.has_value());
    if (coverage_) cacheBadge_->setText(QString::fromStdString(*coverage_));
    showIf(foldedBadge_, folded);
    showIf(runAllBadge_, currentJob_);
    if (currentJob_) {
        // During Run All the current card is picked before its own run starts, so the badge says
        // NEXT until then.
        runAllBadge_->setText(running ? QStringLiteral("Running") : QStringLiteral("NEXT"));
    }

    // Before the card's engine has candles of its own (no run yet, no keys), the newest
    // cached history stands in for them: chart, last price and indicators.
    const engine::CandleList& ownCandles = m.latestCandleSticks();
    // The preview gives way as soon as a run begins, even before that run has produced candles;
    // the placeholder with its progress shows in between.
    showsPreview_ = preview_ && (!ownCandles || ownCandles->empty()) && !running;
    const std::string& shownPrice = showsPreview_ ? preview_->price : m.currentPrice();
    const signals::IndicatorSnapshot& shownIndicators =
        showsPreview_ ? preview_->indicators : m.indicators();

    // Price row.
    const QString price = app::priceText(shownPrice);
    if (priceLabel_->text() != price) priceLabel_->setText(price);
    const double profit = m.totalRealProfit();
    const QString profitString = app::profitText(profit);
    if (profitLabel_->text() != profitString) profitLabel_->setText(profitString);
    const CardTint profitTint = signedTint(profit);
    // The first refresh sets the colour in any case: the tint may equal the member's starting
    // value, and then the label would not yet have been given its colour.
    if (profitTint != profitTint_ || refreshCount_ == 1) {
        profitTint_ = profitTint;
        profitLabel_->setTextColor(cardTextColor(profitTint_, palette()));
    }

    if (!(indicatorRow_->indicators() == shownIndicators))
        indicatorRow_->setIndicators(shownIndicators);
    // The panel can exist while the standard layout is shown; it is then hidden and not updated.
    if (statsPanel_ && fitHeight_) {
        // The panel and the result line describe the same backtest: the card's last.
        statsPanel_->setRun(m.activityRun());
        statsPanel_->setReplaying(running);
    }

    // A run can be cancelled from here only while this card's own download is under way, the same
    // condition that runClicked tests.
    const bool cancellable = running && !runAll && m.isCardDownloading();
    const QString runTitleStandard =
        cancellable ? QStringLiteral("Cancel") : runButtonTitle(running, months, false);
    const QString runTitleCompact =
        cancellable ? QStringLiteral("Cancel") : runButtonTitle(running, months, true);
    const bool held = env_.backtestsHeld();
    const QString help =
        held ? QStringLiteral("Preparing bundled starter history\u2026") : QString();
    // A card waiting its turn in Run All that has no result yet. One with an earlier result keeps
    // showing that instead.
    const bool queued = runAll && !currentJob_ && !m.backtestSummary();
    // Only the widgets of the layout in use are filled, so those of the other grow stale;
    // setFitHeight refreshes after each switch for this reason.
    if (!fitHeight_) {
        positionStrip_->setInput({m.holdSummary(),
                                  m.deployedSummary(),
                                  m.tpTargetSummary(),
                                  m.exitDistanceSummary(),
                                  {},
                                  std::nullopt,
                                  false});
        backtestStrip_->setInput({running, m.backtestProgressFraction(), m.backtestProgress(),
                                  m.backtestLastError(), m.backtestSummary(), queued},
                                 months);
        showIf(runButton_, !runAll);
        if (runButton_->text() != runTitleStandard) runButton_->setText(runTitleStandard);
        // Running keeps the button enabled, so a focused button stays focused.
        runButton_->setEnabled(!held);
        runButton_->setUnavailable(running && !cancellable);
        if (runButton_->toolTip() != help) runButton_->setToolTip(help);
    } else {
        const CardStatusLine line = cardStatusLine(m.holdSummary(), m.deployedSummary(),
                                                   m.tpTargetSummary(), m.exitDistanceSummary());
        if (!(line == statusLine_) || statusLineLabel_->text() != line.text) {
            statusLine_ = line;
            statusLineLabel_->setText(line.text);
            // Called after statusLine_ is stored, because it takes the tint from there.
            applyStatusLineColours();
        }
        statusRow_ = cardStatusRow(running, m.backtestProgressFraction(), m.backtestProgress(),
                                   m.backtestLastError(), m.backtestSummary(), queued, months);
        statusRowView_->setRow(statusRow_);
        showIf(compactRunButton_, !runAll);
        if (compactRunButton_->text() != runTitleCompact) {
            compactRunButton_->setText(runTitleCompact);
            compactRunButton_->adjustSize();
        }
        compactRunButton_->setEnabled(!held);
        compactRunButton_->setUnavailable(running && !cancellable);
        if (compactRunButton_->toolTip() != help) compactRunButton_->setToolTip(help);
    }

    // Chart area.
    const engine::CandleList& candles = showsPreview_ ? preview_->candles : ownCandles;
    // A missing list and an empty one are treated alike, and the code under !noCandles relies on
    // at least one candle being there.
    const bool noCandles = !candles || candles->empty();
    // A card without history of its own or cached says why, instead of waiting for candles
    // that will not come.
    const CardHistory history = !coverageKnown_         ? CardHistory::unknown
                                : coverage_ || preview_ ? CardHistory::cached
                                                        : CardHistory::none;
    const bool keyMissing = env_.marketDataKeyMissing();
    // The seeding brings history only to the cards of the shipped samples.
    const bool preparing = held && marketdata::hasShippedSample(m.symbol(), m.granularity());
    // Called on every refresh, also with candles, as this is what shows or hides the chart. The
    // help is empty with candles, so the chart area then has no tooltip.
    chartArea_->setPlaceholder(
        noCandles, running,
        chartPlaceholderText(running, QString::fromStdString(m.backtestProgress()), history,
                             keyMissing, preparing),
        noCandles ? chartPlaceholderHelp(running, history, keyMissing, preparing) : QString());
    // During a run without candles the placeholder already tells the progress, so the badge is
    // kept for a visible chart.
    chartArea_->setReplaying(running && !noCandles);
    if (!noCandles) {
        // The list last sent is remembered, so an unchanged one is not copied into the chart
        // again.
        if (candles != shownCandles_) {
            shownCandles_ = candles;
            // The chart gets a copy of the newest candles, the strip the whole list with the
            // count. If the count were 120, a list of 500 would give the chart its last 120 and a
            // list of 80 all of them.
            const std::size_t shown = std::min<std::size_t>(candles->size(), kDisplayCandleCount);
            chartArea_->chart()->setCandlesticks(std::vector<signals::Candlestick>(
                candles->end() - std::ptrdiff_t(shown), candles->end()));
            chartArea_->strip()->setCandles(candles, kDisplayCandleCount);
        }
        const engine::ChartLevelList& levels = m.chartLevels();
        if (levels != shownLevels_) {
            shownLevels_ = levels;
            // No levels are sent as an empty vector, which removes the ones drawn before.
            chartArea_->chart()->setLevels(levels ? *levels
                                                  : std::vector<engine::CardChartLevel>{});
        }
        // While Run All runs every card draws the plain chart; otherwise the trade markers.
        markersChart_ = !runAll;
        // Both marker vectors are kept and swapped, so their memory is used again from one refresh
        // to the next.
        markerScratch_.clear();
        if (markersChart_) {
            // Without an index the scratch stays empty, and the comparison below then takes away
            // any markers still on the chart.
            if (auto index = env_.activityIndex().current()) {
                const std::size_t shown =
                    std::min<std::size_t>(candles->size(), kDisplayCandleCount);
                // The time of the oldest candle on the chart, from which markers are wanted. With
                // 500 candles and 120 shown it is index 380; with fewer than the count it is index
                // 0.
                const double windowStart = (*candles)[candles->size() - shown].timestamp;
                index->markersFor(m.symbol(), m.granularity(), windowStart, markerScratch_);
            }
        }
        if (markerScratch_ != markers_) {
            markers_.swap(markerScratch_);
            chartArea_->chart()->setMarkers(markers_);
        }
    } else if (!markers_.empty()) {
        // markers_ mirrors what the chart holds, so both are emptied together; otherwise equal
        // markers would not be sent again when candles return.
        markers_.clear();
        chartArea_->chart()->setMarkers({});
    }
}

void BotCardView::resizeEvent(QResizeEvent*) {
    foldOverlay_->setGeometry(rect());
}

void BotCardView::paintEvent(QPaintEvent*) {
    // The container changes only with the look or the size: painted once into an image and
    // drawn in bands (see drawImageInBands).
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The size is compared in device pixels, so moving to a screen with another ratio leads to a
    // new image as well: 300 by 200 is 450 by 300 at 1.5.
    if (container_.size() != pixels || !(containerLook_ == shownLook_)) {
        containerLook_ = shownLook_;
        const ContainerCache::Key key{shownLook_, pixels, ratio,
                                      palette().color(QPalette::Base).rgba()};
        if (const QImage* shared = containerCache().find(key)) {
            // Copying a QImage shares its pixels, so cards with the same look use one image in
            // memory.
            container_ = *shared;
        } else {
            container_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            container_.setDevicePixelRatio(ratio);
            // Cleared by hand: QImage::fill hands large images to the global thread pool.
            std::memset(container_.bits(), 0, std::size_t(container_.sizeInBytes()));
            {
                // The inner block ends this painter before the image is copied into the cache
                // below.
                QPainter p(&container_);
                paintContainer(p);
            }
            // Each step of a blend has its own look, so storing them would soon push the settled
            // looks out of the small cache.
            if (lookAnimation_->state() != QAbstractAnimation::Running)
                containerCache().insert(key, container_);
        }
    }
    QPainter p(this);
    drawImageInBands(p, container_);
}

// Takes the card to a new look, at once or by a blend. A blend needs a card that has had a look
// before and can be seen; a freshly bound or hidden one jumps straight to the target.
void BotCardView::applyLook(const CardLookState& state, const CardAppearance& appearance) {
    appearance_ = appearance;
    const CardPaintedLook target = paintedLook(appearance, palette());
    const auto duration = lookSettled_ && isVisible() && onViewport_
                              ? lookTransitionDuration(lookState_, state)
                              : std::chrono::milliseconds(0);
    // Stored after the duration is worked out, because that compares the former state with the new
    // one.
    lookState_ = state;
    lookSettled_ = true;
    if (duration.count() == 0) {
        // A refresh that asks for no transition of its own lets a running one to the same target
        // finish, instead of jumping to its end.
        if (lookAnimation_->state() == QAbstractAnimation::Running && target == toLook_) return;
        lookAnimation_->stop();
        toLook_ = target;
        showLook(target);
        return;
    }
    // A change during a transition starts from what is shown now.
    lookAnimation_->stop();
    fromLook_ = shownLook_;
    toLook_ = target;
    lookAnimation_->setDuration(static_cast<int>(duration.count()));
    lookAnimation_->start();
}

// The one place where the shown look changes, for settled looks and for the steps of a blend.
// paintEvent sees that containerLook_ no longer matches and makes a new container; an equal look
// causes no repaint.
void BotCardView::showLook(const CardPaintedLook& look) {
    if (look == shownLook_) return;
    shownLook_ = look;
    foldOverlay_->setDimming(look.dimming);
    update();
}

// The length of the transition under way, not the time that remains; zero when the look is at
// rest.
std::chrono::milliseconds BotCardView::lookTransition() const {
    return lookAnimation_->state() == QAbstractAnimation::Running
               ? std::chrono::milliseconds(lookAnimation_->duration())
               : std::chrono::milliseconds(0);
}

void BotCardView::paintContainer(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The inset of 1 keeps the outline inside the card: a pen 2 wide reaches 1 beyond its path,
    // and anything outside the widget would be cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(shape, pal.color(QPalette::Base));
    if (shownLook_.tint.alpha() > 0) p.fillPath(shape, shownLook_.tint);
    if (shownLook_.glow > 0) {
        // The current job's purple glow, drawn as soft rings inside the edge (a card paints
        // only within itself).
        for (int i = 1; i <= 5; ++i) {
            // Five rings step inwards by 2 and grow fainter: at full glow the first has an opacity
            // of 0.35 * 5 / 6, about 0.29, and the fifth 0.35 / 6, about 0.06. The radius falls
            // with them from 11 to 7, so the corners stay concentric in appearance.
            QPen ring(Theme::withOpacity(Theme::purple(), 0.35 * shownLook_.glow * (6 - i) / 6.0),
                      2);
            p.setPen(ring);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2 * i, 2 * i, -2 * i, -2 * i), kCornerRadius - i,
                              kCornerRadius - i);
        }
    }
    // The outline is drawn last, so neither the tint nor the glow covers it.
    p.setPen(QPen(shownLook_.outline, shownLook_.outlineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void BotCardView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Dropped whatever the look: the base colour is painted into the image, and the test in
        // paintEvent compares only size and look.
        container_ = QImage();
        applyStatusLineColours();
        // Before the first applyLook there is no appearance to translate. Afterwards the look is
        // worked out again from appearance_, and a running blend is stopped because its two ends
        // hold colours of the old palette.
        if (lookSettled_) {
            lookAnimation_->stop();
            toLook_ = paintedLook(appearance_, palette());
            showLook(toLook_);
        }
    }
    QWidget::changeEvent(event);
}

// Accepting the press makes Qt send the matching release here too. A press of another button
// clears the flag, so it cannot be completed by a left release.
void BotCardView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void BotCardView::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button pressed on this card and released within it, so dragging off
    // the card before letting go cancels it.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->pos());
    pressed_ = false;
    if (click && model_) Q_EMIT detailsRequested(QString::fromStdString(model_->cardKey()));
}

// The button of the layout in use; the other layout's button exists too but lies in a hidden
// block.
widgets::TintedButton* BotCardView::runButton() const {
    return fitHeight_ ? compactRunButton_ : runButton_;
}

bool BotCardView::isRunButtonShown() const {
    // Asks whether the button would show if the card were shown, so the answer does not depend on
    // the card's window being open.
    return runButton()->isVisibleTo(this);
}
CandlestickChartView* BotCardView::chartView() const {
    return chartArea_->chart();
}
IndicatorStripView* BotCardView::indicatorStrip() const {
    return chartArea_->strip();
}

// The symbol, the badges now showing and the timeframe, in their order from left to right. A
// hidden badge keeps its old text, so visibility is tested first.
QStringList BotCardView::badgeTexts() const {
    QStringList texts{symbolLabel_->text()};
    for (CapsuleBadge* b : {cacheBadge_, foldedBadge_, runAllBadge_}) {
        if (b->isVisibleTo(this)) texts << b->text();
    }
    texts << timeframeBadge_->text();
    return texts;
}

QString BotCardView::nameText() const {
    // The label's visibility is what tells a card with a name from one without, as bind sets both
    // together.
    return nameLabel_->isVisibleTo(this) ? nameLabel_->text() : QString();
}
QString BotCardView::priceText() const {
    return priceLabel_->text();
}
QString BotCardView::profitText() const {
    return profitLabel_->text();
}

}  // namespace quillex::app
