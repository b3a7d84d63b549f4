/*
 * Draws the trade size of a compounding run over time. The constructor builds the title, plot and
 * caption once, and rebuild fills all three from snapshot_, both at the start and after
 * setSnapshot. Each rebuild clears the plot and adds the rule, curve and dots again, so nothing
 * drawn for an earlier snapshot has to be adjusted.
 */
#include "charts/PerTradeSizeChart.h"

#include <QVBoxLayout>

#include "charts/ChartTheme.h"
#include "charts/TimeAxis.h"
#include "settings/Formatters.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {

PerTradeSizeChart::PerTradeSizeChart(capital::BacktestCompoundingSnapshot snapshot, QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    title_ = new widgets::StyledLabel({}, widgets::FontRole::headline, widgets::TextStyle::primary,
                                      this);
    column->addWidget(title_);
    plot_ = new ChartPlot(this);
    plot_->setFixedHeight(kPlotHeight);
    plot_->setValueAxisTitle(QStringLiteral("USD / trade"));
    plot_->setValueLabels([](double dollars) {
        return QString::fromStdString(settings::formatWholeDollars(dollars));
    });
    column->addWidget(plot_);
    caption_ = new widgets::StyledLabel({}, widgets::FontRole::caption,
                                        widgets::TextStyle::secondary, this);
    caption_->setWordWrap(true);
    column->addWidget(caption_);
    // A block of fixed parts: extra height goes to the column around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Comes last because rebuild writes to the title, plot and caption, which must exist by then.
    rebuild();
}

QString PerTradeSizeChart::title() const {
    return title_->text();
}

QString PerTradeSizeChart::caption() const {
    return caption_->text();
}

void PerTradeSizeChart::setSnapshot(capital::BacktestCompoundingSnapshot snapshot) {
    // An equal snapshot stops here, before any graph is rebuilt or repaint queued.
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    rebuild();
}

void PerTradeSizeChart::rebuild() {
    title_->setText(perTradeSizeTitle(snapshot_));
    caption_->setText(perTradeSizeCaption(snapshot_));
    plot_->clearRules();
    plot_->clearGraphs();
    plot_->addRule(perTradeStartRule(snapshot_).mark);

    const std::size_t count = snapshot_.steps.size();
    std::vector<double> keys;
    std::vector<double> values;
    keys.reserve(count);
    values.reserve(count);
    for (const capital::CompoundCapStep& step : snapshot_.steps) {
        keys.push_back(step.timestamp);
        values.push_back(static_cast<double>(step.tradeNotionalUSD));
    }
    const QColor green = widgets::Theme::green();
    // With no steps there is no line or area, but the title, caption, start rule and time axis are
    // still set.
    if (count > 0) {
        // Line and area share this one series. It is passed as unsorted, so nothing here relies on
        // the steps being in time order.
        auto series = ChartPlot::makeSeries(keys, values, DataOrder::unsorted);
        plot_->addLine(series, {green,
                                1,
                                ChartTheme::kLineWidth,
                                {},
                                Interpolation::stepHold,
                                QStringLiteral("Notional")});
        plot_->addArea(series, {green, 0.26, 0.04, Interpolation::stepHold});
    }
    // Kept in a member so that dots() returns exactly the points handed to the plot.
    dots_ = perTradeSizeDots(snapshot_);
    plot_->addPoints(dots_, kPerTradeDotSize);
    plot_->setTimeAxis(spanInDays(keys));
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace quillex::charts
