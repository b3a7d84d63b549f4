/*
 * Draws the state of a run as one row of widgets. A coordinator signal or a new service snapshot
 * asks the coalescer for a refresh, which reads fresh inputs, turns them into a model and hands it
 * to apply(). That fills and shows the slots, then gives the chart whatever width is left. A
 * resize runs only this last step, since it changes the room and not the model.
 */
#include "app/RunAllSummaryLine.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "runall/BacktestRunAllCoordinator.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {
namespace {

using widgets::ElidedLabel;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

// The bar counts in whole numbers, so the fraction from 0 to 1 is shown in thousandths.
constexpr int kProgressSteps = 1000;

// Digits of equal width keep a figure from jittering while it counts during a run.
QFont figureFont(int pixels) {
    QFont font = widgets::roleFont(FontRole::body, QFont::Bold);
    font.setPixelSize(pixels);
    return widgets::monospacedDigitFont(font);
}

// A two-line stack, 1 px apart, kept at its natural size.
QWidget* figureBlock(QWidget* parent, StyledLabel*& value, StyledLabel*& caption, int pixels) {
    // The labels are handed back through the reference parameters but belong to the block, which
    // deletes them.
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    value = new StyledLabel({}, FontRole::body, TextStyle::primary, block);
    value->setFont(figureFont(pixels));
    caption = new StyledLabel({}, FontRole::caption2, TextStyle::secondary, block);
    stack->addWidget(value, 0, Qt::AlignLeft);
    stack->addWidget(caption, 0, Qt::AlignLeft);
    block->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return block;
}

}  // namespace

