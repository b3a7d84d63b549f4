/*
 * Draws deployed capital over time, with the cap rules on a separate layer. setInput compares its
 * arguments with what is held and rebuilds the overlay, the series, both or neither, while a
 * resize can rebuild the series alone. A short event list is reduced at once and a longer one on a
 * background queue; applySeries puts either result into the same two graphs. Each series build
 * takes a new generation_, so a background result overtaken by a later build is dropped.
 */
#include "charts/PortfolioDeployedChart.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "charts/ChartTheme.h"
#include "charts/DeployedSeriesReduction.h"
#include "charts/TimeAxis.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

const QString kOverlayLayer = QStringLiteral("capOverlay");

}  // namespace

PortfolioDeployedChart::PortfolioDeployedChart(
    const QString& title, session::DeploymentEventList events,
    std::optional<capital::BacktestCompoundingSnapshot> snapshot,
    settings::TradingSettingsStore* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    title_ = new widgets::StyledLabel(title, widgets::FontRole::headline,
                                      widgets::TextStyle::primary, this);
    column->addWidget(title_);
    plot_ = new ChartPlot(this);
    plot_->setFixedHeight(kPlotHeight);
    plot_->setValueAxisTitle(QStringLiteral("USD"));
    plot_->setValueLabels([](double dollars) {
        return QString::fromStdString(settings::formatWholeDollars(dollars));
    });
    // Placed below QCustomPlot's main layer, so what is drawn on main covers the cap rules.
    plot_->addLayer(kOverlayLayer, plot_->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    column->addWidget(plot_);
    // A block of fixed parts: extra height goes to the column around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Comes last because it draws into plot_ and onto the overlay layer, so both must exist.
    setInput(std::move(events), std::move(snapshot));
}

QString PortfolioDeployedChart::title() const {
    return title_->text();
}

void PortfolioDeployedChart::setTitle(const QString& title) {
    title_->setText(title);
}

void PortfolioDeployedChart::setInput(
    session::DeploymentEventList events,
    std::optional<capital::BacktestCompoundingSnapshot> snapshot) {
    // The limit is read anew at each call, so a changed setting reaches the overlay with the next
    // setInput.
    settings::TradingSettingsStore& s =
        settings_ != nullptr ? *settings_ : settings::TradingSettingsStore::shared();
    OverlayInputs inputs{std::move(snapshot), s.capitalLimitEnabled(),
                         static_cast<double>(s.capitalLimitUSD())};
    bool changed = false;
    if (!overlayInputs_ || !(*overlayInputs_ == inputs)) {
        overlayInputs_ = std::move(inputs);
        rebuildOverlay();
        changed = true;
    }
    // The build count lets the first call through even with a null list, which would compare equal
    // to an unset events_ and leave the plot without its graphs.
    if (seriesBuilds_ == 0 || events != events_) {
        events_ = std::move(events);
        rebuildSeries();
        changed = true;
    }
    if (changed) plot_->replot(QCustomPlot::rpQueuedReplot);
}

void PortfolioDeployedChart::rebuildOverlay() {
    ++overlayBuilds_;
    plot_->clearRules();
    overlay_ = deployedCapOverlay(overlayInputs_->snapshot, overlayInputs_->capitalLimitEnabled,
                                  overlayInputs_->capitalLimitUSD);
    // New items join the plot's current layer, so it is switched for the rules and then put back;
    // otherwise graphs added later would land on the overlay layer too.
    QCPLayer* previous = plot_->currentLayer();
    plot_->setCurrentLayer(kOverlayLayer);
    for (const NamedRule& rule : overlay_) plot_->addRule(rule.mark);
    plot_->setCurrentLayer(previous);
}

int PortfolioDeployedChart::bucketCount() const {
    // Two buckets per pixel column of the plot (a wide default before the first layout).
    const int width = plot_->width();
    // A 600 px plot gets 1200 buckets; a width of 100 or less gets 2000.
    return 2 * (width > 100 ? width : 1000);
}

// Compares bucket counts rather than sizes, so a change of height alone starts no new reduction.
void PortfolioDeployedChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout has already given the plot its new width.
    if (events_ && !events_->empty() && bucketCount() != preparedBuckets_) {
        rebuildSeries();
        plot_->replot(QCustomPlot::rpQueuedReplot);
    }
}

