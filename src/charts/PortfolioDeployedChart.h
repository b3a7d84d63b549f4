#pragma once
// Deployed capital over time as a filled cyan line over the portfolio cap that was in force
// (see deployedCapOverlay): a headline title over a 220 px ChartPlot labelled "USD" with a
// time axis over the events' span. Every event is handed to the graph (sorted data, never
// thinned); adaptive sampling keeps each pixel column's extremes, so the drawn peak is true.
//
// setInput re-reads the capital-limit settings; the overlay is rebuilt only when its inputs
// changed and the series only for a new shared list. The overlay sits on a layer below the
// series, so the curve always draws above the cap rules.
#include <QWidget>
#include <optional>

#include "capital/CompoundCapStep.h"
#include "charts/CapitalChartModels.h"
#include "charts/ChartPlot.h"
#include "session/CardCapitalTimeline.h"

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::charts {

class PortfolioDeployedChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPlotHeight = 220;
    static constexpr int kSpacing = 8;

    // settings null: the shared settings store.
    PortfolioDeployedChart(const QString& title, session::DeploymentEventList events,
                           std::optional<capital::BacktestCompoundingSnapshot> snapshot,
                           settings::TradingSettingsStore* settings = nullptr,
                           QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setInput(session::DeploymentEventList events,
                  std::optional<capital::BacktestCompoundingSnapshot> snapshot);

    ChartPlot& plot() { return *plot_; }
    QString title() const;
    const std::vector<NamedRule>& overlay() const { return overlay_; }
    // The graph holding the deployed line (null without events).
    QCPGraph* lineGraph() const { return line_; }
    int overlayBuilds() const { return overlayBuilds_; }
    int seriesBuilds() const { return seriesBuilds_; }

private:
    struct OverlayInputs {
        std::optional<capital::BacktestCompoundingSnapshot> snapshot;
        bool capitalLimitEnabled = false;
        double capitalLimitUSD = 0;
        bool operator==(const OverlayInputs&) const = default;
    };

    void rebuildOverlay();
    void rebuildSeries();

    settings::TradingSettingsStore* settings_;
    widgets::StyledLabel* title_ = nullptr;
    ChartPlot* plot_ = nullptr;
    QCPGraph* area_ = nullptr;
    QCPGraph* line_ = nullptr;

    session::DeploymentEventList events_;
    std::optional<OverlayInputs> overlayInputs_;
    std::vector<NamedRule> overlay_;
    int overlayBuilds_ = 0;
    int seriesBuilds_ = 0;
};

}  // namespace quillex::charts