// Builds the slots from left to right, connects the signals, then fills the line once. The
// coalescer's callback uses widgets that are created in the body, so nothing may request a refresh
// before the last of them exists.
RunAllSummaryLine::RunAllSummaryLine(const QString& placeholderMessage, const QColor& accentColor,
                                     std::function<void()> onOpenCapital, QWidget* trailing,
                                     runall::BacktestRunAllCoordinator& coordinator,
                                     session::CapitalTimelineStore& timeline, Options options,
                                     QWidget* parent)
    : QWidget(parent),
      accent_(accentColor),
      placeholder_(placeholderMessage),
      coordinator_(coordinator),
      coalescer_([this] { refresh(); }, options.clock),
      trailing_(trailing) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kSpacing);
    // The minimum comes from minimumSizeHint (without the chart), not from the layout.
    row_->setSizeConstraint(QLayout::SetNoConstraint);

    hint_ = new ElidedLabel(placeholderMessage, FontRole::caption, TextStyle::primary, this);
    hint_->setTextColor(accent_);
    row_->addWidget(hint_, 0, Qt::AlignVCenter);

    pnlBlock_ = figureBlock(this, pnlValue_, pnlCaption_, kPnLPixels);
    row_->addWidget(pnlBlock_, 0, Qt::AlignVCenter);
    returnBlock_ = figureBlock(this, returnValue_, returnCaption_, kReturnPixels);
    row_->addWidget(returnBlock_, 0, Qt::AlignVCenter);

    progressBlock_ = new QWidget(this);
    auto* progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(2);
    progressBar_ = new QProgressBar(progressBlock_);
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setTextVisible(false);
    progressBar_->setMinimumWidth(kProgressBarMinimumWidth);
    progressBar_->setMaximumWidth(kProgressBarMaximumWidth);
    progressBar_->setFixedHeight(6);
    // Styles that follow the palette paint the filled part in the Highlight role, so the accent is
    // set there and on this bar alone.
    QPalette tint = progressBar_->palette();
    tint.setColor(QPalette::Highlight, accent_);
    progressBar_->setPalette(tint);
    progressLabel_ = new ElidedLabel({}, FontRole::caption2, TextStyle::primary, progressBlock_);
    QFont semibold = progressLabel_->font();
    semibold.setWeight(QFont::DemiBold);
    progressLabel_->setFont(semibold);
    progressLabel_->setTextColor(accent_);
    // The download part sits beside the bar at its whole width; the bar gives way first.
    downloadLabel_ = new StyledLabel({}, FontRole::caption2, TextStyle::primary, progressBlock_);
    downloadLabel_->setFont(semibold);
    downloadLabel_->setTextColor(accent_);
    downloadLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Not expanding: the block keeps its natural width, which the chart slot counts on.
    progressBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Created without a parent: addLayout below makes it a child of the block's layout.
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(8);
    // The bar has the only stretch, so it takes the spare width up to its maximum of 220 px. What
    // is left beyond that goes to the empty stretch at the end, which keeps the download label
    // next to the bar.
    barRow->addWidget(progressBar_, 1, Qt::AlignVCenter);
    barRow->addWidget(downloadLabel_, 0, Qt::AlignVCenter);
    barRow->addStretch(0);
    progress->addLayout(barRow);
    progress->addWidget(progressLabel_);
    progressBlock_->setMaximumWidth(kProgressMaximumWidth);
    progressBlock_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row_->addWidget(progressBlock_, 0, Qt::AlignVCenter);

    status_ = new ElidedLabel({}, FontRole::caption, TextStyle::secondary, this);
    row_->addWidget(status_, 0, Qt::AlignVCenter);

    chart_ = new charts::CapitalMiniChart(std::move(onOpenCapital), timeline, options.chart, this);
    chart_->setMaximumWidth(kChartMaximumWidth);
    row_->addWidget(chart_, 0, Qt::AlignVCenter);

    // Takes the free width, so the failure count and the trailing control sit at the right edge.
    row_->addStretch(1);

    failures_ = new StyledLabel({}, FontRole::caption, TextStyle::primary, this);
    QFont failureFont = failures_->font();
    failureFont.setWeight(QFont::DemiBold);
    failures_->setFont(failureFont);
    failures_->setTextColor(Theme::red());
    failures_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->addWidget(failures_, 0, Qt::AlignVCenter);

    // May be null. Otherwise the line becomes its parent and deletes it. The fixed policy holds it
    // to its size hint, the width updateChartSlot counts for it.
    if (trailing_ != nullptr) {
        trailing_->setParent(this);
        trailing_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row_->addWidget(trailing_, 0, Qt::AlignVCenter);
    }

    using C = runall::BacktestRunAllCoordinator;
    // The signals in the list must share one pointer type, so one with other parameters needs its
    // own connect. A value newly read by readRunAllSummaryInputs needs its signal here too, or the
    // line shows the old value until another signal fires.
    const auto request = [this] { coalescer_.request(); };
    for (auto signal : {&C::isRunningChanged, &C::hasStartedChanged, &C::totalNetPnLChanged,
                        &C::discoveryPassPnLChanged, &C::completedCountChanged,
                        &C::failedCountChanged, &C::totalCountChanged, &C::currentLabelChanged,
                        &C::statusMessageChanged, &C::portfolioPeakDeployedChanged,
                        &C::pass2ProgressFractionChanged, &C::pass2DetailLineChanged,
                        &C::downloadProgressTextChanged, &C::lastCompoundingSnapshotChanged}) {
        connect(&coordinator_, signal, this, request);
    }
    // Called directly, not through the coalescer, so the right slots are chosen before the line is
    // first shown.
    refresh();
}

// Asks isHidden, not isVisible: the latter is false for every child while the window itself is not
// on screen.
bool RunAllSummaryLine::chartShown() const {
    return !chart_->isHidden();
}

void RunAllSummaryLine::setServiceHealth(
    const marketdata::MarketDataServiceHealth::Snapshot& service) {
    // An unchanged snapshot costs no refresh; a changed one waits its turn with the coordinator's
    // signals.
    if (service == service_) return;
    service_ = service;
    coalescer_.request();
}

void RunAllSummaryLine::refresh() {
    apply(runAllSummaryModel(readRunAllSummaryInputs(coordinator_, service_)));
}

// Has no default case, so a compiler can warn when a tone is added. Secondary leaves the switch
// because its colour comes from this widget's palette.
QColor RunAllSummaryLine::toneColor(SummaryTone tone) const {
    switch (tone) {
        case SummaryTone::accent:
            return accent_;
        case SummaryTone::positive:
            return Theme::green();
        case SummaryTone::negative:
            return Theme::red();
        case SummaryTone::secondary:
            break;
    }
    return Theme::secondary(palette());
}

