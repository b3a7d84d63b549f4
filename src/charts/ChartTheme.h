#pragma once
// The look every chart shares, over the view kit's theme: axis, grid and tick pens, tick
// labels in the caption-2 role and the defaults of the marks. Colours come from the widget's
// palette, so a dark palette gives light axes.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPen>

class QCustomPlot;

namespace quillex::charts {

struct ChartTheme {
    static constexpr qreal kAxisOpacity = 0.25;
    static constexpr qreal kGridOpacity = 0.1;
    static constexpr qreal kLineWidth = 2;
    static constexpr qreal kRuleWidth = 1;
    static constexpr qreal kPointSize = 30;  // a symbol area, as the marks take it
    static constexpr int kTickLength = 4;

    static QPen axisPen(const QPalette& palette);
    static QPen gridPen(const QPalette& palette);
    static QPen tickPen(const QPalette& palette);
    static QFont tickLabelFont();
    static QColor tickLabelColor(const QPalette& palette);
    static QFont annotationFont();
    static QFont axisTitleFont();

    // Styles both axes pairs, the background and the legend of the plot.
    static void apply(QCustomPlot& plot, const QPalette& palette);
};

}  // namespace quillex::charts
