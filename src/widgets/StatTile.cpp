/*
 * Paints two or three lines of text on an optional rounded fill, with sizes, paddings and fonts
 * chosen by the style. Setters and font changes go through relayoutText, which measures the texts
 * and prepares them; the rectangles, size hints and painting then read those stored sizes. Colours
 * take another path: paintEvent asks textTints for pens that read on the tile's fill, and the
 * answer is kept until one of its inputs changes. A new text therefore costs a layout but no
 * colour search, and a new colour costs a search but no layout.
 */
#include "widgets/StatTile.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::widgets {

StatTile::StatTile(const QString& label, const QString& value, const QColor& color, QWidget* parent)
    : StatTile(label, value, color, StatTileStyle::tile, parent) {}

StatTile::StatTile(const QString& label, const QString& value, const QColor& color,
                   StatTileStyle style, QWidget* parent)
    : QWidget(parent), style_(style), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The fill is translucent and its corners are rounded, so what lies behind the tile has to
    // show through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Left on its default, QStaticText guesses the format, and a text that looks like markup would
    // be read as rich text.
    label_.setTextFormat(Qt::PlainText);
    value_.setTextFormat(Qt::PlainText);
    caption_.setTextFormat(Qt::PlainText);
    label_.setText(label);
    value_.setText(value);
    // Comes after the texts are set, because it ends in relayoutText, which measures them.
    updateFonts();
}

void StatTile::setLabel(const QString& label) {
    // An unchanged text returns early, so an owner may set it repeatedly without a new layout or
    // repaint.
    if (label == label_.text()) return;
    label_.setText(label);
    relayoutText();
}

void StatTile::setValue(const QString& value) {
    if (value == value_.text()) return;
    value_.setText(value);
    relayoutText();
}

void StatTile::setCaption(const QString& caption) {
    if (caption == caption_.text()) return;
    caption_.setText(caption);
    relayoutText();
}

void StatTile::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    // Sizes do not depend on the colour, so a repaint is enough; textTints sees the new colour
    // during it.
    update();
}

int StatTile::horizontalPadding() const {
    switch (style_) {
        case StatTileStyle::tile:
            return kHorizontalPadding;
        case StatTileStyle::chip:
            return kChipHorizontalPadding;
        case StatTileStyle::cell:
            return 0;
        case StatTileStyle::summary:
            return kSummaryPadding;
    }
    return kHorizontalPadding;
}

int StatTile::verticalPadding() const {
    switch (style_) {
        case StatTileStyle::tile:
            return kVerticalPadding;
        case StatTileStyle::chip:
            return kChipVerticalPadding;
        case StatTileStyle::cell:
            return 0;
        case StatTileStyle::summary:
            return kSummaryPadding;
    }
    return kVerticalPadding;
}

int StatTile::spacing() const {
    return style_ == StatTileStyle::summary ? kSummarySpacing : kSpacing;
}

QColor StatTile::fillColor() const {
    return fillColor(color_, style_, palette());
}

// Needs no tile, so textSurfaces and fitColoursAhead can work out a fill from a colour, style and
// palette alone.
QColor StatTile::fillColor(const QColor& color, StatTileStyle style, const QPalette& palette) {
    switch (style) {
        case StatTileStyle::tile:
            return Theme::withOpacity(color, kFillOpacity);
        case StatTileStyle::chip:
            return Theme::fill(palette, kChipFillOpacity);
        case StatTileStyle::cell:
            return Qt::transparent;
        case StatTileStyle::summary:
            return Theme::withOpacity(color, kSummaryFillOpacity);
    }
    return Qt::transparent;
}

std::vector<QColor> StatTile::textSurfaces(const QColor& color, StatTileStyle style,
                                           const QPalette& palette) {
    const QColor fill = fillColor(color, style, palette);
    std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette);
    // The fill is translucent, so what a text is read against is the blend. One entry comes out
    // for each plain surface, and a tint has to read on all of them because the tile does not know
    // which one it lies on.
    for (QColor& surface : surfaces) surface = Theme::over(fill, surface);
    return surfaces;
}

