/*
 * Shows closed trades as win and loss dots over time, with summary tiles above. setInput hands the
 * event list to the controller, which prepares the figures off the main thread and returns them
 * through publish. publish fills the tiles, rebuilds the plot and lets updateState choose between
 * chart, loading box and empty box. The stored prepared_ value drives these steps, so it has to be
 * set first, and older figures stay up until newer ones arrive.
 */
#include "charts/TradeOutcomeScatterView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "charts/ActivityPanelParts.h"
#include "charts/ChartPlot.h"
#include "platform/MainThread.h"
#include "settings/CapitalFigures.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

constexpr qreal kPointOpacity = 0.78;
constexpr qreal kRuleOpacity = 0.45;

// Starts without text; setInput, publish and applyWording fill the labels in later.
StyledLabel* captionLabel(FontRole role, QWidget* parent) {
    return plainLabel(QString(), role, TextStyle::secondary, parent);
}

}  // namespace

TradeOutcomeScatterView::TradeOutcomeScatterView(session::ActivityEventList events,
                                                 session::ActivityMode mode, QWidget* parent,
                                                 platform::Clock& clock,
                                                 settings::TradingSettingsStore* settings)
    : QGroupBox(parent), events_(std::move(events)), mode_(mode) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    header_ = new QWidget(this);
    QHBoxLayout* headerRow = tileRowLayout(header_);
    winsTile_ = new widgets::StatTile("Wins", "0", Theme::green(), header_);
    lossesTile_ = new widgets::StatTile("Losses", "0", Theme::red(), header_);
    winRateTile_ = new widgets::StatTile("Win %", Theme::missingFigure(), Theme::blue(), header_);
    caption_ = captionLabel(FontRole::caption, header_);
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* tile : {static_cast<QWidget*>(winsTile_), static_cast<QWidget*>(lossesTile_),
                          static_cast<QWidget*>(winRateTile_)}) {
        headerRow->addWidget(tile, 0, Qt::AlignVCenter);
    }
    headerRow->addStretch(1);
    headerRow->addWidget(caption_, 0, Qt::AlignVCenter);
    layout->addWidget(header_);

    emptyBox_ = new widgets::EmptyBox(
        QStringLiteral("No closed trades yet \u2014 dots appear after exits."), this);
    loadingBox_ = new widgets::LoadingBox(QStringLiteral("Preparing outcomes\u2026"), this);
    layout->addWidget(emptyBox_);
    layout->addWidget(loadingBox_);

    chartBlock_ = new QWidget(this);
    chartBlockLayout_ = blockLayout(chartBlock_);
    samplingNote_ = captionLabel(FontRole::caption2, chartBlock_);
    plotFrame_ = chartFrame(kChartHeight + kChartTopPadding, chartBlock_, kChartTopPadding);
    explanation_ = captionLabel(FontRole::caption2, chartBlock_);
    explanation_->setWordWrap(true);
    chartBlockLayout_->addWidget(samplingNote_);
    chartBlockLayout_->addWidget(plotFrame_);
    chartBlockLayout_->addWidget(explanation_);
    layout->addWidget(chartBlock_);
    layout->addStretch(1);

    // Built after the widgets and before the first updateState, which reads both. The loading flag
    // passed in is ignored because updateState asks the controller, whose own flag is already
    // updated by then. The callbacks may capture this view: the controller is its child, and its
    // destructor cancels without calling back.
    controller_ = new PreparedPanelController<PreparedTradeOutcomes>(
        this, PreparedLoadingRule::whenEmpty, [this](bool) { updateState(); },
        [this](PreparedTradeOutcomes prepared) { publish(std::move(prepared)); }, clock);

    // Without a store the wording does not follow setting changes live, but each publish still
    // refreshes it.
    if (settings) {
        connect(settings, &settings::TradingSettingsStore::holdUntilProfitChanged, this,
                &TradeOutcomeScatterView::applyWording);
        connect(settings, &settings::TradingSettingsStore::holdExpiryMonthsChanged, this,
                &TradeOutcomeScatterView::applyWording);
    }
    applyWording();
    updateState();
    setInput(events_, mode_);
}

void TradeOutcomeScatterView::setInput(session::ActivityEventList events,
                                       session::ActivityMode mode) {
    events_ = std::move(events);
    mode_ = mode;
    // The caption changes at once, ahead of the figures, which wait for the preparation.
    caption_->setText(mode == session::ActivityMode::backtest
                          ? QStringLiteral("Close time \u00b7 realized P/L")
                          : QStringLiteral("Session closes \u00b7 realized P/L"));
    // An unchanged key starts no new run, so the published figures stay as they are. The work
    // captures its values and not this view, which may be gone by the time it runs. A null list is
    // prepared as an empty one.
    controller_->setKey(activityTaskKey(events_, mode_),
                        [events = events_, onMain = onMainThread_](const PreparationCancel&) {
                            if (platform::isMainThread()) ++*onMain;
                            static const std::vector<session::TradeActivityEvent> kNone;
                            return prepareTradeOutcomes(events ? *events : kNone);
                        });
}

