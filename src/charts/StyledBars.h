#pragma once
// Bars that QCPBars cannot draw by itself: a colour per bar, rounded corners and a vertical
// gradient from a lighter tint at the top down to the colour. Bars are the category charts'
// (one data point per category, in key order), so the colour of a bar is found by its
// position in the data. Without any of the three it draws exactly as QCPBars.
#include <QColor>
#include <vector>

#include "charts/ChartMarks.h"
#include "charts/QCustomPlot.h"

namespace quillex::charts {

class StyledBars : public QCPBars {
    Q_OBJECT

public:
    StyledBars(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // One colour per bar in data order; bars past the list take the brush's colour.
    void setBarColors(std::vector<QColor> colors);
    void setCornerRadius(qreal radius);
    void setFill(BarFill fill);

    const std::vector<QColor>& barColors() const { return colors_; }
    qreal cornerRadius() const { return radius_; }
    BarFill fill() const { return fill_; }
    // The colour the bar at a data position is drawn in.
    QColor colorAt(int index) const;
    // The gradient's top colour for a bar colour (the bottom is the colour itself).
    static QColor gradientTop(const QColor& color);

protected:
    void draw(QCPPainter* painter) override;

private:
    std::vector<QColor> colors_;
    qreal radius_ = 0;
    BarFill fill_ = BarFill::flat;
};

}  // namespace quillex::charts
