#pragma once
// A tiny chart without axes (about 34 px high), drawn with QPainter: a line (straight or
// holding each value until the next point), an optional flat area under it and an optional
// dashed rule. The domains are fixed when set, otherwise they follow the points (and the
// value domain includes 0 and the rule).
#include <QColor>
#include <QPointF>
#include <QVector>
#include <QWidget>
#include <optional>
#include <vector>

#include "charts/ChartMarks.h"

namespace quillex::charts {

struct SparklineRule {
    double value = 0;
    // Left invalid: the secondary text colour of the palette the sparkline is drawn in, so the
    // rule follows the appearance as text does.
    QColor color;
    qreal opacity = 1;
    qreal width = 1;
    QVector<qreal> dash;
};

struct SparklineRange {
    double lower = 0;
    double upper = 1;
};

class Sparkline : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 34;

    explicit Sparkline(QWidget* parent = nullptr);

    // Points in time order (x, y).
    void setPoints(std::vector<QPointF> points);
    void setLine(const QColor& color, qreal width, Interpolation interpolation);
    void setArea(std::optional<QColor> fill);
    void setRule(std::optional<SparklineRule> rule);
    void setKeyDomain(std::optional<SparklineRange> domain);
    void setValueDomain(std::optional<SparklineRange> domain);

    const std::vector<QPointF>& points() const { return points_; }
    // The domains the next paint uses.
    SparklineRange keyDomain() const;
    SparklineRange valueDomain() const;
    // Where a data point lands inside the widget.
    QPointF mapToWidget(QPointF point) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The rule's colour as the next paint draws it (before its opacity).
    QColor ruleColor() const;

    std::vector<QPointF> points_;
    QColor lineColor_;
    qreal lineWidth_ = 1;
    Interpolation interpolation_ = Interpolation::straight;
    std::optional<QColor> area_;
    std::optional<SparklineRule> rule_;
    std::optional<SparklineRange> keyDomain_;
    std::optional<SparklineRange> valueDomain_;
};

}  // namespace quillex::charts