// The conversion to QLabel needs the complete StyledLabel type, which is included here.
QLabel* TradeOutcomeScatterView::caption() const {
    return caption_;
}
QLabel* TradeOutcomeScatterView::samplingNote() const {
    return samplingNote_;
}
QLabel* TradeOutcomeScatterView::explanation() const {
    return explanation_;
}

// Dots shrink as closes grow: 250 gives 56, 251 gives 40 and 801 gives 28. The count is that of
// all closes, so a sampled chart keeps the small size.
double TradeOutcomeScatterView::pointSize(long long totalCloses) {
    if (totalCloses <= 250) return 56;
    if (totalCloses <= 800) return 40;
    return 28;
}

// Keeps title, tile and explanation in step, so red dots carry the same name in all three. It
// touches no figures and can run before anything is prepared.
void TradeOutcomeScatterView::applyWording() {
    const bool expiry = settings::isOptionHoldSimulationActive();
    setTitle(expiry ? QStringLiteral("Win / expired outcomes")
                    : QStringLiteral("Win / loss outcomes"));
    lossesTile_->setLabel(expiry ? QStringLiteral("Expired") : QStringLiteral("Losses"));
    explanation_->setText(
        QStringLiteral("Each dot is one closed trade. Green = win, red = %1. Y-axis is realized "
                       "P/L ($); dashed line is break-even.")
            .arg(expiry ? QStringLiteral("expired") : QStringLiteral("loss")));
}

void TradeOutcomeScatterView::publish(PreparedTradeOutcomes prepared) {
    prepared_ = std::move(prepared);
    const PreparedTradeOutcomes& p = *prepared_;
    winsTile_->setValue(QString::number(p.wins));
    lossesTile_->setValue(QString::number(p.losses));
    // The casts avoid integer division, which would turn 7 wins of 12 into 0 instead of 58%.
    // Without closes there is no rate, so the placeholder is shown.
    winRateTile_->setValue(p.totalCloses > 0
                               ? QString::number(static_cast<double>(p.wins) /
                                                     static_cast<double>(p.totalCloses) * 100.0,
                                                 'f', 0) +
                                     QLatin1Char('%')
                               : Theme::missingFigure());
    const auto plotted = static_cast<long long>(p.plotted.size());
    // Fewer dots than closes means the list was thinned, as with 1500 dots for 4000 closes; the
    // tiles still count them all.
    samplingNote_->setVisible(plotted < p.totalCloses);
    samplingNote_->setText(QStringLiteral("Showing %1 of %2 closes (sampled for speed)")
                               .arg(QString::number(plotted), QString::number(p.totalCloses)));
    applyWording();
    rebuildChart();
    updateState();
}

// Replaces the whole plot instead of updating it, so no dots, rule or ranges of the previous
// result remain.
void TradeOutcomeScatterView::rebuildChart() {
    delete plot_;
    // Cleared before the early return below, which would otherwise leave a pointer to the deleted
    // plot.
    plot_ = nullptr;
    if (!prepared_ || prepared_->totalCloses == 0) return;
    const PreparedTradeOutcomes& p = *prepared_;
    plot_ = new ChartPlot(plotFrame_);
    plotFrame_->layout()->addWidget(plot_);
    plot_->addRule({0, Theme::secondary(plot_->palette()), kRuleOpacity, 1, {4, 3}, {}});
    const QColor win = Theme::withOpacity(Theme::green(), kPointOpacity);
    const QColor loss = Theme::withOpacity(Theme::red(), kPointOpacity);
    std::vector<PlotPoint> points;
    points.reserve(p.plotted.size());
    for (const auto& point : p.plotted) {
        points.push_back({point.time, point.profit, point.isWin ? win : loss});
    }
    plot_->addPoints(points, pointSize(p.totalCloses));
    plot_->setValueRange(QCPRange(p.yDomain.lower, p.yDomain.upper));
    plot_->setValueLabels(
        [](double value) { return QString::fromStdString(outcomeAxisLabel(value)); });
    plot_->setTimeAxis(p.spanDays);
    // Comes last, so dots, ranges and labels are all set before the drawing.
    plot_->replot();
}

// Derives every visibility from the current state, so it can be called at any time and repeatedly.
// During finish it runs twice: publish calls it while the controller still counts as loading, and
// the prepared_ test already hides the loading box then.
void TradeOutcomeScatterView::updateState() {
    const bool loading = controller_->isLoading() && !prepared_;
    const bool hasFigures = prepared_.has_value();
    const bool hasChart = hasFigures && prepared_->totalCloses > 0;
    loadingBox_->setVisible(loading);
    header_->setVisible(hasFigures);
    chartBlock_->setVisible(hasChart);
    // Covers a result without closes, where the header stays with its zero tiles, and a failed
    // first run, where loading has ended with no figures.
    emptyBox_->setVisible(!loading && !hasChart);
}

}  // namespace quillex::charts
