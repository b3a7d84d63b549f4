/*
 * Draws two kinds of push button by hand and leaves clicking and focus to QPushButton. The setters
 * only store state and ask for a repaint, plus a new layout where the size can change; the colours
 * are worked out from that state at paint time, so no stored colour can go stale. TintedButton
 * also keeps one rendered icon pixmap between paints. In both classes sizeHint and the painting
 * use the same text flags and font, and the two must stay in step or titles end up clipped or off
 * centre.
 */
#include "widgets/Buttons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {

constexpr qreal kHoverLighten = 0.12;
constexpr qreal kPressedDarken = 0.18;
constexpr qreal kDisabledFillOpacity = 0.10;
constexpr qreal kFocusRingWidth = 2;
constexpr qreal kFocusRingOpacity = 0.85;
constexpr int kLinkPadding = 2;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextHideMnemonic | Qt::TextSingleLine;

// Moves each channel of one colour towards another by the given share and keeps the first colour's
// alpha. With amount 0.12 towards white, a channel of 0.5 becomes 0.56; with 0.18 towards black it
// becomes 0.41.
QColor blend(const QColor& from, const QColor& to, qreal amount) {
    auto mix = [amount](float a, float b) { return static_cast<float>(a + (b - a) * amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), from.alphaF());
}

void drawFocusRing(QPainter& painter, const QRectF& area, qreal radius,
                   qreal width = kFocusRingWidth) {
    QPen pen(Theme::withOpacity(Theme::accent(), kFocusRingOpacity), width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half the width would fall outside the area and be clipped;
    // a width of 2 is moved in by 1.
    const qreal inset = width / 2;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
}

// The active colours: a disabled button's own palette group is already greyed out.
QPalette activePalette(const QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setCurrentColorGroup(QPalette::Active);
    return palette;
}

// The tint deepened just enough that the white title reads on it at 4.5:1 even in its
// lightened hover state; a deep tint stays as it is.
QColor titleReadableFill(QColor tint) {
    constexpr double kRatio = Theme::kReadableTextContrast;
    // Each round takes 4% off every channel and tests the hover colour, which is the lightest fill
    // the title sits on. The cap of 40 rounds guarantees an end; by then a channel is down to
    // about a fifth of its start.
    for (int step = 0; step < 40 && Theme::contrastRatio(
                                        Qt::white, blend(tint, Qt::white, kHoverLighten)) < kRatio;
         ++step)
        tint = blend(tint, Qt::black, 0.04);
    return tint;
}

}  // namespace

TintedButton::TintedButton(const QString& title, const QColor& tint, QWidget* parent)
    : QPushButton(title, parent), tint_(tint) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFont(roleFont(FontRole::body));
    // Qt repaints the button when the pointer enters or leaves, which currentFill needs since it
    // reads underMouse.
    setAttribute(Qt::WA_Hover);
    setIconSize(QSize(kIconSize, kIconSize));
}

void TintedButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void TintedButton::setDestructive(bool destructive) {
    destructive_ = destructive;
    update();
}

void TintedButton::setSymbol(const QString& name) {
    setIcon(name.isEmpty() ? QIcon() : symbolIcon(name));
    // Dropping the pixmap makes iconPixmap render again at the next paint that shows an icon.
    iconCache_ = QPixmap();
    updateGeometry();
    update();
}

void TintedButton::setIconOnly(bool iconOnly) {
    iconOnly_ = iconOnly;
    // Without a visible title, assistive tools still need a name. One that is already set is kept,
    // so a later change of the title does not reach it.
    if (accessibleName().isEmpty()) setAccessibleName(displayTitle());
    updateGeometry();
    update();
}

// Unlike setEnabled(false), this leaves the widget's enabled state alone; hitButton and
// keyPressEvent turn the presses away and looksEnabled switches the colours.
void TintedButton::setUnavailable(bool unavailable) {
    if (unavailable == unavailable_) return;
    unavailable_ = unavailable;
    // Ends a press in progress, so releasing the mouse afterwards does not click.
    if (unavailable_) setDown(false);
    update();
}

// QAbstractButton asks this before it reacts to the mouse, so returning false is enough to stop a
// press from starting.
bool TintedButton::hitButton(const QPoint& pos) const {
    return !unavailable_ && QPushButton::hitButton(pos);
}

