#pragma once
// The rows the Summary tab repeats: a metric row (label, value), a side row (side and net over
// a statistics line) and a forgone-entry row on its orange fill. Each row is built once and
// takes new texts in place.
#include <QColor>
#include <QWidget>

#include "activity/SummaryTabModel.h"

namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::activity {

// The colour a tint stands for; primary and secondary follow `palette`.
QColor summaryTintColor(SummaryTint tint, const QPalette& palette);
// Secondary and primary as text styles (they follow palette changes), the rest as colours.
void applySummaryTint(widgets::StyledLabel& label, SummaryTint tint);

// Label in the secondary style, a stretch, the value in semibold figures in the row's colour.
class SummaryMetricRowView : public QWidget {
    Q_OBJECT

public:
    explicit SummaryMetricRowView(QWidget* parent = nullptr);
    void setRow(const SummaryMetricRow& row);
    widgets::StyledLabel* label() const { return label_; }
    widgets::StyledLabel* value() const { return value_; }

private:
    widgets::StyledLabel* label_;
    widgets::StyledLabel* value_;
};

class SummarySideRowView : public QWidget {
    Q_OBJECT

public:
    explicit SummarySideRowView(QWidget* parent = nullptr);
    void setRow(const SummarySideRow& row);
    widgets::StyledLabel* title() const { return title_; }
    widgets::StyledLabel* net() const { return net_; }
    widgets::StyledLabel* statsLine() const { return stats_; }

private:
    widgets::StyledLabel* title_;
    widgets::StyledLabel* net_;
    widgets::StyledLabel* stats_;
};

class SummaryForgoneRowView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 10;
    static constexpr qreal kFillOpacity = 0.08;
    static constexpr qreal kCornerRadius = 8;

    explicit SummaryForgoneRowView(QWidget* parent = nullptr);
    void setRow(const SummaryForgoneRow& row);
    widgets::StyledLabel* title() const { return title_; }
    widgets::StyledLabel* detail() const { return detail_; }
    widgets::StyledLabel* reason() const { return reason_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    widgets::StyledLabel* title_;
    widgets::StyledLabel* detail_;
    widgets::StyledLabel* reason_;
};

}  // namespace quillex::activity
