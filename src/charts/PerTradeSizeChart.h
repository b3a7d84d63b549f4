#pragma once
// How the dollars per trade moved during a compounding run: a headline title, a 200 px
// ChartPlot labelled "USD / trade" (the orange start rule, the size as a green step line over
// a green gradient, a dot per step: red for a losing period) and a caption in the secondary
// colour. Small inputs: a new snapshot rebuilds everything.
#include <QWidget>

#include "capital/CompoundCapStep.h"
#include "charts/CapitalChartModels.h"
#include "charts/ChartPlot.h"

namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::charts {

class PerTradeSizeChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPlotHeight = 200;
    static constexpr int kSpacing = 8;

    explicit PerTradeSizeChart(capital::BacktestCompoundingSnapshot snapshot,
                               QWidget* parent = nullptr);

    void setSnapshot(capital::BacktestCompoundingSnapshot snapshot);

    ChartPlot& plot() { return *plot_; }
    QString title() const;
    QString caption() const;
    const std::vector<PlotPoint>& dots() const { return dots_; }

private:
    void rebuild();

    capital::BacktestCompoundingSnapshot snapshot_;
    widgets::StyledLabel* title_ = nullptr;
    ChartPlot* plot_ = nullptr;
    widgets::StyledLabel* caption_ = nullptr;
    std::vector<PlotPoint> dots_;
};

}  // namespace quillex::charts