void TintedButton::keyPressEvent(QKeyEvent* event) {
    // The keys that would press it; the others (Tab, arrows) move on as usual.
    if (unavailable_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                         event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select)) {
        // Accepting the key keeps it from travelling to the parent, where Return could set off
        // something else, such as a dialog's default button.
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// Turns the button text into what the user reads. Escaped ampersands are parked as a control
// character while the single mnemonic marks are removed, then put back: "Save && &Quit" becomes
// "Save & Quit".
QString TintedButton::displayTitle() const {
    QString title = text();
    title.replace(QLatin1String("&&"), QLatin1String("\x01"));
    title.remove(QLatin1Char('&'));
    title.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return title;
}

// The order of the tests sets the priority: the disabled look wins over everything, and pressed
// wins over hover because the pointer is normally over a button being pressed.
QColor TintedButton::currentFill() const {
    if (!looksEnabled()) return Theme::fill(activePalette(*this), kDisabledFillOpacity);
    const QColor base = titleReadableFill(destructive_ ? Theme::red() : tint_);
    if (isDown()) return blend(base, Qt::black, kPressedDarken);
    if (underMouse()) return blend(base, Qt::white, kHoverLighten);
    return base;
}

QColor TintedButton::currentTitleColor() const {
    return looksEnabled() ? QColor(Qt::white) : Theme::secondary(activePalette(*this));
}

// Returns the icon in the given colour, rendered again only when the colour, the screen's pixel
// ratio or the icon itself differs from the cached one. The reference points at the member, so it
// holds only until the next call or setSymbol.
const QPixmap& TintedButton::iconPixmap(const QColor& color) {
    const qreal ratio = devicePixelRatioF();
    if (iconCache_.isNull() || iconCacheColor_ != color.rgba() || iconCacheRatio_ != ratio ||
        iconCacheKey_ != icon().cacheKey()) {
        iconCache_ = tintedPixmap(icon(), iconSize(), color, ratio);
        iconCacheColor_ = color.rgba();
        iconCacheRatio_ = ratio;
        iconCacheKey_ = icon().cacheKey();
    }
    return iconCache_;
}

QSize TintedButton::sizeHint() const {
    const bool hasIcon = !icon().isNull();
    int width = 2 * kHorizontalPadding;
    if (hasIcon) width += iconSize().width();
    // An icon-only button that has no icon falls back to its title, as in paintEvent, so it is
    // never blank. With an icon and a title 100 wide the sum is 24 + 16 + 6 + 100 = 146.
    if (!iconOnly_ || !hasIcon) {
        const QFontMetrics metrics(font());
        if (hasIcon) width += kIconSpacing;
        width += metrics.size(Qt::TextHideMnemonic | Qt::TextSingleLine, text()).width();
    }
    if (iconOnly_ && hasIcon) width = kHeight + 2;  // a near-square button
    return {width, kHeight};
}

QSize TintedButton::minimumSizeHint() const {
    return sizeHint();
}

void TintedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, currentFill());

    const QColor titleColor = currentTitleColor();
    const bool hasIcon = !icon().isNull();
    const bool showTitle = !iconOnly_ || !hasIcon;
    const QFontMetrics metrics(font());
    const int titleWidth =
        showTitle ? metrics.size(Qt::TextHideMnemonic | Qt::TextSingleLine, text()).width() : 0;
    const int iconWidth = hasIcon ? iconSize().width() : 0;
    const int gap = hasIcon && showTitle ? kIconSpacing : 0;
    // Icon and title centred together; a wider button keeps them centred.
    int x = (width() - (iconWidth + gap + titleWidth)) / 2;
    if (hasIcon) {
        const QPixmap& pixmap = iconPixmap(titleColor);
        painter.drawPixmap(x, (height() - iconSize().height()) / 2, pixmap);
        x += iconWidth + gap;
    }
    if (showTitle) {
        painter.setPen(titleColor);
        painter.setFont(font());
        painter.drawText(QRect(x, 0, titleWidth, height()), kTextFlags, text());
    }
    if (hasFocus()) drawFocusRing(painter, area, kCornerRadius);
}

void TintedButton::changeEvent(QEvent* event) {
    // setFont sends a FontChange event, a different type, so this does not call itself without
    // end.
    if (event->type() == QEvent::ApplicationFontChange) setFont(roleFont(FontRole::body));
    QPushButton::changeEvent(event);
}

LinkButton::LinkButton(const QString& title, FontRole role, QWidget* parent)
    : QPushButton(title, parent), role_(role) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(roleFont(role));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setFontRole(FontRole role) {
    // Kept so that changeEvent can build the font again from the role when the application font
    // changes.
    role_ = role;
    setFont(roleFont(role));
    updateGeometry();
}

QColor LinkButton::currentTextColor() const {
    const QPalette palette = activePalette(*this);
    if (!isEnabled()) return Theme::secondary(palette);
    // A link sits on the window, a list's base or a faint row or bar fill over either: the
    // accent reads on each of those plain surfaces.
    const std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette);
    const QColor link =
        Theme::forFont(Theme::readableTextTint(Theme::accent(), surfaces), surfaces, font());
    if (!isDown()) return link;
    // Pressed: a step towards the primary text, so it reads stronger, never fainter.
    return Theme::over(Theme::withOpacity(Theme::primary(palette), 0.3), link);
}

// The text size plus 2 pixels on each side, which leaves room for the one-pixel focus ring.
QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return metrics.size(Qt::TextHideMnemonic | Qt::TextSingleLine, text()) +
           QSize(2 * kLinkPadding, 2 * kLinkPadding);
}

QSize LinkButton::minimumSizeHint() const {
    return sizeHint();
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(currentTextColor());
    painter.drawText(rect(), kTextFlags, text());
    if (hasFocus()) drawFocusRing(painter, QRectF(rect()), 3, 1);
}

void LinkButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange) setFont(roleFont(role_));
    QPushButton::changeEvent(event);
}

}  // namespace quillex::widgets
