/*
 * Shows a choice as a button whose child labels draw the symbol and texts, while the button itself
 * paints just the fill, border and focus ring. The constructor lays out the children and lets
 * clicks pass through them. The owner then reports the selection through setSelected, which gives
 * the labels the same tint that paintEvent fills with, so the two must stay in step. The size
 * methods use the tile's own layout, raised to a common minimum height.
 */
#include "editors/ChoiceTile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/BetaBadge.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolLabel.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::Theme;

ChoiceTile::ChoiceTile(const QString& symbol, const QString& title, bool betaBadge,
                       const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent),
      title_(new StyledLabel(title, FontRole::subheadline)),
      subtitle_(new StyledLabel(subtitle, FontRole::caption2, widgets::TextStyle::secondary)),
      hasBadge_(betaBadge) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // A click does not take the focus, so the focus ring follows the Tab key rather than the
    // mouse.
    setFocusPolicy(Qt::TabFocus);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    const int iconSize = 16;
    auto* icon = new widgets::SymbolLabel(symbol, iconSize, widgets::SymbolLabel::primaryInk());
    icon->setFixedWidth(iconSize);
    // Measured after the title turned demi-bold: a 20 px title line gives a 20 px icon box, a 13
    // px line keeps 16.
    icon->setFixedHeight(std::max(iconSize, QFontMetrics(title_->font()).height()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(title_);
    if (betaBadge) {
        badge_ = new widgets::BetaBadge;
        titleRow->addWidget(badge_);
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addWidget(subtitle_);
    // This makes the column's labels children of the tile, which the search below needs to find
    // them.
    row->addLayout(column, 1);
    // The labels only show: clicks anywhere on the tile reach the button.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The width hint is ignored so that a long subtitle wraps and adds height instead of widening
    // the tile.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Layouts ask the tile's own layout for its height, so the floor is a minimum size.
    setMinimumHeight(kMinimumHeight);
}

void ChoiceTile::setSelected(bool selected) {
    // Emits no signal, so the owner can call it on each sync, and an unchanged state costs no
    // repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    // The texts are fitted to the tint they lie on.
    const QColor underlay = selected ? Theme::withOpacity(Theme::accent(), kSelectedFillOpacity)
                                     : QColor(Qt::transparent);
    title_->setUnderlay(underlay);
    subtitle_->setUnderlay(underlay);
    if (badge_ != nullptr) badge_->setUnderlay(underlay);
    update();
}

QString ChoiceTile::title() const {
    return title_->text();
}

QString ChoiceTile::subtitle() const {
    return subtitle_->text();
}

QSize ChoiceTile::sizeHint() const {
    const QSize hint = layout()->sizeHint();
    return {hint.width(), std::max(kMinimumHeight, hint.height())};
}

QSize ChoiceTile::minimumSizeHint() const {
    return {0, kMinimumHeight};
}

int ChoiceTile::heightForWidth(int width) const {
    return std::max(kMinimumHeight, layout()->totalHeightForWidth(width));
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 px pen stays inside the widget: at width 200 the outline runs from
    // 0.5 to 199.5 and covers whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = Theme::accent();
    p.setBrush(selected_ ? Theme::withOpacity(accent, kSelectedFillOpacity) : Qt::transparent);
    p.setPen(QPen(selected_ ? Theme::withOpacity(accent, kSelectedBorderOpacity)
                            : Theme::fill(palette(), kBorderOpacity),
                  1));
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
    if (hasFocus()) {
        p.setPen(QPen(accent, 1.5));
        p.setBrush(Qt::NoBrush);
        // One pixel further in with a radius one smaller, so the ring's corners stay parallel to
        // the border's.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
    }
}

}  // namespace quillex::editors