// Reads nothing but its arguments and touches no widget. It builds the same surfaces textTints
// will ask about, so style and palette must match those of the later tiles. Two colours over three
// plain surfaces would give six entries, passed on in one call.
void StatTile::fitColoursAhead(const std::vector<QColor>& colours, StatTileStyle style,
                               const QPalette& palette) {
    std::vector<QColor> surfaces;
    for (const QColor& colour : colours)
        for (const QColor& surface : textSurfaces(colour, style, palette))
            surfaces.push_back(surface);
    Theme::fitRolesAhead(surfaces);
}

// The fonts come from roles, not from the widget's own font. The closing relayoutText is needed
// because every stored size and prepared text belongs to the old fonts.
void StatTile::updateFonts() {
    if (style_ == StatTileStyle::summary) {
        labelFont_ = roleFont(FontRole::caption);
        valueFont_ = monospacedDigitFont(roleFont(FontRole::headline));
    } else {
        labelFont_ = roleFont(FontRole::caption2);
        // A chip and a cell share the smaller caption role here; summary was handled above.
        const FontRole valueRole =
            style_ == StatTileStyle::tile ? FontRole::subheadline : FontRole::caption;
        valueFont_ = monospacedDigitFont(roleFont(valueRole, QFont::DemiBold));
    }
    captionFont_ = monospacedDigitFont(roleFont(FontRole::caption2));
    relayoutText();
}

// Must run after any change of text or font, since painting and the size hints trust the stored
// sizes without measuring again.
void StatTile::relayoutText() {
    const QFontMetrics labelMetrics(labelFont_);
    const QFontMetrics valueMetrics(valueFont_);
    labelSize_ = QSize(labelMetrics.horizontalAdvance(label_.text()), labelMetrics.height());
    valueSize_ = QSize(valueMetrics.horizontalAdvance(value_.text()), valueMetrics.height());
    if (caption_.text().isEmpty()) {
        // An empty size is the mark for no caption: captionRect, sizeHint and paintEvent all test
        // it and leave out the line and its spacing.
        captionSize_ = QSize(0, 0);
    } else {
        const QFontMetrics captionMetrics(captionFont_);
        captionSize_ =
            QSize(captionMetrics.horizontalAdvance(caption_.text()), captionMetrics.height());
        caption_.prepare(QTransform(), captionFont_);
    }
    // Prepared with the same font that paintEvent sets and with no transform, so that drawing can
    // reuse the layout.
    label_.prepare(QTransform(), labelFont_);
    value_.prepare(QTransform(), valueFont_);
    updateGeometry();
    update();
}

QRect StatTile::labelRect() const {
    return {horizontalPadding(), verticalPadding(), labelSize_.width(), labelSize_.height()};
}

QRect StatTile::valueRect() const {
    return {horizontalPadding(), verticalPadding() + labelSize_.height() + spacing(),
            valueSize_.width(), valueSize_.height()};
}

QRect StatTile::captionRect() const {
    if (captionSize_.isEmpty()) return {};
    // QRect's bottom is the last row inside the rectangle, hence the + 1. In a summary tile with a
    // label 14 high and a value 20 high, the value starts at 12 + 14 + 4 = 30, its bottom is 49
    // and the caption starts at 54.
    return {horizontalPadding(), valueRect().bottom() + 1 + spacing(), captionSize_.width(),
            captionSize_.height()};
}

QSize StatTile::sizeHint() const {
    // The caption brings its own spacing. For that same summary tile with a caption 12 high, the
    // height is 14 + 4 + 20 + 16 + 24 = 78; without the caption it is 62.
    const int captionHeight = captionSize_.isEmpty() ? 0 : spacing() + captionSize_.height();
    const int textWidth = std::max({labelSize_.width(), valueSize_.width(), captionSize_.width()});
    return {textWidth + 2 * horizontalPadding(), labelSize_.height() + spacing() +
                                                     valueSize_.height() + captionHeight +
                                                     2 * verticalPadding()};
}

