#pragma once
// Deployed capital over time as a filled cyan line over the portfolio cap that was in force
// (see deployedCapOverlay): a headline title over a 220 px ChartPlot labelled "USD" with a
// time axis over the events' span. The series is reduced for the plot's width
// (reduceDeployedSeries: each bucket, two per pixel column, keeps its first, lowest, highest
// and last event), so the drawn peak is the true one and a jagged curve still fills quickly.
//
// setInput re-reads the capital-limit settings; the overlay is rebuilt only when its inputs
// changed and the series only for a new shared list (or a new plot width). A large list is
// reduced on the utility pool and swapped in on the main thread in O(1) when it is still the
// latest; the previous curve stays until then. The overlay sits on a layer below the series,
// so the curve always draws above the cap rules.
#include <QWidget>
#include <cstdint>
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
    // Lists up to this size are reduced at once on the main thread.
    static constexpr std::size_t kInlineEventLimit = 50'000;
    // Mean swing inside a bucket, in plot pixels, above which the line is drawn 1 px wide.
    static constexpr double kThinLineSwingPixels = 4;

    // The graph holding the deployed line (empty data without events).
    QCPGraph* lineGraph() const { return line_; }
    // Whether a reduction on the pool has not come back yet.
    bool seriesPending() const { return pendingGeneration_ != 0; }
    // The graph holding the fill (each bucket's highest point).
    QCPGraph* areaGraph() const { return area_; }
    bool thinLine() const { return thinLine_; }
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
    void applySeries(const struct DeployedSeries& series);
    int bucketCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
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
    int preparedBuckets_ = 0;
    bool thinLine_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t pendingGeneration_ = 0;
};

}  // namespace quillex::charts
