#pragma once
// The marks a chart is built from, as plain descriptions: rules, lines, areas, points and bar
// charts. Lengths are logical pixels; dashes are on/off lengths; a point's size is a symbol
// area (its diameter is the square root).
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cmath>
#include <optional>
#include <vector>

namespace quillex::charts {

enum class AnnotationPosition { above, below };
enum class AnnotationEdge { leading, trailing };

struct RuleAnnotation {
    QString text;
    QColor color;
    AnnotationPosition position = AnnotationPosition::above;
    AnnotationEdge edge = AnnotationEdge::leading;
};

// A horizontal rule across the whole plot.
struct RuleMark {
    double value = 0;
    QColor color;
    qreal opacity = 1;
    qreal width = 1;
    QVector<qreal> dash;  // empty: solid
    std::optional<RuleAnnotation> annotation;
};

// straight: segments between points; stepHold: each value held until the next point.
enum class Interpolation { straight, stepHold };

struct LineMark {
    QColor color;
    qreal opacity = 1;
    qreal width = 2;
    QVector<qreal> dash;
    Interpolation interpolation = Interpolation::straight;
    QString name;
    // A line that carries the chart (its only data line) is a graphic a reader must see: its
    // colour is deepened or lightened as far as 3:1 on the window the chart takes needs, in
    // whatever palette the chart is drawn.
    bool fitted = false;
};

// The area from 0 to each value: a vertical gradient from topOpacity to bottomOpacity, or a
// flat fill when both are equal.
struct AreaMark {
    QColor color;
    qreal topOpacity = 0.3;
    qreal bottomOpacity = 0.3;
    Interpolation interpolation = Interpolation::straight;
};

struct PlotPoint {
    double x = 0;
    double y = 0;
    QColor color;
};

inline double symbolDiameter(double symbolSize) {
    return symbolSize > 0 ? std::sqrt(symbolSize) : 0;
}

enum class BarLayout { stacked, grouped };
enum class LegendPlacement { hidden, topLeading, topTrailing };

struct BarSeries {
    QString name;
    QColor color;
    std::vector<double> values;  // one per category; missing ones count as 0
};

struct BarAnnotationLine {
    QString text;
    QColor color;
    bool semibold = false;
};

// Text centred above one bar (grouped) or above the category's stack (stacked); lines are
// given top to bottom.
struct BarAnnotation {
    int category = 0;
    int series = 0;
    std::vector<BarAnnotationLine> lines;
};

enum class BarFill { flat, gradient };

// How bars are painted beyond their series colour: a colour per bar (per series, in category
// order; missing ones take the series colour), rounded corners, a vertical gradient down to
// the colour.
struct BarStyle {
    std::vector<std::vector<QColor>> barColors;
    qreal cornerRadius = 0;
    BarFill fill = BarFill::flat;
};

struct BarChart {
    QStringList categories;
    std::vector<BarSeries> series;
    BarLayout layout = BarLayout::grouped;
    LegendPlacement legend = LegendPlacement::hidden;
    std::vector<BarAnnotation> annotations;
};

}  // namespace quillex::charts