QSize StatTile::minimumSizeHint() const {
    // A summary tile shares a row with others: it may narrow down to its figure, eliding the
    // title and the caption, so a narrow pane does not grow to fit three long captions.
    if (style_ == StatTileStyle::summary) {
        // The height stays that of the full hint, since eliding shortens lines but does not remove
        // them. A figure 40 wide gives a minimum width of 40 + 24 = 64.
        return {valueSize_.width() + 2 * horizontalPadding(), sizeHint().height()};
    }
    return sizeHint();
}

void StatTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (style_ != StatTileStyle::cell) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, fillColor());
    }
    const int room = width() - 2 * horizontalPadding();
    // Prepared text while it fits; a narrowed summary tile elides to the room there is.
    auto draw = [&](const QStaticText& text, const QRect& where, const QFont& font) {
        painter.setFont(font);
        // The other styles draw their full text at any width; their minimum size hint already asks
        // for all of it.
        if (style_ != StatTileStyle::summary || where.width() <= room) {
            painter.drawStaticText(where.topLeft(), text);
            return;
        }
        // Prepared text cannot be shortened, so the elided string is laid out here, on each paint
        // while the tile is too narrow.
        const QFontMetrics metrics(font);
        painter.drawText(QRect(where.left(), where.top(), room, where.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text.text(), Qt::ElideRight, room));
    };
    const TextTints& tints = textTints();
    painter.setPen(tints.label);
    draw(label_, labelRect(), labelFont_);
    painter.setPen(color_.isValid() ? tints.value : color_);
    draw(value_, valueRect(), valueFont_);
    if (!captionSize_.isEmpty()) {
        painter.setPen(tints.caption);
        draw(caption_, captionRect(), captionFont_);
    }
}

// The searches for readable tints take a while: a tile repainted as a run goes on finds them
// again only when its colour, fill, palette or fonts have changed.
const StatTile::TextTints& StatTile::textTints() const {
    const QColor fill = fillColor();
    TextTints key;
    // An invalid colour reports the same rgba as opaque black, so it is kept apart as an empty
    // optional.
    key.color = color_.isValid() ? std::optional(color_.rgba()) : std::nullopt;
    key.fill = fill.rgba();
    key.palette = palette().cacheKey();
    // The fonts belong to the key because the contrast asked for depends on the font.
    key.fonts = {labelFont_.key(), valueFont_.key(), captionFont_.key()};
    if (tints_ && tints_->color == key.color && tints_->fill == key.fill &&
        tints_->palette == key.palette && tints_->fonts == key.fonts)
        return *tints_;
    ++textTintSearches_;
    // The tile's own fill over whichever plain surface it lies on.
    const std::vector<QColor> surfaces = textSurfaces(color_, style_, palette());
    // Secondary text reads on each of them, caption-sized text with a margin.
    auto secondary = [&](const QFont& font) {
        return Theme::withContrast(Theme::secondary(palette()), surfaces,
                                   Theme::fittedContrast(font));
    };
    // Label and caption are searched separately, as their fonts differ in the summary style.
    key.label = secondary(labelFont_);
    // The colour is first made readable on the surfaces and then fitted to the value's font. An
    // invalid colour skips both steps, and paintEvent tests the same condition before using the
    // value tint.
    if (color_.isValid())
        key.value = Theme::forFont(Theme::readableTextTint(color_, surfaces), surfaces, valueFont_);
    key.caption = secondary(captionFont_);
    // Stored with its key, so the next paint with the same inputs returns above. The returned
    // reference refers to this stored entry, which a later search replaces; use it at once and do
    // not keep it.
    tints_ = std::move(key);
    return *tints_;
}

void StatTile::changeEvent(QEvent* event) {
    // New fonts change the sizes and need a full layout. A new palette needs just a repaint,
    // because its cache key no longer matches and textTints searches again.
    if (event->type() == QEvent::ApplicationFontChange) updateFonts();
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

}  // namespace quillex::widgets
