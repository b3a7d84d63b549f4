/*
 * Draws three readings as badges in a row, then the signal word if there is one. A new snapshot
 * triggers layout and repaint; sizeHint() and paintEvent() each derive badges and word afresh from
 * it and the current offsets, and both measure through badgeSize(), so the hinted and drawn widths
 * agree. No derived value is kept, so changed offsets take effect the next time the row is
 * measured or painted.
 */
#include "app/cards/IndicatorRowView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/cards/CardAppearance.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::Theme;

namespace {

constexpr double kSpacing = 6;
constexpr double kBadgeMinWidth = 36;
constexpr double kPadX = 4;
constexpr double kPadY = 3;
constexpr double kStackSpacing = 2;

QFont pixelFont(int pixels, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

const QFont& labelFont() {
    static const QFont f = pixelFont(9, QFont::Medium);
    return f;
}
const QFont& valueFont() {
    // Digits of equal width keep a badge from changing size while its reading changes within the
    // same number of digits.
    static const QFont f = widgets::monospacedDigitFont(pixelFont(11, QFont::DemiBold));
    return f;
}
const QFont& wordFont() {
    static const QFont f = pixelFont(9, QFont::Bold);
    return f;
}

// The wider of the two texts decides: 20 plus padding is 28 and is raised to 36, while 31 gives
// 39.
QSizeF badgeSize(const IndicatorRowView::Badge& badge) {
    const QFontMetricsF label(labelFont());
    const QFontMetricsF value(valueFont());
    const double textWidth =
        std::max(label.horizontalAdvance(badge.label), value.horizontalAdvance(badge.value));
    return {std::max(kBadgeMinWidth, textWidth + 2 * kPadX),
            label.height() + kStackSpacing + value.height() + 2 * kPadY};
}

}  // namespace

IndicatorRowView::IndicatorRowView(QWidget* parent, settings::TradingSettingsStore* settings)
    : QWidget(parent), settings_(settings) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void IndicatorRowView::setIndicators(const signals::IndicatorSnapshot& indicators) {
    // An equal snapshot costs neither a layout pass nor a repaint.
    if (indicators == indicators_) return;
    indicators_ = indicators;
    // A longer reading or a signal word that comes or goes changes the size hint.
    updateGeometry();
    update();
}

signals::IndicatorThresholdOffsets IndicatorRowView::offsets() const {
    const settings::TradingSettingsStore& s =
        settings_ ? *settings_ : settings::TradingSettingsStore::shared();
    // The values are positional, so their order must match the fields of the struct.
    return {s.rsiUpOffset(), s.rsiDownOffset(), s.stoUpOffset(), s.stoDownOffset()};
}

std::array<IndicatorRowView::Badge, 3> IndicatorRowView::badges() const {
    const auto o = offsets();
    // Worked out once, because K and D share one highlight.
    const IndicatorHighlight sto = stochasticHighlight(indicators_, o);
    return {
        Badge{QStringLiteral("RSI"), readingText(indicators_.rsi), rsiHighlight(indicators_, o)},
        Badge{QStringLiteral("STO K"), readingText(indicators_.stoK), sto},
        Badge{QStringLiteral("STO D"), readingText(indicators_.stoD), sto}};
}

SignalWord IndicatorRowView::word() const {
    return signalWord(indicators_, offsets());
}

QSize IndicatorRowView::sizeHint() const {
    double width = 0;
    double height = 0;
    for (const Badge& badge : badges()) {
        const QSizeF size = badgeSize(badge);
        // Each badge brings the gap after it. Three badges of 36 make 126; without a word the last
        // gap is taken off again, giving 120, and with one it separates the word from the badges.
        width += size.width() + kSpacing;
        height = std::max(height, size.height());
    }
    const QString word = signalWordText(this->word());
    if (word.isEmpty()) {
        width -= kSpacing;
    } else {
        width += QFontMetricsF(wordFont()).horizontalAdvance(word);
    }
    // Rounded up, so a fractional text width is not cut off.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void IndicatorRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const double rowHeight = height();
    double x = 0;
    // Secondary text on the badges' fill, over a card's looks or a sheet's plain surfaces;
    // the caption-sized labels with their margin.
    std::vector<QColor> surfaces = cardTextSurfaces(pal);
    for (const QColor& plain : Theme::plainTextSurfaces(pal)) surfaces.push_back(plain);
    // The badge fill is translucent, so the text really stands on the fill blended over each
    // possible surface; contrast has to be judged against those blends.
    for (QColor& surface : surfaces) surface = Theme::over(Theme::fill(pal, 0.06), surface);
    const QColor labelColor =
        Theme::withContrast(Theme::secondary(pal), surfaces, Theme::fittedContrast(labelFont()));
    const QColor valueColor =
        Theme::withContrast(Theme::secondary(pal), surfaces, Theme::fittedContrast(valueFont()));
    for (const Badge& badge : badges()) {
        const QSizeF size = badgeSize(badge);
        // Centred, since the row can be given more height than the badges need.
        const QRectF box(x, (rowHeight - size.height()) / 2, size.width(), size.height());
        // Reset for each badge, because the previous one left its text pen set and the box would
        // get an outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill(pal, 0.06));
        painter.drawRoundedRect(box, 4, 4);
        const QFontMetricsF label(labelFont());
        const QFontMetricsF value(valueFont());
        const QRectF labelRect(box.left(), box.top() + kPadY, box.width(), label.height());
        // Stacked in the same steps as badgeSize() adds them up, so a change to the padding or gap
        // must keep both in line.
        const QRectF valueRect(box.left(), labelRect.bottom() + kStackSpacing, box.width(),
                               value.height());
        painter.setFont(labelFont());
        painter.setPen(labelColor);
        painter.drawText(labelRect, Qt::AlignCenter, badge.label);
        painter.setFont(valueFont());
        // Neutral readings use the secondary colour fitted to the value font; the other two are
        // adapted to the card's surfaces by cardTextColor().
        painter.setPen(
            badge.highlight == IndicatorHighlight::bullish   ? cardTextColor(Theme::green(), pal)
            : badge.highlight == IndicatorHighlight::bearish ? cardTextColor(Theme::red(), pal)
                                                             : valueColor);
        painter.drawText(valueRect, Qt::AlignCenter, badge.value);
        x += size.width() + kSpacing;
    }
    const SignalWord w = word();
    if (w != SignalWord::none) {
        painter.setFont(wordFont());
        painter.setPen(
            cardTextColor(w == SignalWord::longWord ? Theme::green() : Theme::red(), palette()));
        // After the loop x is already one gap past the last badge, the place sizeHint() reserves
        // for the word; it may use all the width left.
        painter.drawText(QRectF(x, 0, width() - x, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         signalWordText(w));
    }
}

}  // namespace quillex::app
