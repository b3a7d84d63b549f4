/*
 * Keeps a checkable button in step with the replay speed store in both directions, and paints the
 * button itself. A click reaches the store through the toggled signal; a change in the store comes
 * back through syncFromStore, which updates the check state, the tooltip and the picture. The
 * painted fill follows the store's value rather than the button's check state.
 */
#include "widgets/BacktestFastReplayToggle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "runall/BacktestReplaySpeedStore.h"
#include "widgets/FontRoles.h"
#include "widgets/Palette.h"
#include "widgets/Theme.h"

namespace quillex::widgets {

BacktestFastReplayToggle::BacktestFastReplayToggle(runall::BacktestReplaySpeedStore* speed,
                                                   QWidget* parent)
    : QToolButton(parent), speed_(speed ? *speed : runall::BacktestReplaySpeedStore::shared()) {
    setText(QStringLiteral("Fast"));
    setCheckable(true);
    setFont(roleFont(FontRole::subheadline, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    connect(this, &QToolButton::toggled, this, [this](bool on) {
        // setChecked in syncFromStore also fires toggled, with the value the store already holds;
        // the comparison keeps that from being written back.
        if (on != speed_.fastReplay()) speed_.setFastReplay(on);
    });
    connect(&speed_, &runall::BacktestReplaySpeedStore::fastReplayChanged, this,
            &BacktestFastReplayToggle::syncFromStore);
    // A new button starts unchecked and without a tooltip, so the store's current value is pulled
    // in once here.
    syncFromStore();
}

void BacktestFastReplayToggle::syncFromStore() {
    const bool on = speed_.fastReplay();
    if (isChecked() != on) setChecked(on);
    // Outside the comparison above, because after a click the check state already matches while
    // the tooltip and fill still have to change.
    setToolTip(QString::fromUtf8(on ? kOnTooltip : kOffTooltip));
    update();
}

void BacktestFastReplayToggle::setLocked(bool locked) {
    locked_ = locked;
    // Disabling stops clicks, but setChecked still works on a disabled button, so a locked toggle
    // goes on following the store.
    setEnabled(!locked);
}

QSize BacktestFastReplayToggle::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kHorizontalInset,
            metrics.height() + 2 * kVerticalInset};
}

void BacktestFastReplayToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    const QColor textColor =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    QColor fill;
    if (speed_.fastReplay()) {
        fill = QColor(kPalettePurple.red, kPalettePurple.green, kPalettePurple.blue);
        fill.setAlphaF(kOnFillOpacity);
    } else {
        fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(kOffFillOpacity);
    }
    painter.fillPath(shape, fill);
    painter.setFont(font());
    // The desktop's text on the toggle's own fill: fitted to it where a scheme's window leaves
    // it short (a mid-grey).
    std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette());
    // The fill is translucent, so contrast has to be measured against the blend of fill and
    // surface, not against either alone. A disabled button skips the fitting and keeps the
    // palette's dimmed colour.
    for (QColor& surface : surfaces) surface = Theme::over(fill, surface);
    painter.setPen(isEnabled()
                       ? Theme::withContrast(textColor, surfaces, Theme::fittedContrast(font()))
                       : textColor);
    painter.drawText(
        area.adjusted(kHorizontalInset, kVerticalInset, -kHorizontalInset, -kVerticalInset),
        Qt::AlignCenter, text());
}

}  // namespace quillex::widgets