void PortfolioDeployedChart::rebuildSeries() {
    ++seriesBuilds_;
    // Inline builds take a number too, so a background result still on its way stops matching and
    // cannot overwrite the newer curve.
    const std::uint64_t generation = ++generation_;
    const int buckets = bucketCount();
    preparedBuckets_ = buckets;
    const std::size_t count = events_ ? events_->size() : 0;
    // A null list counts as 0 events and takes this path, which applies an empty series. No replot
    // is queued here because both callers do that after the return.
    if (count <= kInlineEventLimit) {
        pendingGeneration_ = 0;
        applySeries(events_ ? reduceDeployedSeries(*events_, buckets) : DeployedSeries{});
        return;
    }
    // The list is immutable and shared: the pool reads it while the store may publish another.
    pendingGeneration_ = generation;
    // The widget may be destroyed while the reduction runs. The QPointer then reads null back on
    // the main thread, where it is tested before any member is touched.
    QPointer<PortfolioDeployedChart> self(this);
    platform::GlobalQueue::utility().async([self, generation, buckets, events = events_] {
        auto series = std::make_shared<DeployedSeries>(reduceDeployedSeries(*events, buckets));
        platform::postToMain([self, generation, series = std::move(series)] {
            if (!self || self->generation_ != generation) return;
            self->pendingGeneration_ = 0;
            self->applySeries(*series);
            // The caller's own replot was queued before this data arrived, so the new curve needs
            // another.
            self->plot_->replot(QCustomPlot::rpQueuedReplot);
        });
    });
}

void PortfolioDeployedChart::applySeries(const DeployedSeries& series) {
    // A series without data becomes an empty container, which clears the old curve. Without an
    // envelope the area is filled from the line's own data.
    QSharedPointer<QCPGraphDataContainer> data =
        series.data ? series.data : QSharedPointer<QCPGraphDataContainer>::create();
    QSharedPointer<QCPGraphDataContainer> envelope = series.envelope ? series.envelope : data;
    const QColor cyan = widgets::Theme::cyan();
    // The graphs are created with the first result and reused afterwards. The area is added before
    // the line so that the stroke is drawn over the fill.
    if (line_ == nullptr) {
        area_ = plot_->addArea(envelope, {cyan, 0.35, 0.05, Interpolation::straight});
        line_ = plot_->addLine(data, {cyan,
                                      1,
                                      ChartTheme::kLineWidth,
                                      {},
                                      Interpolation::straight,
                                      QStringLiteral("Deployed"),
                                      true});
    } else {
        // O(1): the prepared containers are shared, not copied.
        area_->setData(envelope);
        line_->setData(data);
    }
    // Where the curve swings across several pixels inside most columns its stroke is a solid
    // band whatever the pen; a thin cosmetic pen draws it alike, while a wide one makes the
    // stroker outline thousands of spikes (hundreds of milliseconds).
    thinLine_ = series.meanBucketSwing * kPlotHeight > kThinLineSwingPixels;
    // The pen is set for each result because line_ is reused: a calm series after a jagged one
    // must get the full width back.
    QPen pen = line_->pen();
    pen.setWidthF(thinLine_ ? 1 : ChartTheme::kLineWidth);
    pen.setCosmetic(thinLine_);
    line_->setPen(pen);
    // An empty series has no meaningful first and last time, so its span is given as 0.
    plot_->setTimeAxis(data->isEmpty() ? 0 : spanInDaysBetween(series.firstTime, series.lastTime));
    plot_->rescale();
}

}  // namespace quillex::charts
