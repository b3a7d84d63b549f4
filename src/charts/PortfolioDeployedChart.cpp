#include "charts/PortfolioDeployedChart.h"

#include <QVBoxLayout>
#include <algorithm>

#include "charts/ChartTheme.h"
#include "charts/TimeAxis.h"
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
    plot_->addLayer(kOverlayLayer, plot_->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    column->addWidget(plot_);
    // A block of fixed parts: extra height goes to the column around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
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
    QCPLayer* previous = plot_->currentLayer();
    plot_->setCurrentLayer(kOverlayLayer);
    for (const NamedRule& rule : overlay_) plot_->addRule(rule.mark);
    plot_->setCurrentLayer(previous);
}

void PortfolioDeployedChart::rebuildSeries() {
    ++seriesBuilds_;
    if (line_ != nullptr) plot_->removeGraph(line_);
    if (area_ != nullptr) plot_->removeGraph(area_);
    line_ = nullptr;
    area_ = nullptr;
    const std::size_t count = events_ ? events_->size() : 0;
    if (count == 0) {
        plot_->setTimeAxis(0);
        return;
    }
    const std::vector<session::DeploymentEvent>& events = *events_;
    // One pass, no zero-filling first: the copy is the main thread's whole cost here.
    QVector<QCPGraphData> data;
    data.reserve(static_cast<qsizetype>(count));
    bool sorted = true;
    double previous = events.front().timestamp;
    for (const session::DeploymentEvent& event : events) {
        data.append(QCPGraphData(event.timestamp, event.deployed));
        if (event.timestamp < previous) sorted = false;
        previous = event.timestamp;
    }
    auto series = QSharedPointer<QCPGraphDataContainer>::create();
    // In time order already (the timeline merge keeps it): the container skips its sort.
    series->set(data, sorted);
    const QColor cyan = widgets::Theme::cyan();
    area_ = plot_->addArea(series, {cyan, 0.35, 0.05, Interpolation::straight});
    line_ = plot_->addLine(
        series,
        {cyan, 1, ChartTheme::kLineWidth, {}, Interpolation::straight, QStringLiteral("Deployed")});
    double first = events.front().timestamp;
    double last = events.back().timestamp;
    if (!sorted) {
        const auto [low, high] = std::minmax_element(
            events.begin(), events.end(),
            [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
        first = low->timestamp;
        last = high->timestamp;
    }
    plot_->setTimeAxis(spanInDaysBetween(first, last));
}

}  // namespace quillex::charts
