#pragma once
// A QCustomPlot in the charts' look, built from marks. Marks draw in the order they are
// added. The key range follows the data (a zero-width range is widened so one point still
// shows); the value range is fixed when set, otherwise it holds every mark and every rule.
// Ranges are recomputed before the next replot after a change.
#include <QPointer>
#include <QTimeZone>
#include <optional>
#include <span>
#include <vector>

#include "charts/AxisTickers.h"
#include "charts/ChartMarks.h"
#include "charts/QCustomPlot.h"

namespace quillex::charts {

enum class DataOrder { sorted, unsorted };

class ChartPlot : public QCustomPlot {
    Q_OBJECT

public:
    static constexpr qreal kValueMargin = 0.05;  // of the span, above and below
    static constexpr qreal kBarWidth = 0.8;      // of a category
    static constexpr qreal kAnnotationPadding = 2;
    // Graphics (a fitted data line) read at this ratio on the window.
    static constexpr double kGraphicContrast = 3.0;

    explicit ChartPlot(QWidget* parent = nullptr);

    // A data series lines and areas can share (one copy of a large series).
    static QSharedPointer<QCPGraphDataContainer> makeSeries(std::span<const double> keys,
                                                            std::span<const double> values,
                                                            DataOrder order = DataOrder::sorted);

    QCPItemStraightLine* addRule(const RuleMark& rule);
    // Removes every rule added so far with its annotation.
    void clearRules();
    QCPGraph* addLine(QSharedPointer<QCPGraphDataContainer> series, const LineMark& mark);
    QCPGraph* addArea(QSharedPointer<QCPGraphDataContainer> series, const AreaMark& mark);
    // One graph per colour, in the order colours first appear.
    std::vector<QCPGraph*> addPoints(std::span<const PlotPoint> points, double symbolSize);
    // Category axis and bars; replaces the key axis ticker. Category labels thin out when the
    // bars are narrower than their labels. A later call replaces the chart, reusing the bars
    // when the series count and layout are the same (bars are StyledBars).
    std::vector<QCPBars*> setBarChart(const BarChart& chart, const BarStyle& style = {});

    void setTimeAxis(double spanDays, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                     const QLocale& locale = QLocale());
    void setValueLabels(ValueLabelFormatter format);
    void setValueAxisTitle(const QString& title);
    void setValueRange(std::optional<QCPRange> range);
    void setAxesVisible(bool visible);

    const std::vector<double>& ruleValues() const { return ruleValues_; }
    bool hasTimeAxis() const { return hasTimeAxis_; }
    // Applies the automatic ranges now (replot does it when something changed).
    void rescale();

protected:
    void changeEvent(QEvent* event) override;
    // A chart that does not zoom with the wheel leaves it to the view around it (a sheet's or
    // a tab's scroll area); QCustomPlot would take it.
    void wheelEvent(QWheelEvent* event) override;

private:
    void markChanged() { rangesDirty_ = true; }
    QCPItemText* addAnnotationText(const QString& text, const QColor& color, bool semibold);
    // A rule's label goes on its preferred side unless that side would cut it at the plot's
    // edge (a cap at the top of the range): then it goes on the other side.
    void placeRuleNotes();

    struct RuleNote {
        QCPItemText* text;
        double value;
        bool above;
        Qt::Alignment horizontal;
    };
    std::vector<RuleNote> ruleNotes_;
    // Each note's colour before it was fitted to the window: fitted afresh in a new palette.
    std::vector<std::pair<QPointer<QCPItemText>, QColor>> noteAccents_;
    // Likewise the fitted lines' accents (see LineMark::fitted), with their opacity.
    struct FittedLine {
        QPointer<QCPGraph> graph;
        QColor accent;
        qreal opacity;
    };
    std::vector<FittedLine> fittedLines_;
    void fitLine(const FittedLine& line);

    std::vector<double> ruleValues_;
    std::vector<QCPAbstractItem*> ruleItems_;  // the rules and their annotations
    std::optional<QCPRange> fixedValueRange_;
    bool hasTimeAxis_ = false;
    bool rangesDirty_ = true;
    bool annotatedBars_ = false;
    std::vector<QCPBars*> bars_;
    std::vector<QCPAbstractItem*> barItems_;  // the bars' annotations
    QCPBarsGroup* barsGroup_ = nullptr;
    BarLayout barLayout_ = BarLayout::grouped;
    bool barLegendRow_ = false;
};

}  // namespace quillex::charts