void RunAllSummaryLine::apply(const RunAllSummaryModel& model) {
    // An equal model touches no widget. The applied_ flag lets the first one through even when it
    // equals the default model_, as the slots' visibility has not been set yet.
    if (applied_ && model == model_) return;
    model_ = model;
    applied_ = true;

    // Texts and values first, then what is shown: the bar's new value repaints at once, and a
    // block shown before its label was set would paint a frame of the last run's text.
    pnlValue_->setText(model.pnlText);
    pnlValue_->setTextColor(toneColor(model.pnlTone));
    pnlCaption_->setText(model.pnlCaption);
    returnValue_->setText(model.returnText);
    returnValue_->setTextColor(toneColor(model.returnTone));
    returnCaption_->setText(model.returnCaption);
    progressLabel_->setText(model.progressLabel);
    downloadLabel_->setText(model.downloadText);
    // The model keeps the fraction within 0 and 1, so the value stays in the bar's range: 0.4567
    // becomes 457.
    progressBar_->setValue(static_cast<int>(std::lround(model.progressFraction * kProgressSteps)));
    status_->setText(model.statusText);
    failures_->setText(model.failuresText);
    // An empty hint means there is no service problem to name, so the host's placeholder returns.
    hint_->setText(model.hintText.isEmpty() ? placeholder_ : model.hintText);

    hint_->setVisible(model.showsHint);
    pnlBlock_->setVisible(model.showsPnL);
    returnBlock_->setVisible(model.showsReturn);
    downloadLabel_->setVisible(!model.downloadText.isEmpty());
    // One enum decides both slots, so progress and status are never shown together; any other
    // value hides both.
    progressBlock_->setVisible(model.progress == SummaryProgressSlot::running);
    status_->setVisible(model.progress == SummaryProgressSlot::status);
    failures_->setVisible(model.showsFailures);
    // Has to come last: it measures the texts and the visibility set above.
    updateChartSlot();
}

// Gives the chart the width the other slots leave. With visible slots of 120, 100 and 200 px and
// 16 px after each, 468 px are used: a row of 900 px leaves 432 for the chart, while one of 700
// leaves 232, under the minimum, and the chart is hidden.
void RunAllSummaryLine::updateChartSlot() {
    if (!model_.offersChart) {
        chart_->hide();
        return;
    }
    // The other slots at their natural widths, one spacing after each (the stretch takes none).
    const QMargins margins = row_->contentsMargins();
    int used = margins.left() + margins.right();
    for (QWidget* slot :
         {static_cast<QWidget*>(hint_), pnlBlock_, returnBlock_, progressBlock_,
          static_cast<QWidget*>(status_), static_cast<QWidget*>(failures_), trailing_}) {
        // isHidden again, so the sum is also right before the window is shown.
        if (slot == nullptr || slot->isHidden()) continue;
        int width = slot->sizeHint().width();
        // The layout keeps to these limits as well. A long progress label may ask for 500 px, but
        // its block gets at most 360, and counting 500 would hide the chart too early.
        width = std::clamp(width, slot->minimumWidth(), slot->maximumWidth());
        used += width + kSpacing;
    }
    const int room = contentsRect().width() - used;
    if (room < kChartMinimumWidth) {
        chart_->hide();
        return;
    }
    // Sets the minimum and the maximum width together, replacing the limit from the constructor.
    // The width comes before show(), so the chart does not appear at an old size.
    chart_->setFixedWidth(std::min(kChartMaximumWidth, room));
    chart_->show();
}

// The shown chart has a fixed width, which the layout counts in its minimum. A chart of 432 px
// takes 448 off with its spacing. Left in, it would stop the window from narrowing, and the resize
// that shrinks or hides the chart would never come.
QSize RunAllSummaryLine::minimumSizeHint() const {
    QSize size = row_->minimumSize();
    if (!chart_->isHidden()) size.rwidth() -= chart_->minimumWidth() + kSpacing;
    return size.expandedTo({0, 0});
}

void RunAllSummaryLine::resizeEvent(QResizeEvent* event) {
    // The base class goes first; then the chart is fitted to the new width.
    QWidget::resizeEvent(event);
    updateChartSlot();
}

}  // namespace quillex::app
