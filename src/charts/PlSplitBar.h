#pragma once
// The proportional bar of where a run's profit and loss went: the positive segments side by
// side, each a rounded piece of its tint, as wide as its share of the net (at least 2 px).
#include <QWidget>
#include <vector>

#include "charts/CompoundTaxChartData.h"

namespace quillex::charts {

class PlSplitBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 18;
    static constexpr qreal kPieceSpacing = 2;
    static constexpr qreal kCornerRadius = 4;
    static constexpr qreal kFillOpacity = 0.8;

    explicit PlSplitBar(PlSplit split, QWidget* parent = nullptr);

    const PlSplit& split() const { return split_; }
    // The pieces at the bar's current width less the gaps between them.
    std::vector<PlSplitBarPiece> pieces() const;

    QSize sizeHint() const override { return {200, kHeight}; }
    QSize minimumSizeHint() const override { return {0, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlSplit split_;
};

}  // namespace quillex::charts
