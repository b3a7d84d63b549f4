/*
 * Paints toggle chips for the candle timeframes and wires each one to a draft of the trading
 * settings. The draft holds the real state, and a chip keeps only a copy of its on flag for
 * painting. A click writes through the chip's binding, then sync() reads the draft back into the
 * chips and the summary line. The section connects to no signal of the draft, so code that changes
 * or locks the draft elsewhere has to call sync() itself.
 */
#include "editors/UniverseSection.h"

#include <QPainter>
#include <QVBoxLayout>

#include "editors/DraftBindings.h"
#include "editors/SettingsSectionTexts.h"
#include "editors/TradingSettingsDraft.h"
#include "settings/TradingSettingsConstants.h"
#include "widgets/AdaptiveGridLayout.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::Theme;

TimeframeChip::TimeframeChip(const QString& granularity, QWidget* parent)
    : QPushButton(QString::fromStdString(timeframeChipLabel(granularity.toStdString())), parent),
      granularity_(granularity) {
    // sizeHint() measures with this font and paintEvent() draws with it, so a change here resizes
    // the chip as well.
    QFont f = widgets::monospacedDigitFont(widgets::roleFont(FontRole::caption, QFont::Medium));
    f.setStyleHint(QFont::Monospace);
    setFont(f);
    // Inside a dialog a push button is auto-default unless told otherwise, and would then answer
    // Return while focused.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TimeframeChip::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

QColor TimeframeChip::tint() const {
    return on_ ? Theme::accent() : Theme::secondary(palette());
}

// Text size plus 8 px on the left and right and 6 px above and below. It doubles as the minimum
// size, so a layout that respects minimums does not clip the label.
QSize TimeframeChip::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 16, fm.height() + 12};
}

QSize TimeframeChip::minimumSizeHint() const {
    return sizeHint();
}

void TimeframeChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled chips are drawn at half strength: an idle chip that is on fills at 0.16, or 0.08
    // when disabled. Pressing adds 0.08 before that scaling, so on and pressed gives 0.24.
    const qreal dim = isEnabled() ? 1.0 : 0.5;
    const QColor tint = this->tint();
    qreal fill = on_ ? 0.16 : 0.10;
    if (isDown()) fill += 0.08;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::withOpacity(tint, fill * dim));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        // The 1.5 px pen is centred on a path inset by 1 px, so it reaches 0.75 px outwards and
        // stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    // The chip's fill over whichever plain surface (the sheet, a section box) it lies on;
    // its small text with the caption margin.
    std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette());
    // The fill is translucent, so the text really sits on the blend of fill and surface. Contrast
    // has to be worked out against those blends, not the bare surfaces.
    for (QColor& surface : surfaces)
        surface = Theme::over(Theme::withOpacity(tint, fill * dim), surface);
    const QColor color = Theme::forFont(Theme::readableTextTint(tint, surfaces), surfaces, font());
    p.setPen(Theme::withOpacity(color, dim));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// Keeps a reference to the draft, which must therefore outlive this widget.
UniverseSection::UniverseSection(TradingSettingsDraft& draft, QWidget* parent)
    : QWidget(parent),
      draft_(draft),
      enabledLine_(new StyledLabel(QString(), FontRole::caption, widgets::TextStyle::secondary)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* caption = new StyledLabel(tr("Tap the candle scales that should appear as bot cards."),
                                    FontRole::caption, widgets::TextStyle::secondary);
    caption->setWordWrap(true);
    column->addWidget(caption);
    auto* gridHost = new QWidget;
    auto* grid = new widgets::AdaptiveGridLayout(64, 6, 6, gridHost);
    for (const std::string& g : settings::supportedGranularities()) {
        auto* chip = new TimeframeChip(QString::fromStdString(g));
        grid->addWidget(chip);
        chips_.push_back(chip);
        const DraftBinding<bool> binding = timeframeChipBinding(draft_, g);
        // The binding is captured by value because the loop variable is gone by the time of a
        // click. The setter may leave the timeframe as it was, so the chip is refreshed from the
        // draft instead of being flipped directly.
        connect(chip, &QPushButton::clicked, this, [this, binding] {
            binding.set(!binding.get());
            sync();
        });
    }
    column->addWidget(gridHost);
    enabledLine_->setWordWrap(true);
    column->addWidget(enabledLine_);
    sync();
}

// Linear search by exact granularity string; returns null when no chip matches.
TimeframeChip* UniverseSection::chip(const QString& granularity) const {
    for (TimeframeChip* c : chips_)
        if (c->granularity() == granularity) return c;
    return nullptr;
}

QString UniverseSection::enabledLine() const {
    return enabledLine_->text();
}

void UniverseSection::sync() {
    const settings::TradingSettingsSnapshot& d = draft_.draft();
    const bool enabled = !draft_.locked();
    for (TimeframeChip* c : chips_) {
        c->setOn(d.enabledGranularities.count(c->granularity().toStdString()) > 0);
        c->setEnabled(enabled);
    }
    const QString line = tr("On: ") + QString::fromStdString(enabledTimeframesText(d));
    if (enabledLine_->text() != line) enabledLine_->setText(line);
}

}  // namespace quillex::editors
